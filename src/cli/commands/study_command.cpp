// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history study`: whether a signal of a pair was followed by a price move.
#include "cli/commands/command_table.h"
#include "cli/commands/history_command.h"

#include "base/error.h"
#include "base/write_target.h"
#include "cli/signals_output.h"
#include "history/analysis/study.h"
#ifdef PELMORA_STUDY_PICTURE
#include "draw/study_plot.h"
#endif

#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

namespace {

using namespace shared_option;
using Times = OptionUse::Times;
using Definition = HistoryCommand::Definition;

// The help text is also quoted in prepare's error after "a study takes", so it must go on reading
// as a list of the accepted names.
const Option kSignal{"--signal", "NAME",
                     "longShare, buyOrderShare, losingLongShare, losingShortShare or longShareChange",
                     Option::Value::Needed, "a signal"};
const Option kHorizon{"--horizon", "H", "the move after each snapshot: minutes, hours or days, as 30m, 4h or 1d",
                      Option::Value::Needed, "a horizon"};
const Option kBuckets{"--buckets", "B", "B buckets of the signal, of equal count (default 5)", Option::Value::Needed,
                      "a number"};
const Option kJson{"--json", "", "the figures as one JSON object (a scan: one a line), not a table",
                   Option::Value::None};
// Chooses between the two modes; prepare refuses the options that belong to the other one.
const Option kScan{"--scan", "", "every signal against every horizon, with Holm-adjusted p-values",
                   Option::Value::None};
const Option kHorizons{"--horizons", "LIST", "the scan's horizons, as 1h,4h,24h (the default)", Option::Value::Needed,
                       "horizons"};
const Option kPng{"--png", "FILE", "also a picture of the samples and the buckets as a PNG file",
                  Option::Value::Needed, "a file"};

// The largest --buckets accepted, itself included.
constexpr int kMostBuckets = 1000;

// Does the signal tell anything about the price that followed?
class StudyCommand : public HistoryCommand {
public:
    // Only --pair is declared as required. --signal and --horizon are needed for a single study
    // but forbidden in a scan, which a declaration can't express, so prepare checks them.
    StudyCommand()
        : HistoryCommand(Definition("study", "whether a signal of a pair was followed by a price move, with intervals")
                             .take(kPair, Times::Required)
                             .take(kSignal)
                             .take(kHorizon)
                             .take(kScan)
                             .take(kHorizons)
                             .take(kFrom)
                             .take(kTo)
                             .take(kBuckets)
                             .take(kIncludeHidden)
                             .take(kJson)
                             .take(kPng)
                             .withNotes("A study takes --signal and --horizon; --scan takes neither. Each snapshot's\n"
                                        "signal, as signals prints it, is paired with the price move H later (to the\n"
                                        "first snapshot within H + max(20 min, H/4)); every snapshot with a partner\n"
                                        "counts. Printed: the rank correlation with a 95% interval from a moving-block\n"
                                        "bootstrap (999 resamples, seeded, blocks as long as the moves overlap and the\n"
                                        "signal and moves persist), the same for each half of the period, whether all\n"
                                        "three agree (evidence), and the buckets of the signal with their moves, their\n"
                                        "share of moves down (of moves not 0) against the other buckets', and a\n"
                                        "chi-square test across them. Exit status 1 when the picture cannot be\n"
                                        "written; the figures are printed all the same.\n"))
    {
    }
    // Turns the options into the members that run reads, and refuses combinations that don't fit
    // together. As this happens before the history is opened, a mistyped option costs no reading.
    void prepare(CommandContext& c) override
    {
        request_.snapshots = c.shared.snapshots;
        scan_ = c.arguments.has(kScan);
        // Options of the other mode are refused, not ignored, so nobody takes the result for
        // something they didn't ask for.
        if (scan_) {
            if (c.arguments.has(kSignal) || c.arguments.has(kHorizon))
                throw UsageError{"--scan studies every signal against every horizon: it takes neither --signal nor "
                                 "--horizon (--horizons names the scan's)"};
            if (c.arguments.has(kPng))
                throw UsageError{"--png draws one study, not a scan"};
            // The default holds unless --horizons is given, whose list then replaces it as a
            // whole.
            horizons_ = defaultScanHorizons();
            if (const auto list = c.arguments.value(kHorizons)) {
                // parseHorizons reports a bad list as an Error; here it comes from the command
                // line, so it is passed on as a UsageError with the same text.
                try {
                    horizons_ = parseHorizons(*list);
                } catch (const Error& e) {
                    throw UsageError{e.what()};
                }
            }
        } else {
            if (c.arguments.has(kHorizons))
                throw UsageError{"--horizons goes with --scan; a study takes one --horizon"};
            if (!c.arguments.has(kSignal))
                throw UsageError{"study needs --signal (or --scan)"};
            if (!c.arguments.has(kHorizon))
                throw UsageError{"study needs --horizon (or --scan)"};
            // The checks above make sure there is a value to dereference.
            const std::string name = *c.arguments.value(kSignal);
            const std::optional<SignalName> signal = signalNamed(name);
            // Two cases end here: a name that is no signal, and a signal that exists but isn't one
            // a study accepts.
            if (!signal || !isStudySignal(*signal))
                throw UsageError{"a study takes " + std::string(kSignal.help) + ", not '" + name + "'"};
            request_.signal = *signal;
            try {
                request_.horizon = parseHorizon(*c.arguments.value(kHorizon));
            } catch (const Error& e) {
                throw UsageError{e.what()};
            }
        }
        if (const auto text = c.arguments.value(kBuckets)) {
            // from_chars stops at the first character that doesn't fit, so the end is compared
            // too: "5x" yields 5 but stops before the x and is refused. 0 and 1001 parse whole and
            // fail the range. Without the option the request keeps its own default.
            const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), request_.buckets);
            if (ec != std::errc() || end != text->data() + text->size() || request_.buckets < 1 ||
                request_.buckets > kMostBuckets)
                throw UsageError{"--buckets needs a whole number from 1 to " + std::to_string(kMostBuckets) +
                                 ", not '" + *text + "'"};
        }
        // Empty in a scan, where --png was refused above.
        picture_ = c.arguments.value(kPng);
        // The picture would be written over the history it is drawn from.
        if (picture_ && NamesSameFile(*picture_, c.db))
            throw UsageError{"--png names the history the study reads: the picture needs a file of its own"};
#ifndef PELMORA_STUDY_PICTURE
        // Refused here, so that a build without the drawing code doesn't compute a study first and
        // then fail.
        if (picture_)
            throw UsageError{"this build draws no pictures: --png needs the build with the windows"};
#endif
    }
    int run(CommandContext& c) override
    {
        // A scan is complete here: it has no picture, and its lines stay in the output buffer for
        // the caller to flush.
        if (scan_) {
            const std::vector<StudyScanLine> lines = runStudyScan(c.store(), request_, horizons_);
            if (c.arguments.has(kJson))
                for (const StudyScanLine& line : lines)
                    c.out.buffer() += scanLineJson(line).dump() + "\n";
            else
                c.out.buffer() += scanTable(request_, lines);
            return 0;
        }
        std::vector<StudySample> samples;
        // The samples are only needed for drawing; without a picture a null pointer is passed and
        // the vector stays empty.
        const StudyResult result = runStudy(c.store(), request_, picture_ ? &samples : nullptr);
        // The figures go out whatever becomes of the picture: they are whole
        // without it, and the exit status tells a script the picture failed.
        if (c.arguments.has(kJson))
            c.out.buffer() += studyJson(request_, result).dump() + "\n";
        else
            c.out.buffer() += studyTable(request_, result);
        // Must come before the picture, since a failed one leaves this method by an exception.
        c.out.flush();
#ifdef PELMORA_STUDY_PICTURE
        if (picture_) {
            const WriteFailure failure = writeStudyPicture(*picture_, request_, result, samples);
            // Thrown as an Error, with the reason the writer gave, after the figures are already
            // out.
            if (failure.failed())
                throw Error("The picture was not written: " + failure.text);
        }
#endif
        return 0;
    }

private:
    // Filled by prepare and only read by run, as are the members below.
    StudyRequest request_;
    bool scan_ = false;
    // The horizons of a scan; empty for a single study, whose one horizon is in the request.
    std::vector<std::int64_t> horizons_;
    std::optional<std::string> picture_;
};

} // namespace

std::unique_ptr<HistoryCommand> makeStudyCommand()
{
    return std::make_unique<StudyCommand>();
}

} // namespace pelmora
