// SPDX-License-Identifier: GPL-3.0-or-later
#include "sample_history.h"

#include "example_pairs.h"
#include "base/pairs.h"
#include "png_writer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace pelmora::test {

namespace {

// Our own generator, so the history comes out the same with any library.
class Random {
public:
    // Adding 1 keeps seed 0 from starting at state 0.
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // The upper 53 bits divided by 2^53, so the result is at least 0 and below 1. Each call moves
    // the state on: an added, dropped or reordered draw changes all of the history behind it.
    double uniform()
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state_ >> 11) / 9007199254740992.0;
    }
    // Box-Muller, at a cost of two uniform draws. The lower bound on `u` keeps the logarithm
    // finite and the result within about 7.4.
    double normal()
    {
        const double u = std::max(uniform(), 1e-12);
        return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * uniform());
    }

private:
    std::uint64_t state_;
};

// A heap of orders at one price: grows, holds, then fades or is pulled at once.
struct Cluster {
    double level;  // in pips (units of the price's last digit)
    bool buy;
    double height;
    double born, peak, gone;  // seconds from the start
    bool pulled;

    // Height 40, born at 0, peak at 7200, gone at 21600: 20 at 3600 s, 40 at the peak, 20 again at
    // 14400 s. If pulled, it stays 40 until 21600 and is then 0. Birth must lie before the peak,
    // or the rise would divide by zero.
    double heightAt(double t) const
    {
        if (t < born || t >= gone)
            return 0;
        if (t < peak)
            return height * (t - born) / (peak - born);
        return pulled ? height : height * (gone - t) / (gone - peak);
    }
};

// A step of the profile is the scale divided by 180: one pip for orders, two for trades.
constexpr std::int32_t kScaleOrders = 180;
constexpr std::int32_t kScaleTrades = 360;
// The spread of the bell that a cluster draws: 2.5 pips from its level about 61 % of the height is
// left.
constexpr double kClusterWidth = 2.5;  // pips

// The pair's example price in pips, so 1.0842 at a pip of 0.0001 gives 10842. Rounding matters,
// since the quotient may fall just short of the whole number. A pair without an example gets the
// fallback.
int startUnits(std::int16_t pairKind)
{
    for (const ExamplePair& e : examplePairs())
        if (e.pair->kind == pairKind)
            return static_cast<int>(std::lround(parseFloat(e.currentPriceText, FormatSettings{}) /
                                                parseFloat(pipSizeText(pairKind, FormatSettings{}), FormatSettings{})));
    return 10842;
}

// The picture with a text chunk after its header: other bytes, the same pixels.
PngBytes stamped(const PngBytes& png, const std::string& text)
{
    // IHDR takes 25 bytes: 13 of data and 12 of framing. The input must start with signature and
    // IHDR, as the output of encodePng does.
    constexpr std::size_t kAfterHeader = 8 + 25;  // the signature and IHDR
    const Bytes chunk = makeChunk("tEXt", textChunk("Taken", text).data);
    PngBytes out;
    out.reserve(png.size() + chunk.size());
    out.insert(out.end(), png.begin(), png.begin() + kAfterHeader);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + kAfterHeader, png.end());
    return out;
}

// Which drawn pair step k takes: 0, 1, ... n-1, n-2, ... 1, 0, 1, ...
std::size_t backAndForth(int k, int n)
{
    // A single picture would make the period 0 and the remainder below undefined.
    if (n <= 1)
        return 0;
    // With n = 4 the period is 6 and the steps give 0, 1, 2, 3, 2, 1, then 0 again. Neighbouring
    // steps thus take neighbouring pictures and the price does not jump.
    const int period = 2 * (n - 1);
    const int m = k % period;
    return static_cast<std::size_t>(m < n ? m : period - m);
}

} // namespace

// Walks through the time steps, moving price, clusters and positions on, and draws, reads and
// stores a picture pair for each. With a limit on distinct pictures, the steps beyond it reuse
// earlier pairs instead. Throws for an unknown pair.
int writeSampleHistory(HistoryStore& store, const SampleHistoryPlan& plan)
{
    const PairInfo* pair = findPair(plan.pairKind);
    if (!pair)
        throw std::invalid_argument("no such pair");
    Random rnd(plan.seed);
    const int steps = static_cast<int>(plan.days * 86'400 / plan.interval);
    // Counted back so that the last step falls on plan.end: 7 days at 1200 s are 504 steps, the
    // first 503 intervals earlier. A pause of 4 hours then covers the 12 steps from 252 on.
    const std::int64_t first = plan.end - static_cast<std::int64_t>(steps - 1) * plan.interval;
    const int pauseFrom = steps / 2;
    const int pauseSteps = static_cast<int>(plan.pauseHours * 3600 / plan.interval);

    double price = startUnits(plan.pairKind);
    const double start = price;
    std::vector<Cluster> clusters;
    // The round levels hold large orders for the whole time.
    for (int level = static_cast<int>(start) / 50 * 50 - 200; level <= start + 250; level += 50)
        clusters.push_back({static_cast<double>(level), level < start, 20 + 20 * rnd.uniform(), -1e9, -1e9 + 1,
                            1e12, false});
    // Where the crowd has its positions: a memory of the prices it traded at.
    std::map<int, double> positions;
    double longShare = 0.5;

    PngOptions png;
    png.colourType = PngColourType::Palette;
    const int distinct = plan.distinctPictures > 0 ? std::min(plan.distinctPictures, steps) : 0;
    // Entry k belongs to step k, so the drawing steps must add one each, even in the pause.
    std::vector<Snapshot> drawn;
    int stored = 0;
    for (int k = 0; k < steps; ++k) {
        const std::int64_t takenAt = first + static_cast<std::int64_t>(k) * plan.interval;
        const std::string where = "sample " + std::string(pair->code) + " " + std::to_string(takenAt);
        const bool paused = k >= pauseFrom && k < pauseFrom + pauseSteps;
        if (distinct > 0 && k >= distinct) {
            if (paused)
                continue;
            const Snapshot& again = drawn[backAndForth(k, distinct)];
            Snapshot s;
            s.takenAt = takenAt;
            s.source = {SourceKind::Files, where + " trades", where + " orders"};
            // The reading is taken over without decoding again, which holds because the stamp
            // leaves the pixels alone.
            s.reading = again.reading;
            s.tradesPng = stamped(again.tradesPng, std::to_string(takenAt));
            s.ordersPng = stamped(again.ordersPng, std::to_string(takenAt));
            // Counted only if the store reports the snapshot as added.
            if (store.store(s).added)
                ++stored;
            continue;
        }
        // Seconds from the first snapshot, the clock the clusters use as well. The sine below
        // turns once in about three days.
        const double t = static_cast<double>(k) * static_cast<double>(plan.interval);
        // A slow swing, a drift and noise, in pips.
        price += 0.9 * std::sin(t / 86'400 * 2.1) + 0.15 + 2.2 * rnd.normal();
        // New clusters now and then, near the price; some are pulled before they fade.
        if (rnd.uniform() < 0.08) {
            const bool buy = rnd.uniform() < 0.5;
            // Buy orders wait below the price and sell orders above it, 10 to 100 pips away.
            const double level = std::round(price + (buy ? -1 : 1) * (10 + 90 * rnd.uniform()));
            // Growth takes 2 to 12 hours; the time from peak to end, drawn next, is 4 to 34 hours.
            const double grow = 3600 * (2 + 10 * rnd.uniform());
            const double hold = 3600 * (4 + 30 * rnd.uniform());
            clusters.push_back({level, buy, 30 + 45 * rnd.uniform(), t, t + grow, t + grow + hold,
                                rnd.uniform() < 0.3});
        }
        // A heap the price runs into is filled and gone; the round levels are refilled.
        for (Cluster& c : clusters)
            if (c.born > 0 && t < c.gone && t >= c.peak && std::abs(price - c.level) < 1.5)
                c.gone = t;
        const int priceUnits = static_cast<int>(std::lround(price));
        // The memory halves in about 46 steps, some 15 hours at the default interval.
        for (auto& [level, amount] : positions)
            amount *= 0.985;
        // Each step adds a bell around the price: 1 at the centre, about 0.01 six pips away. At a
        // price that stands still the centre approaches 1 / 0.015, about 67.
        for (int d = -6; d <= 6; ++d)
            positions[priceUnits + d] += std::exp(-d * d / 8.0);
        // The crowd buys the dips and sells the rises.
        longShare = std::clamp(0.5 + 0.35 * std::tanh((start - price) / 60) + 0.03 * rnd.normal(), 0.1, 0.9);

        // The skip comes only here so that the market moves on during the pause. With a limit on
        // distinct pictures the pair is drawn all the same, as later steps look it up by index.
        if (paused && distinct == 0)
            continue;

        PictureDescription orders;
        PictureDescription trades;
        for (PictureDescription* d : {&orders, &trades}) {
            d->layout = pair->layout;
            d->currentPrice = priceText(priceUnits, pair->layout);
            d->greyEdges = true;
        }
        orders.labels = axisLabels(priceUnits, kScaleOrders, pair->layout);
        trades.labels = axisLabels(priceUnits, kScaleTrades, pair->layout);
        for (int dir : {+1, -1}) {
            BarSide& orderSide = dir > 0 ? orders.above : orders.below;
            BarSide& tradeSide = dir > 0 ? trades.above : trades.below;
            // Bars start one step away from the price; index 0 is not set here.
            for (int i = 1; i < kProfileSize; ++i) {
                const auto at = static_cast<std::size_t>(i);
                const double level = priceUnits + dir * static_cast<double>(i) * kScaleOrders / 180;
                // A low floor that thins out with distance, plus noise; the clusters are added on
                // top.
                double buy = 3 * std::exp(-i / 60.0) + 1.5 * rnd.uniform();
                double sell = 3 * std::exp(-i / 60.0) + 1.5 * rnd.uniform();
                for (const Cluster& c : clusters) {
                    const double h = c.heightAt(t);
                    if (h <= 0)
                        continue;
                    const double z = (level - c.level) / kClusterWidth;
                    (c.buy ? buy : sell) += h * std::exp(-z * z / 2);
                }
                orderSide.buy[at] = std::clamp(static_cast<int>(buy), 0, 75);
                orderSide.sell[at] = std::clamp(static_cast<int>(sell), 0, 76);

                const double tradeLevel = priceUnits + dir * static_cast<double>(i) * kScaleTrades / 180;
                // Looked up with find, since operator[] would add an empty entry for each level
                // asked about, and the decay loop would carry them all.
                const auto held = positions.find(static_cast<int>(std::lround(tradeLevel)));
                const double amount = held == positions.end() ? 0 : held->second;
                // The held amount is split by the long share: 40 at a share of 0.75 gives 66 and
                // 22. The clamp catches levels that were held long.
                tradeSide.buy[at] = std::clamp(static_cast<int>(2.2 * amount * longShare), 0, 75);
                tradeSide.sell[at] = std::clamp(static_cast<int>(2.2 * amount * (1 - longShare)), 0, 76);
            }
        }
        // Trades come first, then orders. The reading is taken from the drawn pictures, not from
        // the figures they were drawn from.
        Snapshot s = readSnapshot(encodePng(buildPicture(trades), png), encodePng(buildPicture(orders), png),
                                  plan.pairKind, {SourceKind::Files, where + " trades", where + " orders"}, takenAt);
        // The copy is kept before stamping, so a later use carries one stamp with its own time,
        // not two.
        if (distinct > 0) {
            drawn.push_back(s);
            s.tradesPng = stamped(s.tradesPng, std::to_string(takenAt));
            s.ordersPng = stamped(s.ordersPng, std::to_string(takenAt));
        }
        if (!paused && store.store(s).added)
            ++stored;
    }
    return stored;
}

} // namespace pelmora::test
