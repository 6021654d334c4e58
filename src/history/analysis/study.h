// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Does a signal tell anything about the price that followed? Every snapshot's
// signal, as the signals command prints it, is paired with the move of the
// price over a horizon. The moves overlap and the signal persists, so the
// rank correlation's interval comes from a moving-block bootstrap whose
// blocks cover both; each half of the period is studied on its own, and a
// verdict counts as evidence only where all three agree. The buckets of the
// signal and a scan of many studies with Holm's adjustment complete it.
#include "history/alerts/alert_rules.h"
#include "history/store/history_store.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

inline constexpr int kDefaultStudyBuckets = 5;
// Replicates of the bootstrap: the 25th and the 975th of them bound the interval.
inline constexpr int kStudyBootstrap = 999;
inline constexpr std::uint64_t kStudySeed = 20'091'214;

// The signals a study takes: the shares and the change of the long share.
inline constexpr std::array kStudySignals{SignalName::LongShare, SignalName::BuyOrderShare,
                                          SignalName::LosingLongShare, SignalName::LosingShortShare,
                                          SignalName::LongShareChange};
bool isStudySignal(SignalName signal);

// "30m", "4h", "1d" as seconds; raises with the reason for anything else.
std::int64_t parseHorizon(std::string_view text);
// The horizon as parseHorizon reads it, in the largest whole unit.
std::string horizonText(std::int64_t seconds);
// The horizons a scan takes unless told: 1h, 4h and 24h.
std::vector<std::int64_t> defaultScanHorizons();
// "1h,4h,24h"; raises as parseHorizon does, and for a horizon named twice.
std::vector<std::int64_t> parseHorizons(std::string_view text);

struct StudyRequest {
    // One pair; times in seconds since 1970 UTC.
    SnapshotFilter snapshots{PairFilter::only(1)};
    SignalName signal = SignalName::LongShare;
    std::int64_t horizon = 4 * 3600;    // seconds
    int buckets = kDefaultStudyBuckets;

    // The pair the filter names; 0 when it names none.
    std::int16_t pairKind() const { return snapshots.pair.storedKind().value_or(0); }
};

// One paired snapshot: its signal, the move after it in pips, when it was
// taken and how long after it its partner was.
struct StudySample {
    double signal = 0;
    double move = 0;
    std::int64_t takenAt = 0;
    std::int64_t span = 0;  // seconds
};

// How far past a horizon H a partner may lie: max(20 min, H/4).
std::int64_t partnerWindow(std::int64_t horizon);

// Pairs the snapshots of one pair, given oldest first, with the first one
// taken in [t + H, t + H + partnerWindow(H)]. Every snapshot with a partner
// is a sample, in the order of its time. Holds only the snapshots still
// waiting within the window.
class StudyPairing {
public:
    explicit StudyPairing(std::int64_t horizon);
    // `signal` empty: the snapshot ends moves but starts none.
    void add(std::int64_t takenAt, std::int64_t pricePips, std::optional<double> signal);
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
    std::vector<StudySample> samples_;
};

// Spearman's rho of some samples with its bootstrap interval.
struct StudyCorrelation {
    std::size_t n = 0;
    // Empty below 10 samples or where a side has no spread.
    std::optional<double> spearman;
    // The 95% percentile interval of the block bootstrap and the two-sided
    // p-value of rho = 0 from the same replicates; empty where the relation
    // is perfect or the samples hold fewer than 5 blocks.
    std::optional<double> low, high, p;
    bool perfect = false;  // |rho| = 1
    // -1 or +1 where the interval lies wholly below or above 0, else 0.
    int side() const;
};

struct StudyHalf {
    std::int64_t from = 0;  // the first and the last sample's time
    std::int64_t to = 0;
    StudyCorrelation correlation;
};

struct StudyBucket {
    double from = 0;  // the lowest and highest signal in it
    double to = 0;
    std::size_t count = 0;
    double meanMove = 0;
    // The mean move's 95% interval, widened by the moves' design effect;
    // empty for a bucket of one sample.
    std::optional<double> meanLow, meanHigh;
    double medianMove = 0;
    // Moves down among the moves that are not 0, with a Wilson 95% interval
    // over the effective count; empty where every move is 0.
    std::optional<double> downShare, downLow, downHigh;
    // The same share among the samples of every other bucket.
    std::optional<double> restDownShare;
};

struct StudyResult {
    std::size_t n = 0;  // every snapshot with a partner
    std::size_t snapshots = 0;  // of the pair in the request's period, as runStudy read them
    // The partners' distance in time, in seconds.
    double spanMean = 0;
    std::int64_t spanMin = 0, spanMax = 0;
    std::size_t blockSamples = 0;  // the bootstrap's block, in samples
    double blockMinutes = 0;       // the same in time, at the samples' median spacing
    int bootstrap = kStudyBootstrap;
    StudyCorrelation whole;
    std::array<StudyHalf, 2> halves;  // by time; empty figures with fewer than 2 samples
    // The whole period's interval and each half's exclude 0, all on one side.
    bool evidence = false;
    // Moves down among the moves that are not 0, over all samples.
    std::optional<double> downShareAll;
    std::size_t zeroMoves = 0;
    // How much the persistence widens the variance of the down share and
    // of the mean move, against independent samples (at least 1).
    double downDesignEffect = 1, moveDesignEffect = 1;
    std::vector<StudyBucket> buckets;
    // Whether the down share differs across the buckets: Pearson's
    // chi-square divided by the down share's design effect (Rao and Scott),
    // with buckets - 1 degrees of freedom; empty for fewer than two buckets
    // with moves or where no move or every move was down.
    std::optional<double> bucketChiSquare, bucketP;
    int bucketDegrees = 0;
};

// Spearman's rank correlation, ties by average ranks; empty where a side has no spread.
std::optional<double> spearman(const std::vector<StudySample>& samples);

// The block length in samples: at least the samples a move overlaps, and as
// long as the lags over which the signal's ranks and the moves' ranks are
// both still correlated (see the README for the rule).
std::size_t studyBlockLength(const std::vector<StudySample>& samples);

// The figures of the samples, given in time order. The bootstrap runs on
// up to `threads` threads (0: the machine's, at most 8) and gives the same
// figures on any number.
StudyResult studyOf(const std::vector<StudySample>& samples, int buckets, unsigned threads = 0);

// What a study reads of the store: each snapshot's time, price and the
// signals a study takes (in kStudySignals' order; empty where none).
struct StudySnapshot {
    std::int64_t takenAt = 0;
    std::int64_t pricePips = 0;
    std::array<std::optional<double>, kStudySignals.size()> values;
};

// The request's snapshots, oldest first, their signals rounded as printed.
// Raises for a kind that is no pair.
std::vector<StudySnapshot> readStudySnapshots(HistoryStore& store, const StudyRequest& request);

// The samples of one signal and horizon.
std::vector<StudySample> studySamples(const std::vector<StudySnapshot>& snapshots, SignalName signal,
                                      std::int64_t horizon);

// The study of the request over the store. Raises for a signal no study
// takes, a horizon or a bucket count below 1, or a kind that is no pair.
// `kept`, when given, receives the samples, for a picture of them.
StudyResult runStudy(HistoryStore& store, const StudyRequest& request, std::vector<StudySample>* kept = nullptr);

// Every study signal against every horizon over one reading of the store.
struct StudyScanLine {
    SignalName signal = SignalName::LongShare;
    std::int64_t horizon = 0;
    std::size_t n = 0;
    std::optional<double> spearman, low, high;
    std::optional<double> p;      // the bootstrap's
    std::optional<double> pHolm;  // adjusted for every line that has a p
    bool evidence = false;        // the study's verdict, before the adjustment
};
std::vector<StudyScanLine> runStudyScan(HistoryStore& store, const StudyRequest& request,
                                        const std::vector<std::int64_t>& horizons);
// The same over snapshots read before; `threads` as for studyOf.
std::vector<StudyScanLine> studyScan(const std::vector<StudySnapshot>& snapshots, int buckets,
                                     const std::vector<std::int64_t>& horizons, unsigned threads = 0);

// Holm's step-down adjustment of p-values; empty ones stay empty and do not count.
std::vector<std::optional<double>> holmAdjusted(const std::vector<std::optional<double>>& p);

// The upper tail of the chi-square distribution.
double chiSquareTail(double x, int degrees);

// The plain sentence: the correlation and its interval, the halves, the
// verdict, and what a reader must keep in mind.
std::string studySentence(const StudyRequest& request, const StudyResult& result);
// What many tries do, said after every study.
std::string_view studyManyTriesNote();

// One object: the figures by name, an empty one null.
nlohmann::ordered_json studyJson(const StudyRequest& request, const StudyResult& result);
// One object a line of a scan: signal, horizon, n, spearman, spearmanLow,
// spearmanHigh, p, pHolm, evidence.
nlohmann::ordered_json scanLineJson(const StudyScanLine& line);

// What a study says where the pair has no snapshot in the request's period.
std::string noSnapshotText(const StudyRequest& request);

// The same figures as a table to read, ended by the sentence; only the
// title and noSnapshotText where runStudy found no snapshot at all.
std::string studyTable(const StudyRequest& request, const StudyResult& result);
std::string scanTable(const StudyRequest& request, const std::vector<StudyScanLine>& lines);

// A signal as the signals command prints it: to one decimal, halves away from 0.
double roundedSignal(double value);

} // namespace pelmora
