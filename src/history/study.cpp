// SPDX-License-Identifier: GPL-3.0-or-later
#include "study.h"

#include "error.h"
#include "pairs.h"
#include "signals.h"
#include "timeline_grid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace pelmora {

namespace {

// The two-sided 95% point of the normal distribution, used for Wilson's interval and for the
// correlation's.
constexpr double kZ95 = 1.959963984540054;
// With fewer samples no correlation is given. It also keeps n - 3 above zero under the root in
// studyOf.
constexpr std::size_t kLeastForCorrelation = 10;

// Ranks from 1, equal values sharing the average of their places.
std::vector<double> averageRanks(const std::vector<StudySample>& samples, double StudySample::*field)
{
    // Sorts indexes and not the samples, so each rank can be put back at its sample's own place.
    std::vector<std::size_t> order(samples.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return samples[a].*field < samples[b].*field; });
    std::vector<double> ranks(samples.size());
    // Each turn takes one run of equal values, k up to but not including end. For 5, 7, 7, 9 the
    // run of sevens has k = 1 and end = 3, and both get (2 + 3) / 2 = 2.5. No value may be NaN: it
    // does not equal itself, so end would stay at k and the loop would not move on.
    for (std::size_t k = 0; k < order.size();) {
        std::size_t end = k;
        while (end < order.size() && samples[order[end]].*field == samples[order[k]].*field)
            ++end;
        const double rank = (static_cast<double>(k + 1) + static_cast<double>(end)) / 2;
        for (std::size_t j = k; j < end; ++j)
            ranks[order[j]] = rank;
        k = end;
    }
    return ranks;
}

// A share from 0 to 1 with its interval; all three are empty when there was no move to count.
struct Share {
    std::optional<double> value, low, high;
};

// Moves down among the moves that are not 0, with Wilson's 95% interval.
template <typename It>
Share downShare(It first, It last)
{
    std::size_t down = 0;
    std::size_t moved = 0;
    for (It it = first; it != last; ++it) {
        // Moves of 0 count on neither side: -3, 0, 2, -1 gives 2 down out of 3.
        moved += it->move != 0;
        down += it->move < 0;
    }
    if (moved == 0)
        return {};
    const double k = static_cast<double>(moved);
    const double p = static_cast<double>(down) / k;
    const double z2 = kZ95 * kZ95;
    // The centre is pulled from p towards one half, more strongly the fewer the moves. Four down
    // out of four gives about 0.51 to 1, where the plain normal interval would shrink to the
    // single point 1.
    const double centre = (p + z2 / (2 * k)) / (1 + z2 / k);
    const double half = kZ95 / (1 + z2 / k) * std::sqrt(p * (1 - p) / k + z2 / (4 * k * k));
    // The bounds lie within 0 and 1 by the formula; the clamps only take off rounding.
    return {p, std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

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

// Aligns to the right. A text wider than its column is kept whole and pushes the rest of the line
// along. The comparison comes first because the unsigned difference would wrap round.
std::string padded(std::string text, std::size_t width)
{
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

} // namespace

// The signals a study accepts. The error text in runStudy names the same five, so the two must
// change together.
bool isStudySignal(SignalName signal)
{
    return signal == SignalName::LongShare || signal == SignalName::BuyOrderShare ||
           signal == SignalName::LosingLongShare || signal == SignalName::LosingShortShare ||
           signal == SignalName::LongShareChange;
}

// Reads a count and a one-letter unit into seconds, from 1 minute to 3650 days. The unit must be
// all that follows the digits, so "4hours" is refused.
std::int64_t parseHorizon(std::string_view text)
{
    std::int64_t count = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    const std::string_view unit = text.substr(static_cast<std::size_t>(end - text.data()));
    const std::int64_t seconds = unit == "m" ? 60 : unit == "h" ? 3600 : unit == "d" ? 86'400 : 0;
    constexpr std::int64_t kMaxHorizonDays = 3650;
    // The limit is checked on the count, before it is multiplied, so the product at the end cannot
    // overflow. For hours it is 3650 * 86400 / 3600 = 87600. A count too big for 64 bits still has
    // its unit read, because from_chars steps over all the digits, and so gets the same message.
    const bool tooLong = seconds != 0 && (ec == std::errc::result_out_of_range ||
                                          (ec == std::errc() && count > kMaxHorizonDays * 86'400 / seconds));
    if (tooLong)
        throw Error("A horizon is at most " + std::to_string(kMaxHorizonDays) + " days (ten years), not '" +
                    std::string(text) + "'.");
    // A text without a number, a zero, a negative count or an unknown unit ends here.
    if (ec != std::errc() || count < 1 || seconds == 0)
        throw Error("A horizon is a whole number of minutes, hours or days, as 30m, 4h or 1d, not '" +
                    std::string(text) + "'.");
    return count * seconds;
}

// Takes the largest unit that divides the horizon exactly: 5400 gives 90m, and 172800 gives 2d
// even if it was entered as 48h.
std::string horizonText(std::int64_t seconds)
{
    if (seconds % 86'400 == 0)
        return std::to_string(seconds / 86'400) + "d";
    if (seconds % 3600 == 0)
        return std::to_string(seconds / 3600) + "h";
    return std::to_string(seconds / 60) + "m";
}

// Rounds to one decimal, halves away from zero. In a study this makes 60.96 and 61.04 the same
// signal, 61.0, so they share a rank.
double roundedSignal(double value)
{
    const double r = std::round(value * 10) / 10;
    return r == 0 ? 0.0 : r;  // no -0.0
}

// The window is how late the second snapshot may come: a quarter of the horizon, but at least 20
// minutes. For 30m it is 20 minutes, for 4h one hour.
StudyPairing::StudyPairing(std::int64_t horizon)
    : horizon_(horizon)
    , window_(std::max<std::int64_t>(20 * 60, horizon / 4))
{
}

// Needs the snapshots oldest first, because only the front of the waiting queue is looked at. A
// snapshot without a signal still gives the later price to those waiting, but does not wait for a
// move of its own.
void StudyPairing::add(std::int64_t takenAt, std::int64_t pricePips, std::optional<double> signal)
{
    // This snapshot is the first at or after t + H of every waiting t whose
    // t + H it has reached: their u, or too late for them.
    while (waitingFirst_ < waiting_.size() && waiting_[waitingFirst_].takenAt + horizon_ <= takenAt) {
        // Taken off the queue before the outcome is known: each start gets one chance, with the
        // first snapshot that reaches its horizon.
        const Waiting& t = waiting_[waitingFirst_++];
        // With a horizon of 4h, a start at 0 s takes a snapshot from 14400 s to 18000 s; if the
        // first one comes later, the start gives no pair.
        if (takenAt > t.takenAt + horizon_ + window_)
            continue;
        ++pairs_;
        // Thinning: a start is kept only if it is not before the end of the last kept pair, since
        // overlapping moves share price changes and are not independent. With hourly snapshots and
        // 4h, the starts at 0, 1, 2 and 3 h all count as pairs, but only 0 h is kept; the next
        // kept is 4 h.
        if (!lastKeptEnd_ || t.takenAt >= *lastKeptEnd_) {
            samples_.push_back({t.signal, static_cast<double>(pricePips - t.pricePips)});
            lastKeptEnd_ = takenAt;
        }
    }
    // Drop what was handled once it is half the buffer.
    if (waitingFirst_ > 0 && waitingFirst_ * 2 >= waiting_.size()) {
        // At this point no more entries remain than were handled, so the shifting stays cheap over
        // a long history.
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(waitingFirst_));
        waitingFirst_ = 0;
    }
    if (signal)
        waiting_.push_back({takenAt, pricePips, *signal});
}

// The ordinary correlation, taken of the ranks. It is empty when all signals or all moves are
// equal, and for an empty list.
std::optional<double> spearman(const std::vector<StudySample>& samples)
{
    const std::vector<double> rs = averageRanks(samples, &StudySample::signal);
    const std::vector<double> rm = averageRanks(samples, &StudySample::move);
    // This mean holds with ties too, because sharing the average of the places leaves the sum of
    // the ranks unchanged.
    const double mean = (static_cast<double>(samples.size()) + 1) / 2;
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        sxy += (rs[k] - mean) * (rm[k] - mean);
        sxx += (rs[k] - mean) * (rs[k] - mean);
        syy += (rm[k] - mean) * (rm[k] - mean);
    }
    if (sxx == 0 || syy == 0)
        return std::nullopt;
    // Rounding could carry the quotient just past 1, where atanh in studyOf gives NaN.
    return std::clamp(sxy / std::sqrt(sxx * syy), -1.0, 1.0);
}

// Expects the samples in time order, already thinned. The number of pairs before thinning is only
// passed through to the result.
StudyResult studyOf(const std::vector<StudySample>& samples, std::size_t pairsBeforeThinning, int buckets)
{
    StudyResult r;
    r.n = samples.size();
    r.pairsBeforeThinning = pairsBeforeThinning;
    if (r.n >= kLeastForCorrelation)
        r.spearman = spearman(samples);
    if (r.spearman) {
        // At exactly 1 or -1 atanh is infinite, so the interval is the value itself.
        if (std::fabs(*r.spearman) == 1) {
            r.spearmanLow = r.spearmanHigh = r.spearman;
        } else {
            // Fisher's transformation: the interval is symmetric in z and is then turned back. For
            // a correlation of 0.5 over 28 samples, z is 0.549 and the error 1 / 5 = 0.2, which
            // gives about 0.16 to 0.74.
            const double z = std::atanh(*r.spearman);
            const double se = 1 / std::sqrt(static_cast<double>(r.n) - 3);
            r.spearmanLow = std::tanh(z - kZ95 * se);
            r.spearmanHigh = std::tanh(z + kZ95 * se);
        }
    }
    r.downShareAll = downShare(samples.begin(), samples.end()).value;

    // By signal, equal signals in time order.
    std::vector<StudySample> sorted = samples;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const StudySample& a, const StudySample& b) { return a.signal < b.signal; });
    // Never more buckets than samples, so none is empty and the divisions below are sound. Without
    // samples the count is 0 and the loop does not run.
    const std::size_t count = std::min(r.n, static_cast<std::size_t>(std::max(buckets, 1)));
    const std::size_t size = count == 0 ? 0 : r.n / count;
    std::vector<double> moves;
    for (std::size_t b = 0; b < count; ++b) {
        const auto first = sorted.begin() + static_cast<std::ptrdiff_t>(b * size);
        // The last bucket takes the remainder: 11 samples in 4 buckets make 2, 2, 2 and 5. The cut
        // goes by place and not by value, so equal signals can fall into neighbouring buckets.
        const auto last = b + 1 == count ? sorted.end() : first + static_cast<std::ptrdiff_t>(size);
        StudyBucket bucket;
        bucket.from = first->signal;
        bucket.to = (last - 1)->signal;
        bucket.count = static_cast<std::size_t>(last - first);
        moves.clear();
        for (auto it = first; it != last; ++it)
            moves.push_back(it->move);
        bucket.meanMove = std::accumulate(moves.begin(), moves.end(), 0.0) / static_cast<double>(moves.size());
        std::sort(moves.begin(), moves.end());
        const std::size_t mid = moves.size() / 2;
        // With an even count, the mean of the two middle moves: 1, 3, 4, 8 gives 3.5.
        bucket.medianMove = moves.size() % 2 == 1 ? moves[mid] : (moves[mid - 1] + moves[mid]) / 2;
        const Share down = downShare(first, last);
        bucket.downShare = down.value;
        bucket.downLow = down.low;
        bucket.downHigh = down.high;
        r.buckets.push_back(bucket);
    }
    return r;
}

// Checks the request, then feeds the snapshots one by one through the pairing and works out the
// result from the kept samples. A caller that wants those samples passes a vector, which is
// overwritten; null is allowed.
StudyResult runStudy(HistoryStore& store, const StudyRequest& request, std::vector<StudySample>* kept)
{
    if (!isStudySignal(request.signal))
        throw Error("A study takes longShare, buyOrderShare, losingLongShare, losingShortShare or longShareChange, not " +
                    std::string(signalName(request.signal)) + ".");
    if (request.horizon < 1)
        throw Error("A study needs a horizon of at least a minute.");
    if (request.buckets < 1)
        throw Error("A study needs at least one bucket, not " + std::to_string(request.buckets) + ".");
    if (!findPair(request.pairKind))
        throw Error("A study needs a pair.");
    StudyPairing pairing(request.horizon);
    SignalRequest signals;
    signals.pairKind = request.pairKind;
    signals.from = request.from;
    signals.to = request.to;
    signals.includeHidden = request.includeHidden;
    forEachSignals(store, signals, [&](const SnapshotRow& row, const SnapshotSignals& s) {
        std::optional<double> value = signalValue(s, request.signal);
        if (value)
            value = roundedSignal(*value);
        // Called without a signal value too: the price may complete the pair of an earlier
        // snapshot.
        pairing.add(row.takenAt, pricePips(row.currentPrice, row.pairKind), value);
        return true;
    });
    StudyResult result = studyOf(pairing.samples(), pairing.pairsBeforeThinning(), request.buckets);
    if (kept)
        *kept = pairing.samples();
    return result;
}

// Needs a request with a known pair, as runStudy checks, because findPair's result is used
// directly. The result should come from studyOf, which sets both bounds whenever it sets the
// correlation.
std::string studySentence(const StudyRequest& request, const StudyResult& r)
{
    const std::string what = std::string(signalName(request.signal)) + " against the " +
                             std::string(findPair(request.pairKind)->text) + " move " +
                             horizonText(request.horizon) + " later";
    std::string out;
    if (!r.spearman) {
        // The correlation is missing for one of two reasons, and the count tells which: too few
        // samples, or a signal or move that stayed the same throughout.
        out = r.n < kLeastForCorrelation
                  ? "Too few samples for a correlation of " + what + ": " + std::to_string(r.n) +
                        " after thinning, and it takes at least " + std::to_string(kLeastForCorrelation) + "."
                  : "No correlation of " + what + " can be given: over " + std::to_string(r.n) +
                        " samples the signal or the move never changed.";
    } else {
        // Zero is excluded only when both bounds lie on the same side of it: 0.16 to 0.74 excludes
        // it, -0.05 to 0.40 does not.
        const bool excludes = *r.spearmanLow > 0 || *r.spearmanHigh < 0;
        out = "Over " + std::to_string(r.n) + " samples (" + std::to_string(r.pairsBeforeThinning) +
              " before thinning), the rank correlation of " + what + " is " + fixed(*r.spearman, 2) +
              ", 95% interval " + fixed(*r.spearmanLow, 2) + " to " + fixed(*r.spearmanHigh, 2) + ", which " +
              (excludes ? "excludes" : "includes") + " zero" +
              (excludes ? "." : ": these data show no relation beyond chance.");
    }
    return out + " Trying many signals, horizons and pairs finds some that look related by chance alone, and a "
                 "relation in the past is no promise for the future.";
}

// The keys come out in the order they are set here. Figures are not rounded, and one that could
// not be worked out is null, so each key is present either way.
nlohmann::ordered_json studyJson(const StudyRequest& request, const StudyResult& r)
{
    const auto number = [](const std::optional<double>& v) { return v ? nlohmann::ordered_json(*v) : nullptr; };
    nlohmann::ordered_json out;
    out["pair"] = findPair(request.pairKind)->text;
    out["signal"] = signalName(request.signal);
    out["horizon"] = horizonText(request.horizon);
    out["n"] = r.n;
    out["pairsBeforeThinning"] = r.pairsBeforeThinning;
    out["spearman"] = number(r.spearman);
    out["spearmanLow"] = number(r.spearmanLow);
    out["spearmanHigh"] = number(r.spearmanHigh);
    out["downShareAll"] = number(r.downShareAll);
    // Set explicitly, so that a study without samples gives an empty array and not a missing key.
    out["buckets"] = nlohmann::ordered_json::array();
    for (const StudyBucket& b : r.buckets)
        out["buckets"].push_back({{"from", b.from},
                                  {"to", b.to},
                                  {"count", b.count},
                                  {"meanMove", b.meanMove},
                                  {"medianMove", b.medianMove},
                                  {"downShare", number(b.downShare)},
                                  {"downLow", number(b.downLow)},
                                  {"downHigh", number(b.downHigh)}});
    return out;
}

std::string studyTable(const StudyRequest& request, const StudyResult& r)
{
    // Shares are kept from 0 to 1 and shown times 100: 0.625 becomes 62.5%.
    const auto percent = [](const std::optional<double>& v) { return v ? fixed(100 * *v, 1) + "%" : "-"; };
    std::string out = std::string(findPair(request.pairKind)->text) + " " + std::string(signalName(request.signal)) +
                      ", move " + horizonText(request.horizon) + " later, in pips\n";
    out += "samples: " + std::to_string(r.n) + " (" + std::to_string(r.pairsBeforeThinning) +
           " pairs before thinning)\n";
    out += "Spearman: " + fixedOrDash(r.spearman, 3) + "  95% interval: " + fixedOrDash(r.spearmanLow, 3) + " to " +
           fixedOrDash(r.spearmanHigh, 3) + "\n";
    out += "moves down, all samples: " + percent(r.downShareAll) + "\n\n";
    // "100.0%" takes six places: a blank before it keeps it apart from the median.
    out += "  signal from     to  count  mean move  median move    down   95% interval\n";
    // The widths 13, 7, 7, 11, 13 and 8 match the heading's columns, so a change to one needs the
    // other.
    for (const StudyBucket& b : r.buckets)
        out += padded(fixed(b.from, 1), 13) + padded(fixed(b.to, 1), 7) + padded(std::to_string(b.count), 7) +
               padded(fixed(b.meanMove, 1), 11) + padded(fixed(b.medianMove, 1), 13) + padded(percent(b.downShare), 8) +
               "   " + percent(b.downLow) + " to " + percent(b.downHigh) + "\n";
    return out + "\n" + studySentence(request, r) + "\n";
}

} // namespace pelmora
