// SPDX-License-Identifier: GPL-3.0-or-later
// The zoom bar as a keyboard user reaches it, and where the windows open.
#include "app_fixture.h"

#include "app/crowd/crowd_window.h"
#include "app/dialogs/alerts_dialog.h"
#include "app/history/history_window.h"
#include "app/signals/signals_window.h"
#include "app/study/study_plot_view.h"
#include "app/study/study_window.h"
#include "app/timeline/timeline_window.h"
#include "app/shell/placement.h"
#include "app/shell/label.h"
#include "app/shell/window_manager.h"
#include "history/store/history_store.h"
#include "history_samples.h"

#include <QCheckBox>
#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QWindow>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>

namespace pelmora::testing {
namespace {

class WindowKeys : public AppFixture {};

// Keys go to the window, which hands them to the widget with the focus, as
// a user's keyboard does.
TEST_F(WindowKeys, ZoomBarTakesTheFocusByClickAndTabAndMovesByKeys)
{
    showMain();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form1()));
    QScrollBar* zoom = widget<QScrollBar>("zoomChart");
    QWindow* window = form1().windowHandle();

    // Tab from the box before it in the window.
    widget<QCheckBox>("originalPics")->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 10 && QApplication::focusWidget() != zoom; ++i)
        QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), zoom) << "Tab never reaches the zoom bar";
    // The bar shows that it has the keys.
    const QImage focused = zoom->grab().toImage();
    widget<QCheckBox>("originalPics")->setFocus(Qt::TabFocusReason);
    EXPECT_NE(zoom->grab().toImage(), focused) << "no focus mark";
    zoom->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(zoom->grab().toImage(), focused);
    const int atTab = zoom->value();
    QTest::keyClick(window, Qt::Key_PageDown);
    EXPECT_EQ(zoom->value(), atTab + zoom->pageStep());
    EXPECT_EQ(zoom->pageStep(), 90);
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(zoom->value(), atTab + 91);
    QTest::keyClick(window, Qt::Key_Up);
    QTest::keyClick(window, Qt::Key_PageUp);
    EXPECT_EQ(zoom->value(), atTab);
    EXPECT_TRUE(widget<Label>("zoomInfo")->text().endsWith(QString("%1").arg(atTab, 3)));

    // A click elsewhere, then a click on the bar.
    widget<QCheckBox>("originalPics")->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(zoom, Qt::LeftButton, {}, QPoint(zoom->width() / 2, zoom->height() / 2));
    EXPECT_EQ(QApplication::focusWidget(), zoom);
    const int atClick = zoom->value();
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(zoom->value(), atClick + 1);
}

TEST(Placement, WhollyOnTheScreenWhereItFitsTitleBarOnItWhereNot)
{
    const QRect screen(0, 0, 800, 500);
    // Fits: centred.
    EXPECT_EQ(PlaceOnScreen(screen, QSize(400, 300)), QPoint(200, 100));
    // Too tall: the top on the screen's top, never above it.
    EXPECT_EQ(PlaceOnScreen(screen, QSize(380, 560)), QPoint(210, 0));
    // Too wide and too tall: the top-left corner.
    EXPECT_EQ(PlaceOnScreen(QRect(100, 30, 300, 200), QSize(400, 300)), QPoint(100, 30));
    // Kept where it stands when it lies on the screen, moved in when it does not.
    EXPECT_EQ(PlaceOnScreen(screen, QSize(200, 100), QPoint(50, 60)), QPoint(50, 60));
    EXPECT_EQ(PlaceOnScreen(screen, QSize(200, 100), QPoint(700, -40)), QPoint(600, 0));
}

// The screen this runner is given (QT_QPA_PLATFORM and QT_SCALE_FACTOR by
// CMake): both windows open with their title bars on it, and wholly on it
// where it is large enough.
class ScreenPlacement : public AppFixture {};

// Where the frame is: the X server's word under a window manager (Qt's own
// can lag behind it, or miss a reparenting under load), else Qt's.
QRect FrameOf(QWidget* window)
{
    return WindowManagerFrame(window).value_or(window->frameGeometry());
}

TEST_F(ScreenPlacement, BothWindowsOpenOnTheScreen)
{
    const QSize designed1 = form1().sizeHint();
    const QSize designed2 = form2().size();
    showMain();
    form1().SetChecked(widget<QCheckBox>("originalPics"), true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form2()));
    // Under a window manager the frame comes a moment after the window, and
    // the window is placed again by it.
    for (QWidget* window : {static_cast<QWidget*>(&form1()), static_cast<QWidget*>(&form2())}) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return FrameOf(window).size() != window->size(); }, 10000))
            << window->objectName().toStdString() << " was never framed";
    }
    // The second placement is the window manager's to carry out: give it
    // time on a loaded machine.
    const auto onScreen = [](QWidget* window) {
        const QRect available = window->screen()->availableGeometry();
        const QRect frame = FrameOf(window);
        return frame.top() >= available.top() && frame.left() >= available.left()
               && (frame.width() > available.width() || frame.right() <= available.right())
               && (frame.height() > available.height() || frame.bottom() <= available.bottom());
    };
    // The checks below say what is wrong if it never gets there.
    (void)QTest::qWaitFor([&] { return onScreen(&form1()) && onScreen(&form2()); }, 10000);
    // The main window's size stays as designed at every scale, and so does
    // the pictures window's where the screen has room for it; where it has
    // not, it fits the screen and its pictures scroll. At a fractional scale
    // Qt works the window's size out of its native pixels anew where it
    // lies, which rounds to a pixel either way.
    const qreal ratio = form1().devicePixelRatioF();
    const int slack = ratio == std::floor(ratio) ? 0 : 1;
    const QSize room2 = form2().screen()->availableGeometry().size() - (FrameOf(&form2()).size() - form2().size());
    const bool fits2 = designed2.width() <= room2.width() && designed2.height() <= room2.height();
    const auto sameSize = [slack](QWidget* window, QSize designed) {
        EXPECT_LE(std::abs(window->width() - designed.width()), slack) << window->objectName().toStdString();
        EXPECT_LE(std::abs(window->height() - designed.height()), slack) << window->objectName().toStdString();
    };
    sameSize(&form1(), designed1);
    auto* scroller = form2().findChild<QScrollArea*>("picturesScroller");
    ASSERT_NE(scroller, nullptr);
    if (fits2) {
        sameSize(&form2(), designed2);
    } else {
        EXPECT_TRUE(form2().height() < designed2.height() ? scroller->verticalScrollBar()->isVisible()
                                                          : scroller->horizontalScrollBar()->isVisible());
    }
    // The boxes keep their places in the designed area, whichever part is in view.
    EXPECT_EQ(scroller->widget()->size(), designed2);
    EXPECT_EQ(pictureBox("Trades")->geometry(), QRect(0, 0, 529, 256));
    EXPECT_EQ(pictureBox("Orders")->geometry(), QRect(0, 256, 529, 256));
    RecordProperty("Form2 fits", fits2 ? "yes" : "no");
    for (QWidget* window : {static_cast<QWidget*>(&form1()), static_cast<QWidget*>(&form2())}) {
        SCOPED_TRACE(window->objectName().toStdString());
        const QRect available = window->screen()->availableGeometry();
        const QRect frame = FrameOf(window);
        RecordProperty(window->objectName().toStdString(),
                       QString("%1,%2 %3x%4 on %5x%6")
                           .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                           .arg(available.width()).arg(available.height()).toStdString());
        EXPECT_GE(frame.top(), available.top());
        EXPECT_GE(frame.left(), available.left());
        // The pictures window fits at every scale; the main window keeps its size.
        if (window == &form2() || frame.width() <= available.width()) {
            EXPECT_LE(frame.right(), available.right());
        }
        if (window == &form2() || frame.height() <= available.height()) {
            EXPECT_LE(frame.bottom(), available.bottom());
        }
    }
}

// A window laid out rather than designed opens no larger than the screen
// where its layout allows, and with its title bar on it.
TEST_F(ScreenPlacement, TheTimelineFitsTheScreen)
{
    showMain();
    trigger(action("FromHistory1"));
    historyWindow()->openTimeline(1);
    auto* timeline = historyWindow()->findChild<TimelineWindow*>();
    ASSERT_NE(timeline, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(timeline));
    (void)QTest::qWaitFor([&] { return FrameOf(timeline).size() != timeline->size(); }, 10000);
    const QRect available = timeline->screen()->availableGeometry();
    const QSize least = timeline->minimumSizeHint();
    EXPECT_TRUE(timeline->width() <= available.width() || timeline->width() == least.width())
        << timeline->width() << " on " << available.width();
    EXPECT_TRUE(timeline->height() < available.height() || timeline->height() == least.height())
        << timeline->height() << " on " << available.height();
    (void)QTest::qWaitFor([&] { return FrameOf(timeline).top() >= available.top(); }, 10000);
    const QRect frame = FrameOf(timeline);
    EXPECT_GE(frame.top(), available.top());
    EXPECT_GE(frame.left(), available.left());
}

// The Crowd window takes its whole table where the screen has room; where it
// has not, it fits the screen and the table scrolls.
TEST_F(ScreenPlacement, TheCrowdFitsTheScreenAndItsTableScrolls)
{
    showMain();
    trigger(action("Crowd1"));
    CrowdWindow* crowd = crowdWindow();
    ASSERT_NE(crowd, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(crowd));
    (void)QTest::qWaitFor([&] { return FrameOf(crowd).size() != crowd->size(); }, 10000);
    QCoreApplication::processEvents();
    const QRect available = crowd->screen()->availableGeometry();
    EXPECT_LE(crowd->width(), available.width());
    EXPECT_LE(crowd->height(), available.height());
    const QTableWidget& table = *crowd->crowdTable;
    int columns = 0;
    for (int c = 0; c < table.columnCount(); ++c)
        columns += table.columnWidth(c);
    // Every row in view, and every column or a scroll bar to reach it (the
    // view shows its bar once it has laid itself out at the new width).
    EXPECT_GE(table.viewport()->height(), table.rowViewportPosition(4) + table.rowHeight(4));
    if (table.viewport()->width() < columns) {
        (void)QTest::qWaitFor([&] { return table.horizontalScrollBar()->isVisible(); }, 5000);
        EXPECT_TRUE(table.horizontalScrollBar()->isVisible());
    }
    (void)QTest::qWaitFor([&] { return FrameOf(crowd).top() >= available.top(); }, 10000);
    EXPECT_GE(FrameOf(crowd).top(), available.top());
    EXPECT_GE(FrameOf(crowd).left(), available.left());
}

// How many rows of a table are in view, whole.
int RowsInView(const QTableView& table)
{
    return table.viewport()->height() / table.verticalHeader()->defaultSectionSize();
}

// A laid-out window as the user opens it, and what of it must keep its room
// however small the screen.
struct LaidOutWindow {
    const char* name;
    // Opens the window and runs `look` on it while it is shown (the Alerts
    // dialog is shown only while it runs).
    std::function<void(ScreenPlacement&, const std::function<void(QWidget&)>& look)> open;
    std::function<void(QWidget&)> keeps;
};

void PrintTo(const LaidOutWindow& window, std::ostream* out)
{
    *out << window.name;
}

class LaidOutWindows : public ScreenPlacement, public ::testing::WithParamInterface<LaidOutWindow> {
protected:
    void SetUp() override
    {
        ScreenPlacement::SetUp();
        HistoryStore store(historyPath(), HistoryStore::Access::Write);
        test::storeCrowdedLongHistory(store, kT0, 240);
        form1().localClock = [] { return QDateTime::fromSecsSinceEpoch(kT0 + 4 * 86'400); };
    }

public:
    static constexpr std::int64_t kT0 = 1'260'785'133;  // 14 December 2009 10:05:33 UTC

    using ScreenPlacement::action;
    using ScreenPlacement::form1;
    using ScreenPlacement::interaction;
    using ScreenPlacement::trigger;
    using ScreenPlacement::historyWindow;
    using ScreenPlacement::timelineWindow;
    using ScreenPlacement::signalsWindow;
    using ScreenPlacement::crowdWindow;
};

// A window of its own, opened by the main window's opener.
template <class Window>
auto Opened(std::function<void(LaidOutWindows&)> opener)
{
    return [opener](ScreenPlacement& base, const std::function<void(QWidget&)>& look) {
        auto& f = static_cast<LaidOutWindows&>(base);
        opener(f);
        Window* window = f.form1().findChild<Window*>();
        ASSERT_NE(window, nullptr);
        look(*window);
    };
}

const LaidOutWindow kLaidOutWindows[] = {
    {"History",
     Opened<HistoryWindow>([](LaidOutWindows& f) { f.trigger(f.action("FromHistory1")); }),
     [](QWidget& w) {
         auto& history = static_cast<HistoryWindow&>(w);
         EXPECT_GE(RowsInView(*history.snapshotList), HistoryWindow::kLeastListRows);
         // The recorded pairs take what their rows need, no more; the list
         // takes the rest.
         const QTableWidget& recorded = *history.recordingResults;
         int rows = recorded.horizontalHeader()->height() + 2 * recorded.frameWidth();
         for (int r = 0; r < recorded.rowCount(); ++r)
             rows += recorded.rowHeight(r);
         EXPECT_LE(recorded.height(), rows);
         if (recorded.height() < rows) {
             EXPECT_TRUE(recorded.verticalScrollBar()->isVisible());
         }
         // Made taller, the table takes back what its rows need, no more,
         // and the list takes the rest; made as short as it goes, the list
         // keeps its least rows.
         const int list = history.snapshotList->height();
         const int table = recorded.height();
         history.resize(history.width(), history.height() + 100);
         QCoreApplication::processEvents();
         EXPECT_EQ(recorded.height(), std::min(rows, table + 100));
         EXPECT_EQ(history.snapshotList->height(), list + 100 - (recorded.height() - table));
         history.resize(history.width(), history.minimumSizeHint().height());
         QCoreApplication::processEvents();
         EXPECT_EQ(RowsInView(*history.snapshotList), HistoryWindow::kLeastListRows);
     }},
    {"Timeline",
     Opened<TimelineWindow>([](LaidOutWindows& f) { f.form1().ShowTimeline(1, "all"); }),
     [](QWidget& w) {
         auto& timeline = static_cast<TimelineWindow&>(w);
         EXPECT_GE(timeline.timelinePlot->height(), 200);
         EXPECT_GE(timeline.readout->width(), timeline.readout->minimumWidth());
     }},
    {"Study",
     [](ScreenPlacement& base, const std::function<void(QWidget&)>& look) {
         auto& f = static_cast<LaidOutWindows&>(base);
         f.form1().ShowTimeline(1, "all");
         QTest::mouseClick(f.timelineWindow()->studyButton, Qt::LeftButton);
         auto* study = f.timelineWindow()->findChild<StudyWindow*>();
         ASSERT_NE(study, nullptr);
         look(*study);
     },
     [](QWidget& w) {
         auto& study = static_cast<StudyWindow&>(w);
         EXPECT_GE(RowsInView(*study.bucketTable), 5);
         EXPECT_GE(study.studyPlot->height(), 120);
     }},
    {"Signals",
     Opened<SignalsWindow>([](LaidOutWindows& f) { f.trigger(f.action("Signals1")); }),
     [](QWidget& w) {
         const QTableWidget& table = *static_cast<SignalsWindow&>(w).table;
         EXPECT_GE(RowsInView(table), table.rowCount());
     }},
    {"Alerts",
     [](ScreenPlacement& base, const std::function<void(QWidget&)>& look) {
         auto& f = static_cast<LaidOutWindows&>(base);
         f.interaction.dialogAnswers.push_back([look](QDialog& d) {
             d.show();
             look(d);
             return int(QDialog::Rejected);
         });
         f.trigger(f.action("Alerts1"));
     },
     [](QWidget& w) {
         auto& alerts = static_cast<AlertsDialog&>(w);
         EXPECT_GE(RowsInView(*alerts.rulesTable), 4);
     }},
    {"Crowd",
     Opened<CrowdWindow>([](LaidOutWindows& f) { f.trigger(f.action("Crowd1")); }),
     [](QWidget& w) {
         const QTableWidget& table = *static_cast<CrowdWindow&>(w).crowdTable;
         EXPECT_GE(table.viewport()->height(), table.rowViewportPosition(4) + table.rowHeight(4));
     }},
};

// On this runner's screen and scale (given by CMake) each window lies wholly
// on the screen's free area, laid out to it: what must keep room keeps it.
TEST_P(LaidOutWindows, FitTheScreen)
{
#ifdef _WIN32
    // Under Wine the offscreen screens lack the fonts the layouts are made
    // for (no Arial, no Liberation): the stand-in is wider and taller, so
    // what this measures is Wine's font, not the layout.
    GTEST_SKIP() << "the layouts' fit is measured with the fonts they are made for, not under Wine";
#endif
    showMain();
    GetParam().open(*this, [&](QWidget& window) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        (void)QTest::qWaitFor([&] { return FrameOf(&window).size() != window.size(); }, 10000);
        const QRect available = window.screen()->availableGeometry();
        (void)QTest::qWaitFor([&] { return available.contains(FrameOf(&window)); }, 10000);
        QCoreApplication::processEvents();
        const QRect frame = FrameOf(&window);
        RecordProperty(GetParam().name, QString("%1,%2 %3x%4 on %5x%6")
                                            .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                                            .arg(available.width()).arg(available.height()).toStdString());
        EXPECT_TRUE(available.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " on "
            << available.width() << "x" << available.height();
        // Nothing is cut by the window's edges (what scrolls inside a view
        // is the view's).
        for (const QWidget* child : window.findChildren<QWidget*>()) {
            bool scrolled = false;
            for (const QWidget* up = child->parentWidget(); up && up != &window; up = up->parentWidget())
                scrolled = scrolled || qobject_cast<const QAbstractScrollArea*>(up);
            if (!child->isVisible() || child->isWindow() || scrolled)
                continue;
            const QRect at(child->mapTo(&window, QPoint(0, 0)), child->size());
            EXPECT_TRUE(window.rect().contains(at)) << child->objectName().toStdString() << " "
                                                    << child->metaObject()->className();
        }
        GetParam().keeps(window);
    });
}

INSTANTIATE_TEST_SUITE_P(, LaidOutWindows, ::testing::ValuesIn(kLaidOutWindows),
                         [](const auto& each) { return std::string(each.param.name); });

} // namespace
} // namespace pelmora::testing
