// SPDX-License-Identifier: GPL-3.0-or-later
#include "example_pairs.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace pelmora::test {

namespace {

// Our own generator, so the pictures come out the same with any library.
class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : state_(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    int below(int n)
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(n));
    }

private:
    std::uint64_t state_;
};

// Bars come in runs of a few columns, one run per price level, larger near the
// current price, with empty levels in between.
void fillSide(BarSide& side, Lcg& rnd, int sellGaps)
{
    int i = 1;
    while (i < kProfileSize) {
        const int run = 1 + rnd.below(4);
        const int base = 8 + 55 * (kProfileSize - i) / kProfileSize;
        const int buy = rnd.below(4) == 0 ? 0 : std::clamp(base / 2 + rnd.below(base), 1, 75);
        int sell = rnd.below(4) == 0 ? 0 : std::clamp(base / 2 + rnd.below(base), 1, 76);
        if (buy == 0 && sell == 0 && rnd.below(3) < sellGaps)
            sell = -1;  // no middle line here
        for (int k = 0; k < run && i < kProfileSize; ++k, ++i) {
            side.buy[i] = buy;
            side.sell[i] = sell;
        }
    }
}

struct PairPlan {
    std::int16_t kind;
    int priceUnits;
    std::int32_t scaleTrades;
    std::int32_t scaleOrders;
};

constexpr PairPlan kPlans[] = {
    {1, 10842, 150, 300},
    {2, 14937, 120, 180},
    {3, 13618, 90, 240},
    {4, 8927, 60, 180},
    {5, 8541, 45, 120},
};

} // namespace

// Price in units of the last digit, as the label prints it.
std::string priceText(int units, DigitLayout layout)
{
    char buf[16];
    if (layout == DigitLayout::TwoDecimals)
        std::snprintf(buf, sizeof buf, "%d.%02d", units / 100, units % 100);
    else
        std::snprintf(buf, sizeof buf, "%d.%04d", units / 10000, units % 10000);
    return buf;
}

// Labels every 60 columns at whole steps of scale / 3 pips, placed where the
// price falls on the axis.
std::vector<AxisLabel> axisLabels(int priceUnits, std::int32_t scale, DigitLayout layout)
{
    constexpr int kSpacing = 60;
    if (scale % 3 != 0)
        throw std::invalid_argument("scale must be a multiple of 3");
    const int step = scale / 3;
    const int below = priceUnits / step * step;
    const int centreMark = kCentreColumn - (priceUnits - below) * 180 / scale;
    std::vector<AxisLabel> labels;
    for (int k = -4; k <= 4; ++k) {
        const int mark = centreMark + k * kSpacing;
        if (mark < 66 || mark > 445)
            continue;
        labels.push_back({priceText(below + k * step, layout), mark});
    }
    return labels;
}

std::vector<ExamplePair> examplePairs()
{
    std::vector<ExamplePair> out;
    for (const PairPlan& plan : kPlans) {
        const PairInfo* pair = findPair(plan.kind);
        const DigitLayout layout = pair->layout;
        ExamplePair e{pair, priceText(plan.priceUnits, layout), plan.scaleTrades, plan.scaleOrders, {}, {}};
        Lcg rnd(static_cast<std::uint64_t>(plan.kind) * 7919u);
        for (PictureDescription* desc : {&e.trades, &e.orders}) {
            fillSide(desc->above, rnd, plan.kind % 3);
            fillSide(desc->below, rnd, plan.kind % 2 + 1);
            desc->greyEdges = true;
            desc->layout = layout;
        }
        e.trades.labels = axisLabels(plan.priceUnits, plan.scaleTrades, layout);
        e.orders.labels = axisLabels(plan.priceUnits, plan.scaleOrders, layout);
        // The broker prints the current price on both pictures; only the
        // orders picture's is read.
        e.trades.currentPrice = e.currentPriceText;
        e.orders.currentPrice = e.currentPriceText;
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace pelmora::test
