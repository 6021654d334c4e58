// SPDX-License-Identifier: GPL-3.0-or-later
// Takes the picture of the Timeline window for the documentation:
//   xvfb-run -s "-screen 0 1280x800x24" pelmora-timeline-shot HISTORY PAIR OUT.png
// The window shows the last 7 days before the newest snapshot of the pair.
#include "app/history/history_controller.h"
#include "app/timeline/timeline_window.h"
#include "history/store/history_store.h"
#include "base/pairs.h"
#include "app/shell/guard.h"
#include "app/shell/interaction.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <qcustomplot.h>

#include <cstdio>
#include <exception>

namespace {

// Stands in for the user, so an unattended run never waits on a dialog: each question is answered
// with a refusal, and an error goes to stderr and sets a flag that main reads before it saves the
// picture.
class PrintedErrors final : public pelmora::Interaction {
public:
    bool askOpenFile(pelmora::FileDialogState&) override { return false; }
    bool askSaveFile(pelmora::FileDialogState&) override { return false; }
    void showError(const QString& text) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        failed = true;
    }
    bool openUrl(const QUrl&) override { return false; }
    bool failed = false;
};

} // namespace

int main(int argc, char** argv)
{
    // Built before the arguments are counted because QApplication removes the options Qt itself
    // knows, such as -platform, from argc and argv.
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: pelmora-timeline-shot HISTORY PAIR OUT.png\n", stderr);
        return 2;
    }
    using namespace pelmora;
    const PairInfo* pair = findPairByName(argv[2]);
    if (!pair) {
        std::fprintf(stderr, "unknown pair '%s'\n", argv[2]);
        return 2;
    }
    try {
        std::int64_t newest = 0;
        HistoryStore(argv[1], HistoryStore::Access::Read).forEachTaken(
            PairFilter::only(pair->kind), [&](const SnapshotRow& row, const ProfileSet&) {
                // Each row overwrites the last, so this ends as the newest time only if rows
                // arrive oldest first. With no rows it stays 0.
                newest = row.takenAt;
                return true;
            });
        // Declared before the guard and the window that are given it, so it is destroyed after
        // them.
        PrintedErrors errors;
        Guard guard(errors);
        TimelineSettings settings;
        // One minute past the newest snapshot, so the picture depends on the history and not on
        // the day it is taken.
        settings.clock = [newest] { return QDateTime::fromSecsSinceEpoch(newest + 60); };
        HistoryController history(argv[1]);
        TimelineWindow window(guard, errors, FormatSettings{}, settings, history);
        window.resize(1100, 680);
        window.move(0, 0);
        window.showPair(pair->kind);
        if (!QTest::qWaitForWindowExposed(&window))
            return 1;
        // The pointer over the map, as a user reading a value sees it.
        const QRect map = window.mapRect->rect();
        // Multiplying first matters in whole numbers: a width of 900 gives 900 * 2 / 3 = 600,
        // while 2 / 3 alone would be 0.
        const QPoint at = map.topLeft() + QPoint(map.width() * 2 / 3, map.height() * 2 / 5);
        QTest::mouseMove(window.timelinePlot, at);
        QMouseEvent move(QEvent::MouseMove, at, window.timelinePlot->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // Delivered directly and at once, with no button down, so the plot sees a hover and not a
        // drag.
        QApplication::sendEvent(window.timelinePlot, &move);
        // Keeps the event loop running so that pending repaints reach the display before it is
        // grabbed.
        QTest::qWait(300);
        // What the display shows where the window is.
        const QPixmap shot = window.screen()->grabWindow(window.winId());
        // A reported error stops the save, so a window showing a failure does not become the
        // picture.
        if (errors.failed || !shot.save(argv[3], "PNG")) {
            std::fprintf(stderr, "no picture written\n");
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
