// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Picture column to price, and the manual price axis around the applied price.
#include "base/numbers.h"

#include <string_view>

namespace pelmora {

inline constexpr const char* kAxisMinimumAboveMaximum = "Axis Minimum Value must be <= Maximum";

// The three edit texts a column price is computed from, parsed anew on each use.
struct PriceTexts {
    std::string_view scale;         // the picture's scale: pips per 180 columns
    std::string_view pipValue;      // price of one pip
    std::string_view currentPrice;  // price of the centre column
};

// Price of the column i pixels right (dir = +1) or left (dir = -1) of the
// centre. A scale is the pips that 180 columns span (the picture's own axis
// labels say so), so column i lies i/180 of a scale away.
long double ColumnPriceOf(long double scale, long double pipValue, long double currentPrice, int i, int dir);

// The same from the edit texts, parsed in the order scale, pipValue, currentPrice.
double ColumnPrice(int i, int dir, const PriceTexts& texts, const FormatSettings& fs);

// A manual axis's limits with the check a chart axis makes: a minimum above
// the current maximum, or a maximum below the current minimum, is refused.
class AxisLimits {
public:
    virtual ~AxisLimits() = default;
    virtual double minimum() const = 0;
    virtual double maximum() const = 0;

    void setMinimum(double value);
    void setMaximum(double value);

protected:
    virtual void storeLimits(double minimum, double maximum) = 0;
};

// Plain limits, e.g. for tests and for the chart's own bookkeeping.
class AxisRange : public AxisLimits {
public:
    AxisRange(double minimum, double maximum) : min_(minimum), max_(maximum) {}
    double minimum() const override { return min_; }
    double maximum() const override { return max_; }

protected:
    void storeLimits(double minimum, double maximum) override
    {
        min_ = minimum;
        max_ = maximum;
    }

private:
    double min_;
    double max_;
};

// basePrice -/+ pipValue x zoom. Opens the axis wide first, so a new range
// wholly above or below the old one passes the limit checks.
void SetPriceAxisRange(AxisLimits& axis, double basePrice, std::string_view pipValueText, int zoom,
                       const FormatSettings& fs);

} // namespace pelmora
