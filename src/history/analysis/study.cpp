// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/analysis/study.h"

#include "base/error.h"
#include "base/pairs.h"
#include "history/analysis/signals.h"
#include "history/analysis/timeline_grid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <random>
#include <thread>

namespace pelmora {

namespace {

// Measures whether a crowd signal goes with the price move a horizon later, and words the answer
// as text, table or JSON. Snapshots pass through readStudySnapshots and StudyPairing and become
// samples of signal and move. studyOf gives these a rank correlation with a block-bootstrap
// interval, repeats it for both halves and sorts the samples into buckets. The whole period's
// replicates also widen the bucket figures, so the correlation comes first. studyScan does this
// for each signal and horizon and adjusts the p-values together. Samples must be in time order:
// blocks, halves and spacing rest on it.
constexpr double kZ95 = 1.959963984540054;
// With fewer samples correlationOf reports the count and no rho.
constexpr std::size_t kLeastForCorrelation = 10;
// An interval takes this many whole blocks: with blocks of 12 samples, 59 samples get none and 60
// do.
constexpr std::size_t kLeastBlocks = 5;
constexpr unsigned kMostThreads = 8;

// ---- ranks -----------------------------------------------------------------

// Each sample's group of equal values, the groups numbered by ascending value.
struct Groups {
    std::vector<std::uint32_t> of;  // per sample
    std::size_t count = 0;
};

// Sorts the sample numbers by value and numbers the runs of equal values: 3, 1, 3, 2 give the
// groups 2, 0, 2, 1 and a count of 3. `value` is called with a sample's number and has to give the
// same answer each time.
template <typename Value>
Groups groupsBy(std::size_t n, Value value)
{
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return value(a) < value(b); });
    Groups g;
    g.of.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0 && value(order[k]) != value(order[k - 1]))
            ++g.count;
        g.of[order[k]] = static_cast<std::uint32_t>(g.count);
    }
    // Until here count was the number of the last group, which is one less than how many there
    // are.
    g.count = n == 0 ? 0 : g.count + 1;
    return g;
}

// Average ranks less their mean, per group, for groups of the given sizes.
void centredRanks(const std::vector<double>& sizes, double total, std::vector<double>& out)
{
    out.resize(sizes.size());
    double before = 0;
    for (std::size_t g = 0; g < sizes.size(); ++g) {
        // A group after `before` others holds the ranks before + 1 to before + size, whose average
        // is before + (size + 1) / 2. Sizes 2 and 1 give 1.5 and 3, less the mean 2: -0.5 and 1,
        // which weighted by size add up to 0. A group of size 0 gets a number too, but no sample
        // drawn refers to it.
        out[g] = before + (sizes[g] + 1) / 2 - (total + 1) / 2;
        before += sizes[g];
    }
}

// Spearman's rho of the samples [first, first + n) counted with weights
// (how often a bootstrap drew each one; all 1 for the samples themselves):
// Pearson's correlation of the average ranks.
class RankCorrelation {
public:
    RankCorrelation(const Groups& signal, const Groups& move)
        : signal_(signal)
        , move_(move)
    {
    }
    // `visit(f)` calls f(i) once for each sample drawn, i counted from 0.
    template <typename Visit>
    std::optional<double> operator()(Visit visit)
    {
        // The buffers are reset on each call and kept between calls, so one object serves many
        // resamples. Two threads cannot share one.
        sizeS_.assign(signal_.count, 0);
        sizeM_.assign(move_.count, 0);
        double total = 0;
        // Ranks belong to the samples drawn, not to the whole set, so the group sizes are counted
        // afresh for each draw. `visit` runs a second time below and must give the same samples
        // again.
        visit([&](std::size_t i) {
            sizeS_[signal_.of[i]] += 1;
            sizeM_[move_.of[i]] += 1;
            total += 1;
        });
        centredRanks(sizeS_, total, rankS_);
        centredRanks(sizeM_, total, rankM_);
        double sxx = 0, syy = 0, sxy = 0;
        // The ranks are centred already, so the sums of squares need no mean taken off; each group
        // counts as often as it was drawn.
        for (std::size_t g = 0; g < sizeS_.size(); ++g)
            sxx += sizeS_[g] * rankS_[g] * rankS_[g];
        for (std::size_t g = 0; g < sizeM_.size(); ++g)
            syy += sizeM_[g] * rankM_[g] * rankM_[g];
        visit([&](std::size_t i) { sxy += rankS_[signal_.of[i]] * rankM_[move_.of[i]]; });
        // A draw in which the signal or the move has one value throughout has no correlation.
        if (sxx <= 0 || syy <= 0)
            return std::nullopt;
        // Rounding can carry the ratio a hair past 1.
        return std::clamp(sxy / std::sqrt(sxx * syy), -1.0, 1.0);
    }

private:
    // Held by reference: both groups have to outlive the object.
    const Groups& signal_;
    const Groups& move_;
    std::vector<double> sizeS_, sizeM_, rankS_, rankM_;
};

Groups signalGroups(const StudySample* s, std::size_t n)
{
    return groupsBy(n, [s](std::size_t i) { return s[i].signal; });
}
Groups moveGroups(const StudySample* s, std::size_t n)
{
    return groupsBy(n, [s](std::size_t i) { return s[i].move; });
}

// ---- the bootstrap ---------------------------------------------------------

// A uniform whole number below `bound` from the engine's raw output, by
// rejection: the same on every standard library, as std:: distributions are not.
std::uint64_t uniformBelow(std::mt19937_64& engine, std::uint64_t bound)
{
    // The largest multiple of `bound` that fits. Were the engine's top value 255 and the bound 10,
    // the limit would be 250: 250 to 255 are drawn again and each remainder comes from 25 values.
    // A bound of 0 would divide by zero.
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() -
                                std::numeric_limits<std::uint64_t>::max() % bound;
    std::uint64_t x = engine();
    while (x >= limit)
        x = engine();
    return x % bound;
}

// What one replicate gives.
struct Replicate {
    // NaN marks a resample without a rho, and below one without a move other than 0; both are left
    // out before the figures are used.
    double rho = std::numeric_limits<double>::quiet_NaN();
    double meanMove = 0;
    double downShare = std::numeric_limits<double>::quiet_NaN();
};

// Runs `replicates` moving-block resamples of the samples [s, s + n), each
// from an engine of its own seeded by its number, so that the figures do
// not depend on the threads.
std::vector<Replicate> blockBootstrap(const StudySample* s, std::size_t n, std::size_t block, int replicates,
                                      unsigned threads)
{
    const Groups signal = signalGroups(s, n);
    const Groups move = moveGroups(s, n);
    std::vector<Replicate> out(static_cast<std::size_t>(replicates));
    // The places where a whole block fits. For 100 samples in blocks of 12 there are 89 starts,
    // and 9 blocks are needed to reach 100. A block longer than n would wrap around here;
    // correlationOf asks for at least five blocks first.
    const std::size_t starts = n - block + 1;
    const std::size_t blocks = (n + block - 1) / block;
    // Worker `first` takes replicates first, first + step and so on. No two workers write the same
    // element of `out`, so there is no lock, and each has its own RankCorrelation for the buffers
    // in it.
    const auto work = [&](unsigned first, unsigned step) {
        RankCorrelation rank(signal, move);
        std::vector<std::size_t> at(blocks);
        for (std::size_t r = first; r < out.size(); r += step) {
            std::mt19937_64 engine(kStudySeed + 0x9E3779B97F4A7C15ull * (r + 1));
            // The starts are drawn once per replicate, because rho and the sums below replay the
            // same draw through `visit`.
            for (std::size_t& a : at)
                a = static_cast<std::size_t>(uniformBelow(engine, starts));
            // n drawn: whole blocks, the last one cut short.
            const auto visit = [&](auto f) {
                // For 100 samples in blocks of 12, eight blocks are taken whole and the ninth
                // gives its first 4.
                std::size_t left = n;
                for (const std::size_t a : at) {
                    const std::size_t take = std::min(block, left);
                    for (std::size_t i = a; i < a + take; ++i)
                        f(i);
                    left -= take;
                }
            };
            Replicate& rep = out[r];
            rep.rho = rank(visit).value_or(std::numeric_limits<double>::quiet_NaN());
            double sum = 0;
            double down = 0;
            double moved = 0;
            visit([&](std::size_t i) {
                sum += s[i].move;
                // The comparisons add 1 or 0: `down` counts the falls and `moved` the moves that
                // are not 0.
                down += s[i].move < 0;
                moved += s[i].move != 0;
            });
            rep.meanMove = sum / static_cast<double>(n);
            if (moved > 0)
                rep.downShare = down / moved;
        }
    };
    // A count of 0 becomes 1 here; studyOf turns 0 into the number of cores before it gets this
    // far.
    threads = std::clamp(threads, 1u, kMostThreads);
    // Small resamples are not worth a thread.
    if (n * static_cast<std::size_t>(replicates) < 200'000)
        threads = 1;
    std::vector<std::thread> pool;
    // Starts at 1 since the calling thread does share 0 itself.
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work, t, threads);
    work(0, threads);
    // The workers hold references to the locals of this function, so all of them must end before
    // it returns.
    for (std::thread& t : pool)
        t.join();
    return out;
}

// The sample variance, divided by one less than the count. Fewer than two values give 0, which
// leaves a design effect at its floor of 1.
double variance(const std::vector<double>& values)
{
    if (values.size() < 2)
        return 0;
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    double sum = 0;
    for (const double v : values)
        sum += (v - mean) * (v - mean);
    return sum / static_cast<double>(values.size() - 1);
}

// The percentile interval and the p-value of rho = 0 from the replicates:
// twice the smaller share of replicates on either side of 0, counted as
// (k + 1) / (B + 1) so that no p is 0.
void intervalFrom(std::vector<double> rhos, StudyCorrelation& c)
{
    // Must come before the sort: NaN compares false with everything and would break the order that
    // the sort and the searches need.
    std::erase_if(rhos, [](double r) { return std::isnan(r); });
    // Too few usable replicates leave low, high and p empty, and side() then answers 0.
    if (rhos.size() < 20)
        return;
    std::sort(rhos.begin(), rhos.end());
    const double count = static_cast<double>(rhos.size());
    const auto at = [&](double q) {
        // The rank counts from 1: with 999 replicates the ends are the 25th and the 975th
        // smallest. The clamp keeps small counts inside the list.
        const double k = std::clamp(std::round(q * (count + 1)), 1.0, count);
        return rhos[static_cast<std::size_t>(k) - 1];
    };
    c.low = at(0.025);
    c.high = at(0.975);
    // Replicates of exactly 0 count on both sides, which makes p larger rather than smaller.
    const auto atMost0 = static_cast<double>(std::upper_bound(rhos.begin(), rhos.end(), 0.0) - rhos.begin());
    const auto atLeast0 = static_cast<double>(rhos.end() - std::lower_bound(rhos.begin(), rhos.end(), 0.0));
    // With 999 replicates of which 4 are at or below 0, p is 2 x (4 + 1) / 1000 = 0.01. Doubling
    // the smaller side can pass 1, hence the cap.
    c.p = std::min(1.0, 2 * (std::min(atMost0, atLeast0) + 1) / (count + 1));
}

// Rho of [s, s + n) with its interval; the replicates for the design effects.
StudyCorrelation correlationOf(const StudySample* s, std::size_t n, std::size_t block, int replicates,
                               unsigned threads, std::vector<Replicate>* kept = nullptr)
{
    StudyCorrelation c;
    // Set before any return, so that the texts can say how many samples were too few.
    c.n = n;
    if (n < kLeastForCorrelation)
        return c;
    const Groups signal = signalGroups(s, n);
    const Groups move = moveGroups(s, n);
    c.spearman = RankCorrelation(signal, move)([n](auto f) {
        for (std::size_t i = 0; i < n; ++i)
            f(i);
    });
    if (!c.spearman)
        return c;
    // Every resample of a perfectly monotone set is perfect too: no interval says more.
    if (std::fabs(*c.spearman) >= 1 - 1e-12) {
        c.perfect = true;
        return c;
    }
    // Rho stays without an interval, and `kept` stays as it was: studyOf then leaves the design
    // effects at their defaults.
    if (n < kLeastBlocks * block)
        return c;
    std::vector<Replicate> reps = blockBootstrap(s, n, block, replicates, threads);
    std::vector<double> rhos;
    rhos.reserve(reps.size());
    for (const Replicate& r : reps)
        rhos.push_back(r.rho);
    intervalFrom(std::move(rhos), c);
    if (kept)
        *kept = std::move(reps);
    return c;
}

// The autocorrelation at lag k of values given as deviations from their mean.
double autocorrelation(const std::vector<double>& d, double sumSquares, std::size_t k)
{
    // The divisor is the full sum of squares at each lag although the products get fewer, so long
    // lags shrink towards 0. The caller has to make sure that it is not 0.
    double sum = 0;
    for (std::size_t i = k; i < d.size(); ++i)
        sum += d[i] * d[i - k];
    return sum / sumSquares;
}

// Fractions from 0 to 1, unlike the percentages of the signals; studyTable multiplies by 100. All
// three are empty where nothing moved.
struct Share {
    std::optional<double> value, low, high;
};

// Wilson's 95% interval for `down` of `moved`, over an effective count of
// moved / designEffect.
Share wilson(double down, double moved, double designEffect)
{
    if (moved <= 0)
        return {};
    const double p = down / moved;
    // 60 down of 100 with a design effect of 4 count as 25 moves: the interval is about 0.41 to
    // 0.77, where 100 independent moves would give 0.50 to 0.69.
    const double k = moved / designEffect;
    const double z2 = kZ95 * kZ95;
    const double centre = (p + z2 / (2 * k)) / (1 + z2 / k);
    const double half = kZ95 / (1 + z2 / k) * std::sqrt(p * (1 - p) / k + z2 / (4 * k * k));
    return {p, std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

// ---- the regularized incomplete gamma function, for the chi-square tail ----

double gammaQ(double a, double x)
{
    if (x <= 0)
        return 1;
    // Worked in logarithms, because the power and the gamma function would overflow for large a
    // long before their ratio does.
    const double logPrefix = a * std::log(x) - x - std::lgamma(a);
    // The series converges quickly below a + 1 and the continued fraction above it, so each is
    // used on its own side.
    if (x < a + 1) {
        // The series of P, then Q = 1 - P.
        double term = 1 / a;
        double sum = term;
        // Stops once a term no longer changes the sum at double precision; the count is only a
        // backstop.
        for (int n = 1; n < 10'000 && std::fabs(term) > std::fabs(sum) * 1e-16; ++n) {
            term *= x / (a + n);
            sum += term;
        }
        return std::max(0.0, 1 - sum * std::exp(logPrefix));
    }
    // Lentz's continued fraction of Q.
    constexpr double tiny = 1e-300;
    // Each step multiplies h by the ratio of two successive estimates, until that ratio is 1
    // within rounding. Values too near 0 are replaced by `tiny`, so that neither the division by c
    // nor the inversion of d fails.
    double b = x + 1 - a;
    double c = 1 / tiny;
    double d = 1 / b;
    double h = d;
    for (int i = 1; i < 10'000; ++i) {
        const double an = -i * (i - a);
        b += 2;
        d = an * d + b;
        if (std::fabs(d) < tiny)
            d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny)
            c = tiny;
        d = 1 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1) < 1e-16)
            break;
    }
    return std::exp(logPrefix) * h;
}

// ---- texts -----------------------------------------------------------------

std::string fixed(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string fixedOrDash(const std::optional<double>& value, int decimals)
{
    return value ? fixed(*value, decimals) : "-";
}

std::string padded(std::string text, std::size_t width)
{
    // The size is compared first because the unsigned difference would wrap around. A longer text
    // is returned whole and pushes its row to the right.
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string pValueText(const std::optional<double>& p)
{
    if (!p)
        return "-";
    // A very small p is not shown as 0.000, which would read as impossible.
    return *p < 0.001 ? "<0.001" : fixed(*p, 3);
}

// "40 minutes", "4 hours", "1.5 days".
std::string durationText(double seconds)
{
    const auto unit = [](double value, const char* one, const char* many) {
        // A value within 0.05 of a whole number loses its decimal: 4.03 hours read as 4, 1.5 days
        // keep the half. The singular is chosen by the printed text, so 1.02 minutes is "1
        // minute".
        const std::string text = fixed(value, std::fabs(value - std::round(value)) < 0.05 ? 0 : 1);
        return text + " " + (text == "1" ? one : many);
    };
    // A unit is used from two of it on: 7140 seconds are 119 minutes, 7200 are 2 hours and 172800
    // are 2 days.
    if (seconds < 2 * 3600)
        return unit(seconds / 60, "minute", "minutes");
    if (seconds < 2 * 86'400)
        return unit(seconds / 3600, "hour", "hours");
    return unit(seconds / 86'400, "day", "days");
}

std::string intervalText(const StudyCorrelation& c)
{
    if (!c.spearman)
        return "no correlation";
    if (c.perfect)
        return fixed(*c.spearman, 2) + " (perfect)";
    if (!c.low)
        return fixed(*c.spearman, 2) + " (no interval)";
    return fixed(*c.spearman, 2) + " [" + fixed(*c.low, 2) + ", " + fixed(*c.high, 2) + "]";
}

nlohmann::ordered_json number(const std::optional<double>& v)
{
    // A missing figure is written as null, so its key is present all the same.
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

} // namespace

int StudyCorrelation::side() const
{
    if (!low || !high)
        return 0;
    // -1 or 1 when the whole interval lies on that side of 0. An interval that touches 0 gives 0,
    // as does a missing one.
    return *high < 0 ? -1 : *low > 0 ? 1 : 0;
}

bool isStudySignal(SignalName signal)
{
    return std::find(kStudySignals.begin(), kStudySignals.end(), signal) != kStudySignals.end();
}

std::int64_t parseHorizon(std::string_view text)
{
    std::int64_t count = 0;
    // Only the leading digits are read, and the rest must be exactly one unit letter: "30m" gives
    // 1800 seconds, while "1.5h" leaves ".5h" and is refused. "-4h" does parse and fails on the
    // count below 1.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    const std::string_view unit = text.substr(static_cast<std::size_t>(end - text.data()));
    const std::int64_t seconds = unit == "m" ? 60 : unit == "h" ? 3600 : unit == "d" ? 86'400 : 0;
    constexpr std::int64_t kMaxHorizonDays = 3650;
    // The limit is divided by the unit instead of multiplying the count, so that a huge count
    // cannot overflow: for hours it is 87600. A number too large to read counts as too long when
    // its unit is known, which is why this is tested before the general error.
    const bool tooLong = seconds != 0 && (ec == std::errc::result_out_of_range ||
                                          (ec == std::errc() && count > kMaxHorizonDays * 86'400 / seconds));
    if (tooLong)
        throw Error("A horizon is at most " + std::to_string(kMaxHorizonDays) + " days (ten years), not '" +
                    std::string(text) + "'.");
    if (ec != std::errc() || count < 1 || seconds == 0)
        throw Error("A horizon is a whole number of minutes, hours or days, as 30m, 4h or 1d, not '" +
                    std::string(text) + "'.");
    return count * seconds;
}

std::string horizonText(std::int64_t seconds)
{
    // The largest unit that divides evenly: 86400 is "1d", 129600 is "36h" and 5400 is "90m".
    // Seconds beyond a whole minute would be cut off; parseHorizon yields none.
    if (seconds % 86'400 == 0)
        return std::to_string(seconds / 86'400) + "d";
    if (seconds % 3600 == 0)
        return std::to_string(seconds / 3600) + "h";
    return std::to_string(seconds / 60) + "m";
}

std::vector<std::int64_t> defaultScanHorizons()
{
    return {3600, 4 * 3600, 24 * 3600};
}

std::vector<std::int64_t> parseHorizons(std::string_view text)
{
    std::vector<std::int64_t> out;
    while (true) {
        const std::size_t comma = text.find(',');
        // Without a comma the rest of the text is taken. An empty part, as after a trailing comma,
        // is refused by parseHorizon.
        const std::int64_t h = parseHorizon(text.substr(0, comma));
        // Compared in seconds, so "60m,1h" is a repeat too. A repeat would count as one more try
        // in Holm's adjustment.
        if (std::find(out.begin(), out.end(), h) != out.end())
            throw Error("The horizon " + horizonText(h) + " is named twice.");
        out.push_back(h);
        if (comma == std::string_view::npos)
            return out;
        text.remove_prefix(comma + 1);
    }
}

double roundedSignal(double value)
{
    // The figures are ratios of bar counts (a change: of their products),
    // which lie 1e-10 or more from a true half unless they are one; the
    // double's error is below 1e-12. So a half is known as a half and goes
    // away from 0 whichever side of it its double fell.
    const double tenths = value * 10;
    const double below = std::floor(tenths);
    // 12.25 has 122.5 tenths and goes to 12.3; -12.25 has -122.5, whose floor is -123, and goes to
    // -12.3. Equal shares thus end as equal doubles, which the grouping by value relies on.
    double r = std::fabs(tenths - below - 0.5) < 1e-11 ? (tenths > 0 ? below + 1 : below) : std::round(tenths);
    r /= 10;
    return r == 0 ? 0.0 : r;  // no -0.0
}

std::int64_t partnerWindow(std::int64_t horizon)
{
    // How late a partner may be: 20 minutes for horizons up to 80 minutes, beyond that a quarter
    // of the horizon, as 1 hour for 4 hours and 6 hours for a day.
    return std::max<std::int64_t>(20 * 60, horizon / 4);
}

StudyPairing::StudyPairing(std::int64_t horizon)
    : horizon_(horizon)
    , window_(partnerWindow(horizon))
{
}

// Snapshots have to be added oldest first, since only the front of the waiting list is looked at.
void StudyPairing::add(std::int64_t takenAt, std::int64_t pricePips, std::optional<double> signal)
{
    // This snapshot is the first at or after t + H of every waiting t whose
    // t + H it has reached: their partner, or too late for them.
    while (waitingFirst_ < waiting_.size() && waiting_[waitingFirst_].takenAt + horizon_ <= takenAt) {
        // Taken off the list whether it finds a partner or not. With a horizon of 3600 and a
        // window of 1200, a snapshot at 0 pairs with the first one from 3600 to 4800; if the next
        // comes at 5000, it gives no sample.
        const Waiting& t = waiting_[waitingFirst_++];
        if (takenAt <= t.takenAt + horizon_ + window_)
            samples_.push_back({t.signal, static_cast<double>(pricePips - t.pricePips), t.takenAt, takenAt - t.takenAt});
    }
    // Drop what was handled once it is half the buffer.
    if (waitingFirst_ > 0 && waitingFirst_ * 2 >= waiting_.size()) {
        // Erasing in large pieces keeps the cost per snapshot small, and the index restarts at 0
        // because the rest moved to the front.
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(waitingFirst_));
        waitingFirst_ = 0;
    }
    // A snapshot without the signal can still be the partner of earlier ones, for its price is
    // known; it just starts no sample of its own.
    if (signal)
        waiting_.push_back({takenAt, pricePips, *signal});
}

std::optional<double> spearman(const std::vector<StudySample>& samples)
{
    const std::size_t n = samples.size();
    // The groups are temporaries that last until the end of this statement, which covers the call
    // that refers to them.
    return RankCorrelation(signalGroups(samples.data(), n), moveGroups(samples.data(), n))([n](auto f) {
        for (std::size_t i = 0; i < n; ++i)
            f(i);
    });
}

std::size_t studyBlockLength(const std::vector<StudySample>& samples)
{
    const std::size_t n = samples.size();
    if (n < 2)
        return 1;
    // The samples a move overlaps: its span over the samples' median spacing.
    std::vector<std::int64_t> gaps;
    gaps.reserve(n - 1);
    double spans = 0;
    for (std::size_t i = 0; i < n; ++i) {
        spans += static_cast<double>(samples[i].span);
        if (i > 0)
            gaps.push_back(samples[i].takenAt - samples[i - 1].takenAt);
    }
    // The median is not pulled up by a long pause in the recording. For an even count it is the
    // upper of the two middle gaps.
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    // At least one second, so that samples with equal times do not divide by zero.
    const double spacing = static_cast<double>(std::max<std::int64_t>(gaps[gaps.size() / 2], 1));
    // A mean span of 3700 seconds at a spacing of 1200 gives 3.08, rounded up to 4 samples.
    const auto overlap = static_cast<std::size_t>(std::ceil(spans / static_cast<double>(n) / spacing));

    // Then on, while the signal's ranks and the moves' ranks are both still
    // correlated with themselves beyond chance: the lags at which the
    // persistence of the one can carry the other's.
    const auto deviations = [n](const Groups& g) {
        // Each sample's rank less the mean rank, in time order. Their products at a lag show how
        // long the values persist, whatever their scale.
        std::vector<double> sizes(g.count, 0);
        for (const std::uint32_t k : g.of)
            sizes[k] += 1;
        std::vector<double> ranks;
        centredRanks(sizes, static_cast<double>(n), ranks);
        std::vector<double> d(n);
        for (std::size_t i = 0; i < n; ++i)
            d[i] = ranks[g.of[i]];
        return d;
    };
    const std::vector<double> ds = deviations(signalGroups(samples.data(), n));
    const std::vector<double> dm = deviations(moveGroups(samples.data(), n));
    const double ss = std::inner_product(ds.begin(), ds.end(), ds.begin(), 0.0);
    const double sm = std::inner_product(dm.begin(), dm.end(), dm.begin(), 0.0);
    // About two standard errors of an autocorrelation in unrelated data, but no less than 0.05:
    // 0.1 for 400 samples, and 0.05 from 1600 on.
    const double negligible = std::max(0.05, 2 / std::sqrt(static_cast<double>(n)));
    std::size_t lag = 1;
    // A signal or move with one value throughout has a sum of squares of 0 and would divide by it;
    // the lag then stays 1. Otherwise the lag grows until one of the two falls below the bound, up
    // to half the samples.
    if (ss > 0 && sm > 0)
        while (lag < n / 2 && autocorrelation(ds, ss, lag) >= negligible && autocorrelation(dm, sm, lag) >= negligible)
            ++lag;
    return std::max<std::size_t>({overlap, lag, 1});
}

StudyResult studyOf(const std::vector<StudySample>& samples, int buckets, unsigned threads)
{
    // 0 asks for as many threads as there are cores; the library may answer 0 when it cannot tell,
    // hence the floor of 1.
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    StudyResult r;
    r.n = samples.size();
    if (r.n == 0)
        return r;
    double spans = 0;
    r.spanMin = samples.front().span;
    r.spanMax = samples.front().span;
    for (const StudySample& s : samples) {
        spans += static_cast<double>(s.span);
        r.spanMin = std::min(r.spanMin, s.span);
        r.spanMax = std::max(r.spanMax, s.span);
    }
    r.spanMean = spans / static_cast<double>(r.n);
    r.blockSamples = studyBlockLength(samples);
    if (r.n > 1) {
        // The average spacing over the period, pauses included, while the block itself was found
        // from the median. 12 samples at 1210 seconds give 242 minutes.
        const double perSample = static_cast<double>(samples.back().takenAt - samples.front().takenAt) /
                                 static_cast<double>(r.n - 1);
        r.blockMinutes = std::round(static_cast<double>(r.blockSamples) * perSample / 60);
    }

    std::vector<Replicate> reps;
    // `reps` stays empty where no interval could be tried, and the design effects below depend on
    // it.
    r.whole = correlationOf(samples.data(), r.n, r.blockSamples, r.bootstrap, threads, &reps);
    // The halves by time, each with the whole period's block.
    const std::int64_t middle =
        samples.front().takenAt + (samples.back().takenAt - samples.front().takenAt) / 2;
    // The cut is at the middle of the time, not of the count, so the halves may differ widely in
    // size. A sample exactly at the middle belongs to the first.
    const auto split = static_cast<std::size_t>(
        std::partition_point(samples.begin(), samples.end(),
                             [middle](const StudySample& s) { return s.takenAt <= middle; }) -
        samples.begin());
    const std::size_t bounds[3] = {0, split, r.n};
    for (std::size_t h = 0; h < 2; ++h) {
        const std::size_t first = bounds[h];
        const std::size_t count = bounds[h + 1] - first;
        StudyHalf& half = r.halves[h];
        if (count > 0) {
            half.from = samples[first].takenAt;
            half.to = samples[first + count - 1].takenAt;
        }
        // Each half needs five whole blocks of its own for an interval, so a period that just has
        // enough for the whole cannot show evidence.
        half.correlation = correlationOf(samples.data() + first, count, r.blockSamples, r.bootstrap, threads);
    }
    const int side = r.whole.side();
    // The whole and both halves must exclude 0 on the same side; a half without an interval has
    // side 0 and fails this.
    r.evidence = side != 0 && r.halves[0].correlation.side() == side && r.halves[1].correlation.side() == side;

    // Moves down among the moves that are not 0.
    double down = 0;
    double moved = 0;
    std::vector<double> moves;
    moves.reserve(r.n);
    for (const StudySample& s : samples) {
        down += s.move < 0;
        moved += s.move != 0;
        moves.push_back(s.move);
    }
    r.zeroMoves = r.n - static_cast<std::size_t>(moved);
    if (moved > 0)
        r.downShareAll = down / moved;

    // The persistence as the bootstrap saw it: its variance of the down
    // share and of the mean move against that of independent samples.
    if (!reps.empty()) {
        std::vector<double> shares, means;
        for (const Replicate& rep : reps) {
            // A resample without a move other than 0 has no down share, but its mean move of 0
            // still counts.
            if (!std::isnan(rep.downShare))
                shares.push_back(rep.downShare);
            means.push_back(rep.meanMove);
        }
        const double p = r.downShareAll.value_or(0);
        // With a share of 0.5 over 400 moves, independent samples would vary by 0.25 / 400 =
        // 0.000625; a bootstrap variance of 0.0025 gives an effect of 4. The floor of 1 means that
        // persistence can widen an interval but not narrow it.
        if (p > 0 && p < 1)
            r.downDesignEffect = std::max(1.0, variance(shares) / (p * (1 - p) / moved));
        const double independent = variance(moves) / static_cast<double>(r.n);
        if (independent > 0)
            r.moveDesignEffect = std::max(1.0, variance(means) / independent);
    }

    // By rank of the signal, equal signals in time order; sizes differ by
    // at most one. Fewer distinct signals than buckets: one bucket a value.
    std::vector<StudySample> sorted = samples;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const StudySample& a, const StudySample& b) { return a.signal < b.signal; });
    // The limits of the buckets in `sorted`: bucket b runs from entry b up to, but not including,
    // entry b + 1.
    std::vector<std::size_t> bounds2{0};
    const std::size_t distinct = signalGroups(sorted.data(), r.n).count;
    if (distinct < static_cast<std::size_t>(std::max(buckets, 1))) {
        for (std::size_t k = 1; k < r.n; ++k)
            if (sorted[k].signal != sorted[k - 1].signal)
                bounds2.push_back(k);
    } else {
        const auto count = static_cast<std::size_t>(buckets);
        // 10 samples in 3 buckets are cut at 3 and 6, which gives sizes 3, 3 and 4. There are at
        // least as many samples as buckets here, so none is empty. Equal signals may fall on both
        // sides of a cut.
        for (std::size_t b = 1; b < count; ++b)
            bounds2.push_back(b * r.n / count);
    }
    bounds2.push_back(r.n);
    double chi = 0;
    int withMoves = 0;
    const double p = r.downShareAll.value_or(0);
    for (std::size_t b = 0; b + 1 < bounds2.size(); ++b) {
        const auto first = sorted.begin() + static_cast<std::ptrdiff_t>(bounds2[b]);
        const auto last = sorted.begin() + static_cast<std::ptrdiff_t>(bounds2[b + 1]);
        StudyBucket bucket;
        bucket.from = first->signal;
        bucket.to = (last - 1)->signal;
        bucket.count = static_cast<std::size_t>(last - first);
        moves.clear();
        double bucketDown = 0;
        double bucketMoved = 0;
        for (auto it = first; it != last; ++it) {
            moves.push_back(it->move);
            bucketDown += it->move < 0;
            bucketMoved += it->move != 0;
        }
        const double size = static_cast<double>(moves.size());
        bucket.meanMove = std::accumulate(moves.begin(), moves.end(), 0.0) / size;
        if (moves.size() > 1) {
            // A normal interval around the mean, its variance raised by the design effect. A
            // single sample has no spread to go by, and its interval stays empty.
            const double half = kZ95 * std::sqrt(r.moveDesignEffect * variance(moves) / size);
            bucket.meanLow = bucket.meanMove - half;
            bucket.meanHigh = bucket.meanMove + half;
        }
        // Sorted for the median; the mean and the variance above do not need the order.
        std::sort(moves.begin(), moves.end());
        const std::size_t mid = moves.size() / 2;
        bucket.medianMove = moves.size() % 2 == 1 ? moves[mid] : (moves[mid - 1] + moves[mid]) / 2;
        const Share share = wilson(bucketDown, bucketMoved, r.downDesignEffect);
        bucket.downShare = share.value;
        bucket.downLow = share.low;
        bucket.downHigh = share.high;
        // The down share of all the other buckets together, to set beside this one's; empty where
        // none of them moved.
        if (moved - bucketMoved > 0)
            bucket.restDownShare = (down - bucketDown) / (moved - bucketMoved);
        if (bucketMoved > 0) {
            ++withMoves;
            // What the bucket would hold if it had the share of the whole. With 40 moves, 28 of
            // them down and a share of 0.5, both 20s are missed by 8, which adds 64 / 20 twice:
            // 6.4.
            const double expectDown = bucketMoved * p;
            const double expectUp = bucketMoved * (1 - p);
            if (p > 0 && p < 1)
                chi += (bucketDown - expectDown) * (bucketDown - expectDown) / expectDown +
                       (bucketMoved - bucketDown - expectUp) * (bucketMoved - bucketDown - expectUp) / expectUp;
        }
        r.buckets.push_back(bucket);
    }
    // One bucket has nothing to differ from, and a share of 0 or 1 leaves no expected count to
    // divide by.
    if (withMoves >= 2 && p > 0 && p < 1) {
        // One degree is lost because the common share was taken from the same moves.
        r.bucketDegrees = withMoves - 1;
        // Persistent moves make buckets differ more than independent ones would, so the statistic
        // is scaled down: 12.8 with an effect of 4 counts as 3.2.
        r.bucketChiSquare = chi / r.downDesignEffect;
        r.bucketP = chiSquareTail(*r.bucketChiSquare, r.bucketDegrees);
    }
    return r;
}

double chiSquareTail(double x, int degrees)
{
    // The chi-square tail is Q at half the degrees and half the value: 3.84 with one degree gives
    // about 0.05.
    return std::clamp(gammaQ(degrees / 2.0, x / 2), 0.0, 1.0);
}

std::vector<std::optional<double>> holmAdjusted(const std::vector<std::optional<double>>& p)
{
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < p.size(); ++k)
        if (p[k])
            order.push_back(k);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return *p[a] < *p[b]; });
    std::vector<std::optional<double>> out(p.size());
    const double m = static_cast<double>(order.size());
    double running = 0;
    for (std::size_t j = 0; j < order.size(); ++j) {
        running = std::max(running, std::min(1.0, (m - static_cast<double>(j)) * *p[order[j]]));
        out[order[j]] = running;
    }
    return out;
}

std::vector<StudySnapshot> readStudySnapshots(HistoryStore& store, const StudyRequest& request)
{
    // One known pair is needed, since prices of two pairs in one series would give moves between
    // unrelated prices.
    if (!findPair(request.pairKind()))
        throw Error("A study needs a pair.");
    SignalRequest signals;
    signals.snapshots = request.snapshots;
    std::vector<StudySnapshot> out;
    forEachSignals(store, signals, [&](const SnapshotRow& row, const SnapshotSignals& s) {
        StudySnapshot& snapshot = out.emplace_back();
        snapshot.takenAt = row.takenAt;
        snapshot.pricePips = pricePips(row.currentPrice, row.pairKind);
        // Values lie in the order of kStudySignals, which studySamples uses to find them again. A
        // figure the snapshot lacks stays empty, and the snapshot is kept for its price.
        for (std::size_t k = 0; k < kStudySignals.size(); ++k)
            if (const std::optional<double> value = signalValue(s, kStudySignals[k]))
                snapshot.values[k] = roundedSignal(*value);
        return true;
    });
    return out;
}

std::vector<StudySample> studySamples(const std::vector<StudySnapshot>& snapshots, SignalName signal,
                                      std::int64_t horizon)
{
    const auto k = static_cast<std::size_t>(
        std::find(kStudySignals.begin(), kStudySignals.end(), signal) - kStudySignals.begin());
    if (k == kStudySignals.size())
        throw Error("A study takes longShare, buyOrderShare, losingLongShare, losingShortShare or longShareChange, not " +
                    std::string(signalName(signal)) + ".");
    StudyPairing pairing(horizon);
    // Goes in the order of `snapshots`, which must be oldest first, as readStudySnapshots leaves
    // them.
    for (const StudySnapshot& s : snapshots)
        pairing.add(s.takenAt, s.pricePips, s.values[k]);
    return pairing.samples();
}

namespace {

// Run before the store is read, so that a bad request fails at once. The texts below use the
// result of findPair without a test and count on a request that passed here.
void checkRequest(const StudyRequest& request)
{
    if (!isStudySignal(request.signal))
        throw Error("A study takes longShare, buyOrderShare, losingLongShare, losingShortShare or longShareChange, not " +
                    std::string(signalName(request.signal)) + ".");
    if (request.horizon < 1)
        throw Error("A study needs a horizon of at least a minute.");
    if (request.buckets < 1)
        throw Error("A study needs at least one bucket, not " + std::to_string(request.buckets) + ".");
    if (!findPair(request.pairKind()))
        throw Error("A study needs a pair.");
}

} // namespace

StudyResult runStudy(HistoryStore& store, const StudyRequest& request, std::vector<StudySample>* kept)
{
    checkRequest(request);
    const std::vector<StudySnapshot> snapshots = readStudySnapshots(store, request);
    std::vector<StudySample> samples = studySamples(snapshots, request.signal, request.horizon);
    StudyResult result = studyOf(samples, request.buckets);
    // studyOf sees only samples; the snapshot count lets studyTable tell an empty history from one
    // in which no snapshot found a partner.
    result.snapshots = snapshots.size();
    // Moved out last, since the study above still reads the samples.
    if (kept)
        *kept = std::move(samples);
    return result;
}

std::vector<StudyScanLine> runStudyScan(HistoryStore& store, const StudyRequest& request,
                                        const std::vector<std::int64_t>& horizons)
{
    // The request's own signal and horizon have to be valid too, although the scan goes through
    // kStudySignals and `horizons` instead.
    checkRequest(request);
    if (horizons.empty())
        throw Error("A scan needs at least one horizon.");
    // The store is read once, and all the studies share the snapshots.
    return studyScan(readStudySnapshots(store, request), request.buckets, horizons);
}

std::vector<StudyScanLine> studyScan(const std::vector<StudySnapshot>& snapshots, int buckets,
                                     const std::vector<std::int64_t>& horizons, unsigned threads)
{
    std::vector<StudyScanLine> lines;
    for (const SignalName signal : kStudySignals)
        for (const std::int64_t horizon : horizons) {
            const StudyResult r = studyOf(studySamples(snapshots, signal, horizon), buckets, threads);
            StudyScanLine& line = lines.emplace_back();
            line.signal = signal;
            line.horizon = horizon;
            line.n = r.n;
            line.spearman = r.whole.spearman;
            line.low = r.whole.low;
            line.high = r.whole.high;
            line.p = r.whole.p;
            line.evidence = r.evidence;
        }
    // Holm's adjustment needs every p at once, so it waits until all studies are done: two signals
    // over three horizons make six tries. A study without a p stays without an adjusted one.
    std::vector<std::optional<double>> p;
    for (const StudyScanLine& line : lines)
        p.push_back(line.p);
    const std::vector<std::optional<double>> adjusted = holmAdjusted(p);
    for (std::size_t k = 0; k < lines.size(); ++k)
        lines[k].pHolm = adjusted[k];
    return lines;
}

std::string_view studyManyTriesNote()
{
    // The chance of at least one false find in twenty independent tries is 1 - 0.95^20, about 64
    // percent.
    return "One study of unrelated data finds an interval that excludes zero about one time in twenty; twenty "
           "tries (signals, horizons, pairs, periods) find at least one such by chance more often than not. "
           "--scan counts the tries with Holm's adjustment. A relation in the past is no promise for the future.";
}

std::string studySentence(const StudyRequest& request, const StudyResult& r)
{
    const std::string what = std::string(signalName(request.signal)) + " against the " +
                             std::string(findPair(request.pairKind())->text) + " move " +
                             horizonText(request.horizon) + " later";
    std::string out;
    const StudyCorrelation& w = r.whole;
    if (!w.spearman) {
        // Rho is missing for one of two reasons, told apart by the count: too few samples, or a
        // signal or move that has a single value throughout.
        out = r.n < kLeastForCorrelation
                  ? "Too few samples for a correlation of " + what + ": " + std::to_string(r.n) +
                        ", and it takes at least " + std::to_string(kLeastForCorrelation) + "."
                  : "No correlation of " + what + " can be given: over " + std::to_string(r.n) +
                        " samples the signal or the move never changed.";
    } else {
        out = "Over " + std::to_string(r.n) + " moves (" + durationText(r.spanMean) + " on average";
        // The range is named only where the partners did not all come after the same time.
        if (r.spanMin != r.spanMax)
            out += ", " + durationText(static_cast<double>(r.spanMin)) + " to " +
                   durationText(static_cast<double>(r.spanMax));
        out += "), the rank correlation of " + what + " is " + fixed(*w.spearman, 2);
        if (w.perfect) {
            out += ": the relation is perfect in these data, and no interval is given.";
        } else if (!w.low) {
            out += "; no interval can be given: the signal and the moves persist over " +
                   durationText(r.blockMinutes * 60) + ", and the period holds fewer than " +
                   std::to_string(kLeastBlocks) + " such stretches.";
        } else {
            out += ", 95% interval " + fixed(*w.low, 2) + " to " + fixed(*w.high, 2) + " (blocks of " +
                   durationText(r.blockMinutes * 60) + "); first half " + intervalText(r.halves[0].correlation) +
                   ", second half " + intervalText(r.halves[1].correlation) + ". ";
            // Three endings: evidence when both halves agree with the whole, a warning when only
            // the whole excludes 0, and otherwise the ends of the interval, to show how strong a
            // relation is still possible.
            if (r.evidence)
                out += "The interval excludes zero, and so do both halves on the same side: evidence of a relation "
                       "in these data.";
            else if (w.side() != 0)
                out += "The whole period's interval excludes zero, but not both halves on its side: no evidence "
                       "that holds out of sample.";
            else
                out += "The interval includes zero: no evidence of a relation, though these data still allow one "
                       "as strong as " + fixed(*w.low, 2) + " or " + fixed(*w.high, 2) + ".";
        }
    }
    return out + " " + std::string(studyManyTriesNote());
}

nlohmann::ordered_json studyJson(const StudyRequest& request, const StudyResult& r)
{
    nlohmann::ordered_json out;
    out["pair"] = findPair(request.pairKind())->text;
    out["signal"] = signalName(request.signal);
    out["horizon"] = horizonText(request.horizon);
    out["n"] = r.n;
    // Spans are kept in seconds and written in minutes, as is blockLength.
    out["spanMeanMinutes"] = r.spanMean / 60;
    out["spanMinMinutes"] = static_cast<double>(r.spanMin) / 60;
    out["spanMaxMinutes"] = static_cast<double>(r.spanMax) / 60;
    out["bootstrap"] = r.bootstrap;
    out["seed"] = kStudySeed;
    out["blockSamples"] = r.blockSamples;
    out["blockLength"] = r.blockMinutes;
    out["spearman"] = number(r.whole.spearman);
    out["spearmanLow"] = number(r.whole.low);
    out["spearmanHigh"] = number(r.whole.high);
    out["p"] = number(r.whole.p);
    out["perfect"] = r.whole.perfect;
    out["halves"] = nlohmann::ordered_json::array();
    for (const StudyHalf& h : r.halves)
        out["halves"].push_back({{"n", h.correlation.n},
                                 {"spearman", number(h.correlation.spearman)},
                                 {"spearmanLow", number(h.correlation.low)},
                                 {"spearmanHigh", number(h.correlation.high)}});
    out["evidence"] = r.evidence;
    // Shares are written as fractions from 0 to 1, not as the percentages of studyTable.
    out["downShareAll"] = number(r.downShareAll);
    out["zeroMoves"] = r.zeroMoves;
    out["downDesignEffect"] = r.downDesignEffect;
    out["moveDesignEffect"] = r.moveDesignEffect;
    out["bucketChiSquare"] = number(r.bucketChiSquare);
    out["bucketDegrees"] = r.bucketDegrees;
    out["bucketP"] = number(r.bucketP);
    // Made an array first, so that a study without buckets writes an empty list.
    out["buckets"] = nlohmann::ordered_json::array();
    for (const StudyBucket& b : r.buckets)
        out["buckets"].push_back({{"from", b.from},
                                  {"to", b.to},
                                  {"count", b.count},
                                  {"meanMove", b.meanMove},
                                  {"meanLow", number(b.meanLow)},
                                  {"meanHigh", number(b.meanHigh)},
                                  {"medianMove", b.medianMove},
                                  {"downShare", number(b.downShare)},
                                  {"downLow", number(b.downLow)},
                                  {"downHigh", number(b.downHigh)},
                                  {"restDownShare", number(b.restDownShare)}});
    return out;
}

nlohmann::ordered_json scanLineJson(const StudyScanLine& line)
{
    nlohmann::ordered_json out;
    out["signal"] = signalName(line.signal);
    out["horizon"] = horizonText(line.horizon);
    out["n"] = line.n;
    out["spearman"] = number(line.spearman);
    out["spearmanLow"] = number(line.low);
    out["spearmanHigh"] = number(line.high);
    out["p"] = number(line.p);
    out["pHolm"] = number(line.pHolm);
    out["evidence"] = line.evidence;
    return out;
}

std::string noSnapshotText(const StudyRequest& request)
{
    const PairInfo* pair = findPair(request.pairKind());
    // Works for an unknown pair too, unlike the tables, which need a known one.
    return "No snapshot of " + std::string(pair ? pair->text : "this pair") +
           (request.snapshots.from || request.snapshots.to ? " in this period" : " in the history") +
           ": nothing to study.";
}

std::string studyTable(const StudyRequest& request, const StudyResult& r)
{
    const auto percent = [](const std::optional<double>& v) { return v ? fixed(100 * *v, 1) + "%" : "-"; };
    std::string out = std::string(findPair(request.pairKind())->text) + " " + std::string(signalName(request.signal)) +
                      ", move " + horizonText(request.horizon) + " later, in pips\n";
    // No samples but some snapshots goes on to the full table, with dashes for the missing
    // figures: the horizon found no partners, though the history is not empty.
    if (r.n == 0 && r.snapshots == 0)
        return out + noSnapshotText(request) + "\n";
    out += "samples: " + std::to_string(r.n) + " (every snapshot with a partner)\n";
    if (r.n > 0)
        out += "partners after: " + fixed(r.spanMean / 60, 1) + " minutes on average, " +
               fixed(static_cast<double>(r.spanMin) / 60, 0) + " to " + fixed(static_cast<double>(r.spanMax) / 60, 0) +
               "\n";
    out += "bootstrap: " + std::to_string(r.bootstrap) + " resamples in blocks of " +
           std::to_string(r.blockSamples) + " samples (" + fixed(r.blockMinutes, 0) + " minutes)\n";
    out += "Spearman: " + fixedOrDash(r.whole.spearman, 3) + "  95% interval: " + fixedOrDash(r.whole.low, 3) +
           " to " + fixedOrDash(r.whole.high, 3) + "  p: " + pValueText(r.whole.p) + "\n";
    for (std::size_t h = 0; h < 2; ++h) {
        const StudyCorrelation& c = r.halves[h].correlation;
        out += std::string(h == 0 ? "first" : "second") + " half: " + std::to_string(c.n) +
               " samples  Spearman: " + fixedOrDash(c.spearman, 3) + "  95% interval: " + fixedOrDash(c.low, 3) +
               " to " + fixedOrDash(c.high, 3) + "\n";
    }
    out += std::string("evidence: ") + (r.evidence ? "yes" : "no") + "\n";
    out += "moves down among moves that are not 0: " + percent(r.downShareAll) + " (" +
           std::to_string(r.zeroMoves) + " moves of 0)\n";
    out += "buckets differ in moves down: chi-square " + fixedOrDash(r.bucketChiSquare, 2) + ", " +
           std::to_string(r.bucketDegrees) + " degrees of freedom, p: " + pValueText(r.bucketP) + "\n\n";
    // The widths of these headings match those given to `padded` in the rows below; change them
    // together.
    out += "  signal from     to  count  mean move   95% interval  median move    down   95% interval    rest\n";
    for (const StudyBucket& b : r.buckets)
        out += padded(fixed(b.from, 1), 13) + padded(fixed(b.to, 1), 7) + padded(std::to_string(b.count), 7) +
               padded(fixed(b.meanMove, 1), 11) + padded(fixedOrDash(b.meanLow, 1), 8) + " to " +
               padded(fixedOrDash(b.meanHigh, 1), 6) + padded(fixed(b.medianMove, 1), 13) +
               padded(percent(b.downShare), 8) + padded(percent(b.downLow), 9) + " to " +
               padded(percent(b.downHigh), 6) + padded(percent(b.restDownShare), 8) + "\n";
    return out + "\n" + studySentence(request, r) + "\n";
}

std::string scanTable(const StudyRequest& request, const std::vector<StudyScanLine>& lines)
{
    std::string out = std::string(findPair(request.pairKind())->text) + ": every signal against every horizon, " +
                      std::to_string(lines.size()) + " studies\n";
    out += "signal            horizon       n  Spearman   95% interval         p   Holm p  evidence\n";
    for (const StudyScanLine& l : lines) {
        std::string name(signalName(l.signal));
        // Fills the name up to 17 characters, the width of its heading, and does not cut a longer
        // one.
        name.resize(std::max<std::size_t>(name.size(), 17), ' ');
        out += name + " " + padded(horizonText(l.horizon), 7) + padded(std::to_string(l.n), 8) +
               padded(fixedOrDash(l.spearman, 3), 10) + padded(fixedOrDash(l.low, 3), 9) + " to " +
               padded(fixedOrDash(l.high, 3), 6) + padded(pValueText(l.p), 10) + padded(pValueText(l.pHolm), 9) +
               padded(l.evidence ? "yes" : "no", 10) + "\n";
    }
    return out + "\nA study counts after Holm only where its Holm p is below 0.05. " +
           std::string(studyManyTriesNote()) + "\n";
}

} // namespace pelmora
