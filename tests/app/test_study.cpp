// SPDX-License-Identifier: GPL-3.0-or-later
// The Study window offscreen, opened from the Timeline on a history whose
// answer is known: its figures are the command's for every choice of the
// controls, a wrong horizon says why, new snapshots are studied, and Save as
// PNG writes the picture.
#include "app_fixture.h"

#include "app/history/history_controller.h"
#include "app/study/study_window.h"
#include "app/timeline/timeline_window.h"
#include "history_samples.h"
#include "app/main_window/viewer.h"
#include "app/study/study_plot_view.h"
#include "draw/study_plot.h"
#include "sample_shade.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include <set>

namespace pelmora::testing {
namespace {

constexpr std::int64_t kT0 = 1'260'785'133;  // 14 December 2009 10:05:33 UTC
// One test below goes on storing at kT0 + kSnapshots * 1200, so the snapshots stand twenty minutes
// apart. The 240 of them fill 80 hours, and a horizon of 4 hours reaches 12 snapshots ahead; the
// sample counts below rest on that spacing.
constexpr int kSnapshots = 240;

// The history is written before a window opens. Tests then drive the window through its controls,
// while commandFigures runs the same study on the file through a store of its own, and
// expectCommandsFigures compares the two. The StudyRequest a test keeps is what the controls
// should amount to, so it has to be changed in step with them.
class Study : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The clock has to stand after the last snapshot. Four days are 345,600 seconds, which
        // also covers the 48 snapshots that one test adds: the last of those lies at 287 * 1200 =
        // 344,400.
        form1().localClock = [] { return QDateTime::fromSecsSinceEpoch(kT0 + 4 * 86'400); };
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        test::storeCrowdedLongHistory(store, kT0, kSnapshots);
    }

    // The Study of the Timeline of EUR/USD over all its snapshots.
    StudyWindow& open()
    {
        form1().ShowTimeline(1, "all");
        TimelineWindow* timeline = timelineWindow();
        // EXPECT_ and not ASSERT_, because the fatal macros return without a value and this method
        // has to return a reference.
        EXPECT_NE(timeline, nullptr);
        QTest::mouseClick(timeline->studyButton, Qt::LeftButton);
        auto* w = timeline->findChild<StudyWindow*>();
        EXPECT_TRUE(w && w->isVisible());
        // The streamed text is evaluated when the check fails and not before, so front() is not
        // called on an empty list.
        EXPECT_TRUE(interaction.errors.empty()) << interaction.errors.front().toStdString();
        return *w;
    }

    // What the command prints for the request with --json.
    nlohmann::ordered_json commandFigures(const StudyRequest& request)
    {
        // A store opened for this call reads the file as it stands now, so a test can add
        // snapshots and ask again.
        HistoryStore store(historyPath(), HistoryStore::Access::Read);
        return studyJson(request, runStudy(store, request));
    }

    // The window's figures and table say what the command's JSON says.
    void expectCommandsFigures(StudyWindow& w, const StudyRequest& request)
    {
        // A fatal check leaves this helper but not the test that called it. It comes first because
        // the request is dereferenced below and is empty while no study is shown.
        ASSERT_TRUE(w.shownRequest()) << w.studyMessage->text().toStdString();
        const nlohmann::ordered_json want = commandFigures(request);
        EXPECT_EQ(studyJson(*w.shownRequest(), w.result()), want);
        EXPECT_EQ(w.samplesValue->text().toStdString(), want["n"].dump());
        // A figure that could not be computed is null in the JSON and a dash in the window; 0.1234
        // with 3 decimals becomes 0.123.
        const auto fixed = [](const nlohmann::ordered_json& v, int decimals) {
            return v.is_null() ? QString("-") : QString::number(v.get<double>(), 'f', decimals);
        };
        // The JSON holds shares as fractions and the window shows percent: 0.625 becomes 62.5%.
        const auto percent = [&](const nlohmann::ordered_json& v) {
            return v.is_null() ? QString("-") : QString::number(100 * v.get<double>(), 'f', 1) + "%";
        };
        EXPECT_TRUE(w.blockValue->text().contains(QString("blocks of %1 samples (%2 min)")
                                                      .arg(want["blockSamples"].get<int>())
                                                      .arg(fixed(want["blockLength"], 0))))
            << w.blockValue->text().toStdString();
        // The start of the label is compared, so more text may follow the interval. With no
        // correlation the label has to begin with the dash instead.
        EXPECT_TRUE(w.spearmanValue->text().startsWith(
            want["spearman"].is_null() ? QString("-")
                                       : fixed(want["spearman"], 3) + "   " + fixed(want["spearmanLow"], 3) + " to " +
                                             fixed(want["spearmanHigh"], 3)))
            << w.spearmanValue->text().toStdString();
        // The halves are compared when the whole has a correlation; without one there is no number
        // to look for in the label.
        if (!want["spearman"].is_null()) {
            for (const auto& half : want["halves"])
                EXPECT_TRUE(w.halvesValue->text().contains(fixed(half["spearman"], 3)))
                    << w.halvesValue->text().toStdString();
        }
        EXPECT_EQ(w.evidenceValue->text().startsWith("yes"), want["evidence"].get<bool>());
        EXPECT_EQ(w.downShareAllValue->text(), percent(want["downShareAll"]));
        const auto& buckets = want["buckets"];
        // Fatal, because the loop below uses the table's rows as indexes into the buckets.
        ASSERT_EQ(w.bucketTable->rowCount(), static_cast<int>(buckets.size()));
        for (int row = 0; row < w.bucketTable->rowCount(); ++row) {
            const auto& b = buckets[static_cast<std::size_t>(row)];
            // The order here is the table's column order, left to right. A column added to the
            // table in between needs its cell at the same place in this list.
            const QStringList cells{fixed(b["from"], 1),
                                    fixed(b["to"], 1),
                                    QString::number(b["count"].get<int>()),
                                    fixed(b["meanMove"], 1),
                                    fixed(b["meanLow"], 1) + " to " + fixed(b["meanHigh"], 1),
                                    fixed(b["medianMove"], 1),
                                    percent(b["downShare"]),
                                    percent(b["downLow"]) + " to " + percent(b["downHigh"]),
                                    percent(b["restDownShare"])};
            for (int column = 0; column < cells.size(); ++column)
                EXPECT_EQ(w.bucketTable->item(row, column)->text(), cells[column]) << row << "," << column;
        }
        EXPECT_EQ(w.sentence->text().toStdString(), studySentence(request, w.result()));
        // The picture holds every sample, those that coincide as one point.
        ASSERT_TRUE(w.studyPlot->picture());
        // A dot stands for all samples at its place: three samples with the same signal and move
        // are one dot with a count of 3. The sum of the counts is therefore the number of samples,
        // not the number of dots.
        int drawn = 0;
        for (const StudyDot& d : w.studyPlot->picture()->dots)
            drawn += d.count;
        EXPECT_EQ(drawn, want["n"].get<int>());
    }
};

// The changes add up. Both the window and the request keep what earlier entries did, so the last
// comparison is made with the changed signal, 24h, 3 buckets and hidden snapshots together.
TEST_F(Study, ShowsTheCommandsFiguresForEachChoice)
{
    StudyWindow& w = open();
    StudyRequest request;  // the window's first choice: longShare, 4h, 5 buckets, all of the Timeline's period
    request.horizon = 4 * 3600;
    expectCommandsFigures(w, request);
    // A sample needs a second snapshot one horizon later. Four hours are 12 steps of twenty
    // minutes, so the last 12 of the 240 have no partner and 228 samples remain.
    EXPECT_EQ(w.result().n, static_cast<std::size_t>(kSnapshots - 12)) << "every snapshot with a partner";
    ASSERT_TRUE(w.result().whole.high);
    // The upper end of the interval is below zero, so the whole interval is, not just the
    // estimate.
    EXPECT_LT(*w.result().whole.high, 0) << "a crowded long side was followed by falls";

    // One step of the test: make works the control, expect makes the same change to the request,
    // and what names the step in a failure.
    struct Change {
        const char* what;
        std::function<void()> make;
        std::function<void(StudyRequest&)> expect;
    };
    const Change changes[] = {
        {"signal", [&] { w.signalChoice->setCurrentIndex(w.signalChoice->findText("longShareChange")); },
         [](StudyRequest& r) { r.signal = SignalName::LongShareChange; }},
        {"typed horizon",
         [&] {
             // Cleared first, as typed keys are added to the text already there. The text passes
             // through 4 and 40 on its way to 40m, which is 2,400 seconds.
             w.horizonChoice->lineEdit()->clear();
             QTest::keyClicks(w.horizonChoice->lineEdit(), "40m");
         },
         [](StudyRequest& r) { r.horizon = 40 * 60; }},
        {"chosen horizon", [&] { w.horizonChoice->setCurrentIndex(w.horizonChoice->findText("24h")); },
         [](StudyRequest& r) { r.horizon = 86'400; }},
        {"buckets", [&] { w.bucketCount->setValue(3); }, [](StudyRequest& r) { r.buckets = 3; }},
        {"hidden too", [&] { QTest::mouseClick(w.includeHidden, Qt::LeftButton); },
         [](StudyRequest& r) { r.snapshots.includeHidden = true; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const int before = w.recomputes();
        c.make();
        c.expect(request);
        // More than before, not exactly one more, since typing changes the text several times.
        // Nothing waits here: the new study has to be there when the control has changed.
        EXPECT_GT(w.recomputes(), before);
        // isVisibleTo asks whether the label would show within the window, whatever the state of
        // the window itself.
        EXPECT_FALSE(w.studyMessage->isVisibleTo(&w)) << w.studyMessage->text().toStdString();
        expectCommandsFigures(w, request);
    }
    EXPECT_TRUE(interaction.errors.empty());
}

// The three texts fail in different ways: a number with an unknown unit, a length of zero, and a
// unit without a number.
TEST_F(Study, AWrongHorizonSaysWhyAndEmptiesTheFigures)
{
    StudyWindow& w = open();
    for (const char* typed : {"4x", "0h", "h"}) {
        // Sets the whole text in one go, so no half-typed horizon comes in between.
        w.horizonChoice->setEditText(typed);
        EXPECT_FALSE(w.shownRequest()) << typed;
        EXPECT_TRUE(w.studyMessage->isVisibleTo(&w)) << typed;
        EXPECT_TRUE(w.studyMessage->text().contains(QString("not '%1'").arg(typed))) << w.studyMessage->text().toStdString();
        EXPECT_EQ(w.samplesValue->text(), "-");
        EXPECT_EQ(w.bucketTable->rowCount(), 0);
        EXPECT_FALSE(w.saveButton->isEnabled());
    }
    // A good horizon brings the study back in the same window, without opening it again.
    w.horizonChoice->setEditText("2h");
    EXPECT_FALSE(w.studyMessage->isVisibleTo(&w));
    EXPECT_TRUE(w.saveButton->isEnabled());
    EXPECT_TRUE(interaction.errors.empty()) << "said in the window, not in a box";
}

TEST_F(Study, TakesTheTimelinesPeriodAndStudiesNewSnapshots)
{
    form1().ShowTimeline(1, "all");
    TimelineWindow& timeline = *timelineWindow();
    // From 10 to 50 hours after the first snapshot is about the 30th to the 150th step of 240, so
    // both ends of the period leave snapshots out.
    timeline.periodChoice->setCurrentIndex(TimelineWindow::FromTo);
    timeline.fromTime->setDateTime(QDateTime::fromSecsSinceEpoch(kT0 + 10 * 3600));
    timeline.toTime->setDateTime(QDateTime::fromSecsSinceEpoch(kT0 + 50 * 3600));
    QTest::mouseClick(timeline.studyButton, Qt::LeftButton);
    StudyWindow& w = *timeline.findChild<StudyWindow*>();
    StudyRequest request;
    // Read back from the fields instead of repeating the constants, so the request holds the very
    // times that the controls hold.
    request.snapshots.from = timeline.fromTime->dateTime().toSecsSinceEpoch();
    request.snapshots.to = timeline.toTime->dateTime().toSecsSinceEpoch();
    expectCommandsFigures(w, request);

    // Snapshots stored by another program reach the open window.
    timeline.periodChoice->setCurrentIndex(TimelineWindow::AllTime);
    QTest::mouseClick(timeline.studyButton, Qt::LeftButton);
    // The second click has to reuse the window; w, taken before it, is used on to the end of the
    // test.
    ASSERT_EQ(timeline.findChildren<StudyWindow*>().size(), 1) << "one Study window a Timeline";
    const std::size_t before = w.result().n;
    {
        // The writing store is closed at the end of this block, before the wait. Its snapshots
        // begin one step after the last one, so the history has no gap.
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        test::storeCrowdedLongHistory(store, kT0 + kSnapshots * 1200, 48);
    }
    QTRY_VERIFY_WITH_TIMEOUT(w.result().n > before, 3000);
    // A request left at its defaults has to match the window's first choices over the whole
    // history.
    expectCommandsFigures(w, StudyRequest{});
}

TEST_F(Study, ScansEverySignalAndOpensAStudyOfTheScan)
{
    StudyWindow& w = open();
    w.studyTabs->setCurrentIndex(1);
    QTest::mouseClick(w.scanButton, Qt::LeftButton);
    HistoryStore store(historyPath(), HistoryStore::Access::Read);
    // The window's horizon field has not been touched, so it has to stand for the default
    // horizons.
    const std::vector<StudyScanLine> want = runStudyScan(store, StudyRequest{}, defaultScanHorizons());
    ASSERT_EQ(w.scanTable->rowCount(), static_cast<int>(want.size()));
    for (int row = 0; row < w.scanTable->rowCount(); ++row) {
        const StudyScanLine& l = want[static_cast<std::size_t>(row)];
        EXPECT_EQ(w.scanTable->item(row, 0)->text().toStdString(), signalName(l.signal));
        EXPECT_EQ(w.scanTable->item(row, 1)->text().toStdString(), horizonText(l.horizon));
        EXPECT_EQ(w.scanTable->item(row, 2)->text(), QString::number(l.n));
        // Small values are not rounded to 0.000: 0.0004 reads <0.001, while 0.0123 reads 0.012.
        const auto p = [](const std::optional<double>& v) {
            return !v ? QString("-") : *v < 0.001 ? QString("<0.001") : QString::number(*v, 'f', 3);
        };
        EXPECT_EQ(w.scanTable->item(row, 5)->text(), p(l.p));
        EXPECT_EQ(w.scanTable->item(row, 6)->text(), p(l.pHolm));
    }
    EXPECT_TRUE(w.scanMessage->text().contains("Holm"));

    // A row's study in the controls above, studied once.
    const int row = 4;  // buyOrderShare against 4h
    const int before = w.recomputes();
    emit w.scanTable->cellDoubleClicked(row, 0);
    // Taking over a row can change both the signal and the horizon, yet it has to cost one study
    // and not one for each control.
    EXPECT_EQ(w.recomputes(), before + 1);
    ASSERT_TRUE(w.shownRequest());
    EXPECT_EQ(w.shownRequest()->signal, want[row].signal);
    EXPECT_EQ(w.shownRequest()->horizon, want[row].horizon);

    // Wrong horizons are said beside the table, in no box, and lose the study shown.
    w.scanHorizons->setText("1h,soon");
    QTest::mouseClick(w.scanButton, Qt::LeftButton);
    EXPECT_EQ(w.scanTable->rowCount(), 0);
    EXPECT_TRUE(w.scanMessage->text().contains("not 'soon'")) << w.scanMessage->text().toStdString();
    // One bad entry empties the scan's table, although 1h is valid, but the study in the upper
    // part stays shown.
    EXPECT_TRUE(w.shownRequest());
    EXPECT_TRUE(interaction.errors.empty());
}

// The window paints the command's drawing, at the size of its view.
TEST_F(Study, TheWindowShowsTheCommandsDrawing)
{
    StudyWindow& w = open();
    ASSERT_TRUE(w.studyPlot->picture());
    // Images in different pixel formats do not compare equal, so the grabbed one is brought to
    // RGB32 first.
    const QImage shown = w.studyPlot->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage drawn = studyImage(*w.studyPlot->picture(), shown.width(), shown.height());
    ASSERT_EQ(shown.size(), drawn.size());
    EXPECT_TRUE(shown == drawn);
}

TEST_F(Study, APairWithoutSnapshotsSaysSo)
{
    StudyWindow& w = open();
    // The window already shows EUR/USD, so this also checks that the old table, picture and
    // figures go away.
    w.showStudy(4, std::nullopt, std::nullopt, false);
    EXPECT_FALSE(w.shownRequest());
    EXPECT_TRUE(w.studyMessage->isVisible());
    EXPECT_EQ(w.studyMessage->text(), "No snapshot of USD/CHF in the history: nothing to study.");
    EXPECT_EQ(w.bucketTable->rowCount(), 0) << "no table of nothing";
    EXPECT_FALSE(w.studyPlot->picture());
    EXPECT_FALSE(w.saveButton->isEnabled());
    EXPECT_TRUE(interaction.errors.empty());
}

TEST_F(Study, SaveAsPngWritesTheCommandsPicture)
{
    StudyWindow& w = open();
    QTemporaryDir dir;
    interaction.saveAnswers.push_back({"Save the study", std::nullopt});
    QTest::mouseClick(w.saveButton, Qt::LeftButton);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << "a cancel saves nothing";

    // The name has no suffix, and the file is expected as study.png.
    interaction.saveAnswers.push_back({{}, dir.filePath("study")});
    QTest::mouseClick(w.saveButton, Qt::LeftButton);
    EXPECT_TRUE(interaction.errors.empty());
    QImage image;
    ASSERT_TRUE(image.load(dir.filePath("study.png")));
    int points = 0;
    // The mask drops the alpha byte, so the colour alone decides whether a pixel counts as a
    // sample.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            points += test::isSampleShade(image.pixel(x, y) & 0xFFFFFF) ? 1 : 0;
    // Each distinct sample a disc of some pixels, some of it under the bucket lines.
    std::vector<StudySample> samples;
    {
        HistoryStore store(historyPath(), HistoryStore::Access::Read);
        // The third argument receives the samples behind the figures, here for the request that
        // the window shows.
        runStudy(store, *w.shownRequest(), &samples);
    }
    // Samples at the same place are drawn over each other, so distinct places are counted. With
    // 100 places at least 300 pixels must have a sample's shade.
    std::set<std::pair<double, double>> spots;
    for (const StudySample& s : samples)
        spots.insert({s.signal, s.move});
    EXPECT_GE(points, 3 * static_cast<int>(spots.size()));

    // The folder none does not exist, so the write has to fail, with one error that names the full
    // file.
    interaction.saveAnswers.push_back({{}, dir.filePath("none/study")});
    QTest::mouseClick(w.saveButton, Qt::LeftButton);
    ASSERT_EQ(interaction.errors.size(), 1u);
    EXPECT_EQ(interaction.errors.front(), "saving failed");
    EXPECT_TRUE(interaction.errorDetails.front().contains(QDir::toNativeSeparators("none/study.png")))
        << interaction.errorDetails.front().toStdString();
}

} // namespace
} // namespace pelmora::testing
