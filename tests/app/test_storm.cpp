// SPDX-License-Identifier: GPL-3.0-or-later
// A seeded storm of user actions on the window: file commands answered with
// good, bad and hostile pictures and cancels, the check boxes, the two modes,
// zoom moves, double clicks on the price with good and bad texts, mouse moves
// over the chart and the panel, GetData, export and save, the opacity menu,
// the history window and loads from it, the Timeline and its Study window,
// the Signals window, the Crowd window and the Timelines its rows open,
// the alert rules dialog with good and bad rows,
// downloads from a slow server with their progress dialog waited for or
// cancelled.
// After every step no exception has left the event loop, the error boxes
// speak in words, and the window's invariants hold.
#include "app_fixture.h"

#include "chart/chart1.h"
#include "app/crowd/crowd_window.h"
#include "app/history/history_window.h"
#include "app/signals/signals_window.h"
#include "app/study/study_window.h"
#include "app/timeline/timeline_window.h"
#include "loopback_server.h"
#include "png_writer.h"
#include "chart/series_slots.h"
#include "served_pictures.h"
#include "app/dialogs/alerts_dialog.h"
#include "app/shell/radio_group.h"
#include "app/shell/work_progress.h"
#include "test_system.h"

#include <qcustomplot.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace pelmora::testing {
namespace {

// An upper bound for one seed, not a promise: the loop ends at whichever comes first, this count
// or kTimeBound.
constexpr int kSteps = 2000;
// A bound on each seed's run on a slow machine: the steps done by then count.
constexpr std::chrono::seconds kTimeBound{60};

// The test parameter is the seed of rng, and SetUp, step() and broken() share the state below.
// step() performs one action and names it, and broken() then looks for a violated rule. Several
// draws happen only when a window is open or has rows, so one seed gives the same raw numbers but
// not necessarily the same actions if timing changes what is on screen.
class Storm : public AppFixture, public ::testing::WithParamInterface<unsigned> {
protected:
    // Order matters here. The served pictures are in place before the server starts, the server's
    // address is in the settings before the application starts, and dir is checked before paths
    // inside it are handed out.
    void SetUp() override
    {
        AppFixture::SetUp();
        // Seeded before the first draw. SetUp itself draws nothing, so step() begins at the first
        // number of the seed's sequence.
        rng.seed(GetParam());
        // A picture server that answers after up to half a second.
        ASSERT_TRUE(work.isValid());
        // Filled before server.start() and only searched by the handler afterwards, so the
        // server's threads can read the map without a lock. Changing it while the server runs
        // would need one.
        served = examplePictures(PELMORA_EXAMPLES);
        server.http().Get(R"(/resources/trastats/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            // The counter spreads the delays: request 0 waits 0 ms, request 1 waits 37 ms, request
            // 13 waits 481 ms, and request 14 starts again at 0. The delays come from the counter
            // and not from rng, which belongs to the test's thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(37 * (requests++ % 14)));
            // The keys are compared with the whole request path, leading slash included. A path
            // that matches the route but has no picture is answered with 404, which gives the
            // downloads a failure to handle.
            const auto body = served.find(req.path);
            if (body == served.end()) {
                res.status = 404;
                return;
            }
            res.set_content(body->second, "image/png");
        });
        server.start();
        settings.pictureServer = server.base();
        start(FormatSettings{'.', ':'});
        showMain();
        ASSERT_TRUE(dir.isValid());
        // Exports go below the temporary folder, so the many export steps leave nothing behind in
        // the user's own folders.
        form1().exportFolder = dir.filePath("exports");
        // Four samples with two files each give 8 readable pictures. With the 2 examples, 4
        // written files, 1 missing path, 2 devices or special files and the cancel below, the list
        // has 18 entries, so a cancel is drawn about once in 18 answers.
        for (const char* sample : {"eurusd_basic", "usdjpy_basic", "grey_runs", "missing_axis_labels"})
            for (const char* file : {"trades.png", "orders.png"})
                pictures.emplace_back(testPicture(sample, file));
        const QString examples = QString(PELMORA_EXAMPLES) + "/resources/trastats/";
        pictures.emplace_back(examples + "posentryprice_EUR_USD.png");
        pictures.emplace_back(examples + "orders_USD_JPY.png");
        pictures.emplace_back(written("text.png", test::notAPng()));
        pictures.emplace_back(written("cut.png", test::truncatedPng(test::encodePng(Picture(20, 20)), 40)));
        // The header claims 16384 x 4096, which is 67,108,864 pixels, while the file itself is
        // made to be small. A reader that allocates by the claim alone would ask for a great deal
        // of memory.
        pictures.emplace_back(written("bomb.png", test::pngClaimingSize(16384, 4096)));
        pictures.emplace_back(written("tiny.png", test::encodePng(Picture(3, 2))));
        pictures.emplace_back(dir.filePath("missing.png"));
#ifdef _WIN32
        // Windows has neither FIFOs nor endless devices; devices by name.
        pictures.emplace_back(QString("NUL"));
        pictures.emplace_back(QString("CON"));
#else
        // This device delivers zero bytes without end, so a reader that waits for the end of the
        // file before judging it would never return.
        pictures.emplace_back(QString("/dev/zero"));
        // A plain blocking open of a FIFO for reading waits until somebody opens it for writing.
        // Nothing here does, so code that opens it that way would hang the storm.
        const QString fifo = dir.filePath("fifo.png");
        ASSERT_TRUE(test::MakeFifo(test::Utf8Path(fifo.toStdString())));
        pictures.emplace_back(fifo);
#endif
        pictures.emplace_back(std::nullopt);  // a cancel
    }

    QString written(const char* name, const test::Bytes& bytes)
    {
        // The path is inside dir and goes away with it. Using a name twice replaces the earlier
        // file, so the names in SetUp are distinct.
        const QString path = dir.filePath(name);
        test::writeFile(path.toStdString(), bytes);
        return path;
    }

    template <typename T>
    const T& pick(const std::vector<T>& from)
    {
        // The result refers into the given vector, which must not be empty, as the modulus would
        // be zero. Callers often pass a temporary vector: they must copy the element or use it
        // within the same full expression, because a kept reference would dangle at the semicolon.
        return from[rng() % from.size()];
    }

    void moveOver(QWidget* w)
    {
        // The bound of at least 1 keeps the modulus from being zero for a widget without width or
        // height; the point is then 0 in that direction.
        const QPoint at(static_cast<int>(rng() % static_cast<unsigned>(std::max(1, w->width()))),
                        static_cast<int>(rng() % static_cast<unsigned>(std::max(1, w->height()))));
        // The event is sent straight to the widget, so the real pointer stays where it is.
        // sendEvent handles it before returning and takes no ownership, which is why a local
        // object will do; postEvent would need one on the heap.
        QMouseEvent event(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }

    // One user action, chosen by the seed's sequence; its name for messages.
    std::string step()
    {
        TForm1& f = form1();
        // One draw chooses the kind of action. File commands, check boxes and mouse moves own two
        // numbers each and so come up in 2 of 17 steps, twice as often as the kinds with a single
        // number.
        switch (rng() % 17) {
        case 0:
        case 1: {
            QAction* command = pick(actions({"EURUSD1", "USD1", "USDCAD2", "USDCHF2", "USDGBP1"}));
            // Answers are queued before the trigger, because the command runs inside trigger() and
            // asks at once. Two are queued so that a command asking for two pictures gets both;
            // what is left over is cleared by the test loop.
            interaction.openAnswers.push_back({{}, pick(pictures)});
            interaction.openAnswers.push_back({{}, pick(pictures)});
            command->trigger();
            return "file command " + command->objectName().toStdString();
        }
        case 2:
        case 3: {
            QCheckBox* box = pick(boxes({"drawOrders", "drawTrades", "differenceOrder", "differenceTrades"}));
            QTest::mouseClick(box, Qt::LeftButton);
            return "click " + box->objectName().toStdString();
        }
        case 4:
            QTest::mouseClick(widget<RadioGroup>("analysisMode")->button(static_cast<int>(rng() % 2)), Qt::LeftButton);
            return "mode";
        case 5:
            // The bar is moved by slider actions rather than by setting a value, so steps, pages
            // and jumps to either end all occur, including moves at an end where nothing is left
            // to move.
            widget<QScrollBar>("zoomChart")->triggerAction(pick(std::vector<QAbstractSlider::SliderAction>{
                QAbstractSlider::SliderSingleStepAdd, QAbstractSlider::SliderSingleStepSub,
                QAbstractSlider::SliderPageStepAdd, QAbstractSlider::SliderPageStepSub,
                QAbstractSlider::SliderToMinimum, QAbstractSlider::SliderToMaximum}));
            return "zoom";
        case 6: {
            // The field is not always on screen, and a user cannot double-click what is hidden.
            // The step then does nothing but is still counted and checked.
            if (!widget<QLineEdit>("currentPrice")->isVisible())
                return "no price to double-click";
            // The first entry is the text already in the field, so confirming the shown value
            // unchanged is tried too. The others mix plain prices with blanks around the number, a
            // comma, zero, a negative number, words and very large values.
            const QString text = pick(std::vector<QString>{widget<QLineEdit>("currentPrice")->text(), "1.2345", "110.25",
                                                           "0.0001", " 1.25 ",
                                                           "abc", "", "1,2345", "-1", "0", "1e308", "99999999999"});
            widget<QLineEdit>("currentPrice")->setText(text);
            QTest::mouseDClick(widget<QLineEdit>("currentPrice"), Qt::LeftButton);
            return "double click on the price \"" + text.toStdString() + "\"";
        }
        case 7:
        case 8:
            // Two of three moves go over the chart. The cast gives both branches the common type
            // QWidget*, without which the conditional would not compile.
            moveOver(rng() % 3 ? static_cast<QWidget*>(widget<Chart1>("chart1")) : widget<QFrame>("Panel2"));
            return "mouse move";
        case 9:
            if (rng() % 2)
                QTest::mouseClick(widget<QPushButton>("button1"), Qt::LeftButton);
            else
                QTest::keyClick(&f, Qt::Key_Return);
            return "GetData";
        case 10:
            if (rng() % 2) {
                QTest::mouseClick(widget<QToolButton>("SpeedButton1"), Qt::LeftButton);
                return "export";
            }
            // Three of four answers name a file and the fourth is a cancel. The name is the same
            // each time and has no extension, so later saves can meet the result of an earlier
            // one.
            interaction.saveAnswers.push_back(
                {{}, rng() % 4 ? std::optional<QString>(dir.filePath("chart")) : std::nullopt});
            QTest::mouseClick(widget<QToolButton>("saveChart1"), Qt::LeftButton);
            return "save";
        case 11: {
            // The history window: opened, or one of its snapshots loaded.
            HistoryWindow* history = historyWindow();
            // Zero stands for a window not yet made, one that is hidden, and an empty list. Past
            // the next test rows is above zero, so history may be dereferenced and rows may serve
            // as a modulus.
            const int rows = history && history->isVisible() ? history->snapshotList->model()->rowCount() : 0;
            if (rows == 0 || rng() % 3 == 0) {
                action("FromHistory1")->trigger();
                return "history window";
            }
            if (rng() % 4 == 0) {
                // A jump: the oldest, the newest, or a day.
                history->snapshotList->setFocus();
                // The keys go to the list that has just been given the focus. Ctrl+End reaches the
                // last row and Ctrl+Home the first, so the list is expected to run from newest to
                // oldest.
                switch (rng() % 3) {
                case 0:
                    QTest::keyClick(history->snapshotList, Qt::Key_End, Qt::ControlModifier);
                    return "history oldest";
                case 1:
                    QTest::keyClick(history->snapshotList, Qt::Key_Home, Qt::ControlModifier);
                    return "history newest";
                default:
                    // The draw is turned into an int before 2 is taken off, so it can go below
                    // zero: 0 to 4 becomes -2 to 2, which gives the days from 12 to 16 December
                    // 2009.
                    history->dateField->setDate(QDate(2009, 12, 14).addDays(static_cast<int>(rng() % 5) - 2));
                    QTest::mouseClick(history->goToDateButton, Qt::LeftButton);
                    return "history go to date";
                }
            }
            history->snapshotList->selectRow(static_cast<int>(rng() % static_cast<unsigned>(rows)));
            QTest::mouseClick(history->loadButton, Qt::LeftButton);
            return "history load";
        }
        case 12: {
            // The Timeline: opened on a pair and period, its controls, a
            // pointer over it, a click; or snapshots hidden and shown again.
            TimelineWindow* timeline = timelineWindow();
            // An open window is asked for again once in four times, so the change of pair or
            // period in a window already in use is covered as well as the first opening.
            if (!timeline || !timeline->isVisible() || rng() % 4 == 0) {
                const auto pair = static_cast<std::int16_t>(1 + rng() % 5);
                const QString period = pick(std::vector<QString>{"24h", "7d", "30d", "all", ""});
                f.ShowTimeline(pair, period);
                return "timeline " + std::to_string(pair) + " " + period.toStdString();
            }
            // The numbers 0 to 7 and 9 to 11 have cases of their own, so 8 is the one value that
            // reaches the default, hiding or showing a snapshot.
            switch (rng() % 12) {
            case 7:
                return studyStep(*timeline);
            case 9: {
                // A burst: several changes before the worker is done with the first.
                const int n = 2 + static_cast<int>(rng() % 4);
                for (int k = 0; k < n; ++k) {
                    if (rng() % 2)
                        timeline->seriesChoice->setCurrentIndex(static_cast<int>(rng() % 6));
                    else
                        timeline->modeChoice->setCurrentIndex(static_cast<int>(rng() % 3));
                    // The number is typed as key presses, unlike the setValue of the bins step
                    // below, so the digits join whatever text the box already holds and the box
                    // goes through the states a typing user causes.
                    QTest::keyClicks(timeline->binPips, QString::number(rng() % 30));
                }
                return "timeline burst of " + std::to_string(n) + " changes";
            }
            case 10: {
                timeline->timelinePlot->setFocus();
                const Qt::Key key = pick(std::vector<Qt::Key>{Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Left, Qt::Key_Right,
                                                              Qt::Key_Up, Qt::Key_Down, Qt::Key_Home});
                QTest::keyClick(timeline->timelinePlot, key);
                // The name holds the numeric value of the Qt key, so a press of plus reads as
                // "timeline key 43" in a failure message.
                return "timeline key " + std::to_string(key);
            }
            case 11:
                QTest::mouseClick(rng() % 2 ? static_cast<QWidget*>(timeline->followNewest)
                                            : static_cast<QWidget*>(timeline->wholePeriodButton),
                                  Qt::LeftButton);
                return "timeline follow or whole period";
            case 0:
                // Six choices, index 0 to 5. broken() casts the index to GridSeries and compares
                // it with the drawn request, so the items must stay in the order of that
                // enumeration.
                timeline->seriesChoice->setCurrentIndex(static_cast<int>(rng() % 6));
                return "timeline series";
            case 5:
                timeline->modeChoice->setCurrentIndex(static_cast<int>(rng() % 3));
                return "timeline mode";
            case 6:
                pick(std::vector<QCheckBox*>{timeline->showStops, timeline->showLongShare, timeline->showBuyOrderShare,
                                             timeline->showLosingLongShare, timeline->showLosingShortShare,
                                             timeline->showAlerts})
                    ->click();
                return "timeline lines and marks";
            case 1:
                // The draw gives 0 to 29, and the box limits it to its own range. Zero is a
                // special value: broken() then accepts whatever bin width was drawn.
                timeline->binPips->setValue(static_cast<int>(rng() % 30));
                return "timeline bins";
            case 2:
                QTest::mouseClick(timeline->showHidden, Qt::LeftButton);
                return "timeline show hidden";
            case 3:
                moveOver(timeline->timelinePlot);
                return "timeline hover";
            case 4: {
                const QPoint at(static_cast<int>(rng() % static_cast<unsigned>(timeline->timelinePlot->width())),
                                static_cast<int>(rng() % static_cast<unsigned>(timeline->timelinePlot->height())));
                QTest::mouseClick(timeline->timelinePlot, Qt::LeftButton, Qt::NoModifier, at);
                return "timeline click";
            }
            default: {
                HistoryWindow* history = historyWindow();
                // Hiding goes through the History window, so without visible rows there the step
                // does nothing. The test also protects the pointer and the modulus below.
                const int rows = history && history->isVisible() ? history->snapshotList->model()->rowCount() : 0;
                if (rows == 0)
                    return "nothing to hide";
                history->snapshotList->selectRow(static_cast<int>(rng() % static_cast<unsigned>(rows)));
                // The button is chosen without looking at the row's state, so hiding what is
                // already hidden and unhiding what is shown are tried too.
                QTest::mouseClick(rng() % 2 ? history->hideButton : history->unhideButton, Qt::LeftButton);
                return "history hide or unhide";
            }
            }
        }
        case 13: {
            QAction* command = pick(actions({"EuroUS1", "USDJPY1", "USDCAD1", "USDCHF1", "EURGBP1"}));
            // 0 queues no answer, 1 cancels the dialog without running it, 2 runs it and cancels
            // after a while, 3 runs it to its own end. The number appears in the step's name.
            const unsigned how = rng() % 4;
            // From 0 to 699 ms, while the server delays one answer by at most 481 ms. A cancel can
            // thus fall before the first answer, between two answers or after the work is over. It
            // is drawn for each value of how, so the choice does not shift the later draws.
            const int cancelAfter = static_cast<int>(rng() % 700);
            if (how == 1)
                interaction.progressAnswers.push_back([](WorkProgress& p) { p.cancel(); });
            if (how >= 2)
                // The real modal run; a cancel at some moment, or none.
                interaction.progressAnswers.push_back([this, how, cancelAfter](WorkProgress& p) {
                    // The dialog is the timer's context object: if the work ends first and the
                    // dialog is destroyed, Qt drops the call, and the captured reference is not
                    // used after its end.
                    if (how == 2)
                        QTimer::singleShot(cancelAfter, &p, [&p] { p.cancel(); });
                    // The qualified name calls the base class version directly. An unqualified
                    // call would go through virtual dispatch back to the fixture's scripted
                    // answers instead of running the dialog.
                    interaction.Interaction::runProgress(p);
                });
            command->trigger();
            return "download " + command->objectName().toStdString() + (how == 0 ? "" : " answered " + std::to_string(how));
        }
        case 14: {
            // The Crowd window, from the menu or from the History window; a
            // row's Timeline by a double click, Enter or the button.
            CrowdWindow* crowd = crowdWindow();
            // A third of the steps ask for the window even when it is open, so a repeated request
            // is exercised as well. Past this test crowd is not null and visible.
            if (!crowd || !crowd->isVisible() || rng() % 3 == 0) {
                if (HistoryWindow* history = historyWindow(); history && history->isVisible() && rng() % 2) {
                    QTest::mouseClick(history->crowdButton, Qt::LeftButton);
                    return "crowd from the history window";
                }
                action("Crowd1")->trigger();
                return "crowd window";
            }
            // Rows 0 to 4, matching the five rows that broken() demands of this window.
            const int row = static_cast<int>(rng() % 5);
            switch (rng() % 3) {
            case 0: {
                // visualRect answers in viewport coordinates, and the mouse events of a Qt item
                // view arrive at its viewport, so the double click is sent there and not to the
                // table itself.
                const QRect cell = crowd->crowdTable->visualRect(crowd->crowdTable->model()->index(row, 0));
                QTest::mouseDClick(crowd->crowdTable->viewport(), Qt::LeftButton, {}, cell.center());
                return "crowd row " + std::to_string(row) + " double-clicked";
            }
            case 1:
                // A key press carries no position, so the row has to be made the current one
                // first. The same holds for the button in the next case.
                crowd->crowdTable->setCurrentCell(row, 0);
                QTest::keyClick(crowd->crowdTable, Qt::Key_Return);
                return "crowd row " + std::to_string(row) + " entered";
            default:
                crowd->crowdTable->setCurrentCell(row, 0);
                QTest::mouseClick(crowd->timelineButton, Qt::LeftButton);
                return "crowd row " + std::to_string(row) + " timeline button";
            }
        }
        case 15:
            // The Signals window, from the menu or from the History window.
            if (HistoryWindow* history = historyWindow(); history && history->isVisible() && rng() % 2) {
                QTest::mouseClick(history->signalsButton, Qt::LeftButton);
                return "signals from the history window";
            }
            action("Signals1")->trigger();
            return "signals window";
        case 16: {
            // The alert rules: rows added, changed and removed, then OK or Cancel.
            const auto edits = static_cast<unsigned>(rng() % 5);
            const bool ok = rng() % 3 != 0;
            // The answer is stored and called from within the trigger below, so edits and ok are
            // captured by value. Should a different dialog ask, the cast to a reference throws
            // std::bad_cast instead of carrying on with the wrong type.
            interaction.dialogAnswers.push_back([this, edits, ok](QDialog& d) {
                auto& alerts = dynamic_cast<AlertsDialog&>(d);
                for (unsigned i = 0; i < edits; ++i)
                    editAlertRule(alerts);
                if (ok)
                    alerts.accept();
                // A refused row leaves it open: the user gives up.
                if (alerts.result() != QDialog::Accepted)
                    alerts.reject();
                return alerts.result();
            });
            action("Alerts1")->trigger();
            // The name tells what the user meant to press. After a refused row it still says OK,
            // although the dialog ended with reject().
            return std::string("alert rules, ") + std::to_string(edits) + " edits, " + (ok ? "OK" : "Cancel");
        }
        default: {
            if (rng() % 4 == 0) {
                QTest::mouseClick(widget<QCheckBox>("originalPics"), Qt::LeftButton);
                return "show pictures";
            }
            QAction* level = pick(actions({"N301", "N501", "N751", "N1001"}));
            level->trigger();
            return "opacity " + level->objectName().toStdString();
        }
        }
    }

    // An empty table always gets a row. Otherwise a third of the edits add one, a quarter of the
    // rest, or one in six overall, remove one, and the remaining half change a row's choices and
    // number.
    void editAlertRule(AlertsDialog& d)
    {
        QTableWidget& table = *d.rulesTable;
        if (table.rowCount() == 0 || rng() % 3 == 0) {
            QTest::mouseClick(d.addButton, Qt::LeftButton);
            return;
        }
        const int row = static_cast<int>(rng() % static_cast<unsigned>(table.rowCount()));
        if (rng() % 4 == 0) {
            table.setCurrentCell(row, 0);
            QTest::mouseClick(d.removeButton, Qt::LeftButton);
            return;
        }
        // The columns before ColNumber may hold combo boxes as cell widgets; the cast yields null
        // for anything else, and such a column is passed over without a draw. A box found here
        // must have entries, since its count is the modulus.
        for (int column = 0; column < AlertsDialog::ColNumber; ++column)
            if (auto* box = qobject_cast<QComboBox*>(table.cellWidget(row, column)); box && rng() % 2)
                box->setCurrentIndex(static_cast<int>(rng() % static_cast<unsigned>(box->count())));
        // The number is a table item and not a widget, and it must exist, as item() returns null
        // for a cell never filled. Among the texts, 1e400 lies beyond the range of a double, and
        // "7 0" and "0x10" begin like numbers but do not continue as plain decimals.
        table.item(row, AlertsDialog::ColNumber)
            ->setText(pick(std::vector<QString>{"70", "1.0850", "-3", "", "abc", "1e400", " 42 ", "7 0", "0x10"}));
    }

    // The Timeline's Study: opened, its controls, a save answered or cancelled.
    std::string studyStep(TimelineWindow& timeline)
    {
        // The window is looked up as a child of its Timeline, so each Timeline has its own Study,
        // and the result is null until the first one is made.
        StudyWindow* study = timeline.findChild<StudyWindow*>();
        if (!study || !study->isVisible() || rng() % 4 == 0) {
            QTest::mouseClick(timeline.studyButton, Qt::LeftButton);
            return "study";
        }
        switch (rng() % 7) {
        case 0:
            study->signalChoice->setCurrentIndex(static_cast<int>(rng() % 5));
            return "study signal";
        case 4: {
            // Besides ordinary lists there is one that names the same length twice, as 1h and 60m,
            // one that is empty and one with an unknown unit.
            const QString horizons = pick(std::vector<QString>{"1h,4h,24h", "30m", "2h,1d", "1h,60m", "", "4x"});
            study->scanHorizons->setText(horizons);
            study->studyTabs->setCurrentIndex(1);
            QTest::mouseClick(study->scanButton, Qt::LeftButton);
            return "study scan \"" + horizons.toStdString() + "\"";
        }
        case 5: {
            // A row of the scan, or one past it.
            const int row = static_cast<int>(rng() % static_cast<unsigned>(study->scanTable->rowCount() + 1));
            // The signal is emitted directly because a row past the end has no cell to click.
            // Whatever is connected to it must cope with such an index.
            emit study->scanTable->cellDoubleClicked(row, 0);
            return "study scan row " + std::to_string(row);
        }
        case 1: {
            // Zero and huge lengths are among the texts. Read as days, 99999d is 8,639,913,600
            // seconds, more than a 32-bit integer can hold.
            const QString horizon = pick(std::vector<QString>{"1h", "4h", "24h", "30m", "2d", "4x", "", "0h", "99999d"});
            study->horizonChoice->setEditText(horizon);
            return "study horizon \"" + horizon.toStdString() + "\"";
        }
        case 2:
            study->bucketCount->setValue(static_cast<int>(rng() % 12));
            return "study buckets";
        case 3:
            QTest::mouseClick(study->includeHidden, Qt::LeftButton);
            return "study hidden";
        default: {
            // 0 names a file in the temporary folder, 1 a file in a subfolder that no step here
            // creates, so that writing can fail, and 2 cancels.
            const auto answer = rng() % 3;
            interaction.saveAnswers.push_back({{}, answer == 0   ? std::optional<QString>(dir.filePath("study"))
                                                   : answer == 1 ? std::optional<QString>(dir.filePath("none/study"))
                                                                 : std::nullopt});
            QTest::mouseClick(study->saveButton, Qt::LeftButton);
            return "study save";
        }
        }
    }

    // What must hold between any two actions; empty when all does.
    std::string broken()
    {
        TForm1& f = form1();
        // Each check box is paired with the chart slots it governs. The two plain drawings fill a
        // slot for buyers and one for sellers, while a difference fills a single slot.
        const std::vector<std::pair<QCheckBox*, std::vector<int>>> boxes = {
            {widget<QCheckBox>("drawTrades"), {kSlotTradeBuyers, kSlotTradeSellers}},
            {widget<QCheckBox>("drawOrders"), {kSlotOrderBuyers, kSlotOrderSellers}},
            {widget<QCheckBox>("differenceOrder"), {kSlotOrderDiff}},
            {widget<QCheckBox>("differenceTrades"), {kSlotTradeDiff}},
        };
        for (const auto& [box, series] : boxes)
            for (int slot : series) {
                const int points = widget<Chart1>("chart1")->pointCount(slot);
                // Ticked means exactly one full drawing of 358 points, and unticked means none. A
                // picture that was refused or cancelled may therefore not leave a ticked series
                // empty, cut short or drawn twice.
                if (box->isChecked() ? points != kOneDrawing : points != 0)
                    return box->objectName().toStdString() + (box->isChecked() ? " ticked" : " unticked") +
                           ", slot " + std::to_string(slot) + " holds " + std::to_string(points) + " points";
            }
        // This slot may hold one point or be empty; a second point would mean that an old one was
        // not removed.
        if (widget<Chart1>("chart1")->pointCount(kSlotPriceNow) > 1)
            return "slot 7 holds " + std::to_string(widget<Chart1>("chart1")->pointCount(kSlotPriceNow)) + " points";
        // The opacity items act as one choice, so the ticks are counted: none is as wrong as two.
        int ticked = 0;
        for (QAction* level : {action("N301"), action("N501"), action("N751"), action("N1001")})
            ticked += level->isChecked() ? 1 : 0;
        if (ticked != 1)
            return std::to_string(ticked) + " opacity items ticked";
        if (TimelineWindow* timeline = timelineWindow()) {
            // However many changes came, the last one is drawn once the worker is done.
            QElapsedTimer waited;
            waited.start();
            // The wait has to keep the event loop turning, since a result handed over from the
            // worker through the loop would not arrive during a plain sleep. The 20 seconds count
            // toward the seed's time bound, and the test after the loop tells a finish from a
            // timeout.
            while (timeline->drawing() && waited.elapsed() < 20'000)
                QTest::qWait(1);
            if (timeline->drawing())
                return "Timeline still drawing after 20 s";
            // The drawn request is compared with the controls only when there are snapshots, and a
            // bin setting of 0 is left out of the comparison. With the box at 10, a map drawn with
            // bins of 5 fails here.
            if (timeline->timeMap().snapshots > 0 &&
                (timeline->timeMap().request.series != static_cast<GridSeries>(timeline->seriesChoice->currentIndex()) ||
                 (timeline->binPips->value() != 0 && timeline->timeMap().request.binPips != timeline->binPips->value())))
                return "Timeline drawn for other controls than shown";
            // Only a count of 1 takes the singular ending; 0 snapshots ends in the plural just
            // like 2.
            if (!timeline->windowTitle().endsWith(
                    QString(" snapshot%1").arg(timeline->timeMap().snapshots == 1 ? "" : "s")))
                return "Timeline title \"" + timeline->windowTitle().toStdString() + "\"";
            if (timeline->map->data()->keySize() > kMaxTimeCells)
                return "Timeline of " + std::to_string(timeline->map->data()->keySize()) + " time cells";
            // Each box must agree with the visibility of its layer, and showStops governs two of
            // them. A layer added to the Timeline with a box of its own needs a line here to be
            // checked.
            const std::pair<const QCheckBox*, const QCPGraph*> layers[] = {
                {timeline->showStops, timeline->buyStopMarks},
                {timeline->showStops, timeline->sellStopMarks},
                {timeline->showLongShare, timeline->tradeShareLine},
                {timeline->showBuyOrderShare, timeline->orderShareLine},
                {timeline->showLosingLongShare, timeline->losingLongLine},
                {timeline->showLosingShortShare, timeline->losingShortLine},
                {timeline->showAlerts, timeline->alertMarks}};
            for (const auto& [box, drawn] : layers)
                if (box->isChecked() != drawn->visible())
                    return box->objectName().toStdString() + (box->isChecked() ? " ticked" : " unticked") + " but " +
                           drawn->name().toStdString() + (drawn->visible() ? " shown" : " hidden");
            // In Change mode the range must lie evenly around zero, so that equal rises and falls
            // stand equally far from the middle: -12 to 12 passes, -12 to 10 does not. The exact
            // comparison of doubles works when one end is set as the negative of the other.
            const QCPRange range = timeline->map->dataRange();
            if (timeline->timeMap().request.mode == GridMode::Change && timeline->map->data()->keySize() > 0 && range.lower != -range.upper)
                return "Timeline change from " + std::to_string(range.lower) + " to " + std::to_string(range.upper);
            if (const StudyWindow* study = timeline->findChild<StudyWindow*>()) {
                // A Study without a shown request must say why, so bad horizons and missing data
                // may not leave a blank window.
                if (!study->shownRequest() && study->studyMessage->text().isEmpty())
                    return "Study without figures and without a reason";
                // The table is compared with the result behind it, so rows left from an earlier
                // study with more buckets are noticed. The scan table is held to the same rule
                // next.
                if (study->bucketTable->rowCount() != static_cast<int>(study->result().buckets.size()))
                    return "Study table of " + std::to_string(study->bucketTable->rowCount()) + " rows for " +
                           std::to_string(study->result().buckets.size()) + " buckets";
                if (study->scanTable->rowCount() != static_cast<int>(study->scanLines().size()))
                    return "Scan table of " + std::to_string(study->scanTable->rowCount()) + " rows for " +
                           std::to_string(study->scanLines().size()) + " studies";
                if (!study->windowTitle().endsWith(QString(" sample%1").arg(study->result().n == 1 ? "" : "s")))
                    return "Study title \"" + study->windowTitle().toStdString() + "\"";
            }
        }
        if (const CrowdWindow* crowd = crowdWindow()) {
            if (crowd->rows().size() != 5 || crowd->crowdTable->rowCount() != 5)
                return "Crowd window of " + std::to_string(crowd->rows().size()) + " rows";
            for (int row = 0; row < 5; ++row)
                if (crowd->crowdTable->item(row, CrowdWindow::ColTime)->text().isEmpty())
                    return "Crowd row " + std::to_string(row) + " without a time";
        }
        // Figures may be on show only while the document has a reading, so they must go when the
        // reading goes.
        if (const SignalsWindow* figures = signalsWindow())
            if (figures->shown() && !document().reading())
                return "the Signals window shows figures of pictures not read";
        // The file is read after each step, not just after the rules dialog, and the result is
        // dropped: what counts is that loading does not throw. The loader must also accept the
        // state before any rules were saved.
        try {
            loadAlertRules(f.alertRulesFile);
        } catch (const std::exception& e) {
            return std::string("the alert rules saved do not read back: ") + e.what();
        }
        // The list is not emptied between steps, so it grows over the run. An empty text or traces
        // of a raw exception, such as std::, mean that a failure reached the user untranslated.
        for (const QString& e : interaction.errors)
            if (e.isEmpty() || e.contains("std::") || e.contains("bad_alloc"))
                return "error box \"" + e.toStdString() + "\"";
        return {};
    }

    // 2 * 179 = 358 points. broken() compares for equality, so a change in the number of measured
    // columns has to be made here too.
    static constexpr int kOneDrawing = 2 * 179;  // one point per measured column on both sides

    // Holds the written pictures, the exports and the saved files, and removes them when the
    // fixture is destroyed.
    QTemporaryDir dir;
    WorkingFolder work;
    std::map<std::string, std::string> served;
    // Atomic because the server may run its handler on several threads at once.
    std::atomic<unsigned> requests{0};
    // Declared after served and requests, which its handler uses. Members are destroyed in reverse
    // order, so the server goes first and the data it refers to outlives it.
    test::LoopbackServer server;
    std::vector<std::optional<QString>> pictures;
    // The standard fixes the sequence of mt19937, and the draws take it with a plain modulus. The
    // library distributions may differ between implementations, so they would make a seed mean
    // different things on different platforms.
    std::mt19937 rng;
};

TEST_P(Storm, InvariantsHoldAfterEveryAction)
{
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> lastSteps;
    int done = 0;
    // The clock is looked at between steps only, so a slow step or a long wait in broken() can run
    // past the bound. SetUp is not counted, as the clock starts in the test body.
    for (; done < kSteps && std::chrono::steady_clock::now() - started < kTimeBound; ++done) {
        std::string what;
        try {
            // The name is assigned only when step() returns. An exception thrown out of step()
            // itself is therefore reported with empty parentheses, and the earlier step numbers
            // have to guide the search.
            what = step();
            // Lets events queued by the action be handled inside the try block, so that an
            // exception from them is caught here and the invariants are checked on a settled
            // window.
            QCoreApplication::processEvents();
        } catch (const std::exception& e) {
            FAIL() << "step " << done << " (" << what << "): an exception left the event loop: " << e.what();
        } catch (...) {
            FAIL() << "step " << done << " (" << what << "): an exception left the event loop";
        }
        // Whatever a command did not ask for stays unasked.
        interaction.openAnswers.clear();
        interaction.saveAnswers.clear();
        interaction.progressAnswers.clear();
        lastSteps.push_back(what);
        // Keeps the last eight names, the current step included, as the way into a broken state
        // often leads over several actions.
        if (lastSteps.size() > 8)
            lastSteps.erase(lastSteps.begin());
        const std::string problem = broken();
        if (!problem.empty()) {
            std::string trail;
            for (const std::string& s : lastSteps)
                trail += "\n  " + s;
            FAIL() << "after step " << done << ": " << problem << "; the last steps:" << trail << "\nlast error box: "
                   << (interaction.errors.empty() ? std::string("none") : interaction.errors.back().toStdString());
        }
    }
    // Goes into the test report, where it shows how far a slow machine came before the time bound.
    RecordProperty("steps", done);
    // Without this a run that managed no step at all would pass without having checked anything.
    EXPECT_GT(done, 0);
}

// Each seed is a test of its own with a fresh fixture. The default names count from 0, so the test
// ending in /0 runs seed 1 and the one ending in /4 runs seed 5.
INSTANTIATE_TEST_SUITE_P(Seeds, Storm, ::testing::Values(1u, 2u, 3u, 4u, 5u));

} // namespace
} // namespace pelmora::testing
