// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart/axis_labels.h"

#include <array>
#include <cmath>

namespace pelmora {

// Turns axis values into label text and picks the spacing of price labels. Both formatters give
// empty text for NaN or infinity, and apply the caller's separators only after formatFixed has
// made the plain digits.
std::string formatPriceLabel(double price, const FormatSettings& fs)
{
    if (!std::isfinite(price))
        return {};
    std::string s = formatFixed(price, 4, FormatSettings{});
    // 1.2500 becomes 1.25; in 100.0000 the point stops the loop, leaving 100.
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    if (s == "-0")
        s = "0";
    for (char& c : s)
        if (c == '.')
            c = fs.decimalSeparator;
    return s;
}

std::string formatValueLabel(double value, const std::string& thousandsSeparator)
{
    if (!std::isfinite(value))
        return {};
    // Halves away from zero, as a format pattern rounds.
    const double rounded = std::round(value);
    const std::string digits = formatFixed(std::fabs(rounded), 0, FormatSettings{});
    std::string out;
    if (rounded < 0)
        out += '-';
    for (std::size_t k = 0; k < digits.size(); ++k) {
        // 1234567 gets separators where six and three digits remain.
        if (k > 0 && (digits.size() - k) % 3 == 0)
            out += thousandsSeparator;
        out += digits[k];
    }
    return out;
}

double priceLabelStep(double rangeSize, double axisPixels, double labelPixels, double desiredIncrement,
                      double separationPercent)
{
    const double needed = labelPixels * (1.0 + separationPercent / 100.0);
    if (!(rangeSize > 0) || !(axisPixels > 0) || !(needed > 0) || !std::isfinite(rangeSize))
        return desiredIncrement;
    static constexpr std::array<double, 3> kSteps{1, 2, 5};
    double decade = 1;
    for (int guard = 0; guard < 400; ++guard) {
        for (double m : kSteps) {
            const double step = desiredIncrement * m * decade;
            // For a range of 0.03 on 200 pixels, with 10.5 needed per label, steps 0.0003, 0.0006
            // and 0.0015 need 1050, 525 and 210 pixels; 0.003 needs 105 and is returned.
            if (rangeSize / step * needed <= axisPixels)
                return step;
        }
        decade *= 10;
    }
    return rangeSize;
}

} // namespace pelmora
