// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Does a signal tell anything about the price that followed? Each snapshot's
// signal, as the signals command prints it, is paired with the move of the
// price over a horizon; overlapping moves are thinned out; the rank
// correlation and the moves of buckets of the signal are given with 95%
// intervals, and a sentence that says no more than the figures.
#include "alert_rules.h"
#include "history_store.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

inline constexpr int kDefaultStudyBuckets = 5;

// The signals a study takes: the shares and the change of the long share.
bool isStudySignal(SignalName signal);

// "30m", "4h", "1d" as seconds; raises with the reason for anything else.
std::int64_t parseHorizon(std::string_view text);
// The horizon as parseHorizon reads it, in the largest whole unit.
std::string horizonText(std::int64_t seconds);

struct StudyRequest {
    std::int16_t pairKind = 1;
    SignalName signal = SignalName::LongShare;
    std::int64_t horizon = 4 * 3600;    // seconds
    std::optional<std::int64_t> from;   // seconds since 1970 UTC, inclusive
    std::optional<std::int64_t> to;     // exclusive
    int buckets = kDefaultStudyBuckets;
    bool includeHidden = false;
};

// One kept sample: the signal and the move after it, in pips.
struct StudySample {
    double signal = 0;
    double move = 0;
};

// Pairs the snapshots of one pair, given oldest first, with the first one
// taken in [t + H, t + H + max(20 min, H/4)] and keeps the pairs whose moves
// do not overlap. Holds only the snapshots still waiting within the window.
class StudyPairing {
public:
    explicit StudyPairing(std::int64_t horizon);
    // `signal` empty: the snapshot ends moves but starts none.
    void add(std::int64_t takenAt, std::int64_t pricePips, std::optional<double> signal);
    std::size_t pairsBeforeThinning() const { return pairs_; }
    const std::vector<StudySample>& samples() const { return samples_; }

private:
    struct Waiting {
        std::int64_t takenAt;
        std::int64_t pricePips;
        double signal;
    };
    std::int64_t horizon_;
    std::int64_t window_;
    std::vector<Waiting> waiting_;  // oldest first from waitingFirst_
    std::size_t waitingFirst_ = 0;
    std::size_t pairs_ = 0;
    std::optional<std::int64_t> lastKeptEnd_;
    std::vector<StudySample> samples_;
};

struct StudyBucket {
    double from = 0;  // the lowest and highest signal in it
    double to = 0;
    std::size_t count = 0;
    double meanMove = 0;
    double medianMove = 0;
    // Moves down among those that are not 0, with a Wilson 95% interval;
    // empty where every move is 0.
    std::optional<double> downShare, downLow, downHigh;
};

struct StudyResult {
    std::size_t n = 0;
    std::size_t pairsBeforeThinning = 0;
    // Spearman's rank correlation with a Fisher-z 95% interval; empty below
    // 10 samples or where a side has no spread.
    std::optional<double> spearman, spearmanLow, spearmanHigh;
    std::optional<double> downShareAll;
    std::vector<StudyBucket> buckets;
};

// Spearman's rank correlation, ties by average ranks; empty where a side has no spread.
std::optional<double> spearman(const std::vector<StudySample>& samples);

// The figures of the kept samples, given in time order.
StudyResult studyOf(const std::vector<StudySample>& samples, std::size_t pairsBeforeThinning, int buckets);

// The study of the request over the store, streamed. Raises for a signal no
// study takes, a horizon or a bucket count below 1, or a kind that is no pair.
// `kept`, when given, receives the samples the figures come from, for a
// picture of them.
StudyResult runStudy(HistoryStore& store, const StudyRequest& request, std::vector<StudySample>* kept = nullptr);

// The plain sentence: the correlation and whether its interval excludes 0,
// the sample size, and the warnings a reader needs.
std::string studySentence(const StudyRequest& request, const StudyResult& result);

// One object: n, pairsBeforeThinning, spearman, spearmanLow, spearmanHigh,
// downShareAll and buckets; an empty figure is null.
nlohmann::ordered_json studyJson(const StudyRequest& request, const StudyResult& result);

// The same figures as a table to read, ended by the sentence.
std::string studyTable(const StudyRequest& request, const StudyResult& result);

// A signal as the signals command prints it: to one decimal.
double roundedSignal(double value);

} // namespace pelmora
