// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Timeline window: the stored snapshots of one pair drawn at once, time
// across and price up, with the current price over the map and the buyers'
// shares under it. Not modal; it follows the history while it is open.
#include "history_store.h"
#include "interaction.h"
#include "numbers.h"
#include "timeline_grid.h"

#include <QDateTime>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QMouseEvent;
class QPushButton;
class QSpinBox;
class QTimer;
class QCustomPlot;
class QCPAxisRect;
class QCPColorMap;
class QCPColorScale;
class QCPGraph;
class QCPItemStraightLine;

namespace pelmora {

class Guard;

// Which grid column each time cell of the map shows. A column reaches to the
// next snapshot but no further than one and a half recording intervals, the
// newest one interval: a gap in the recording stays blank.
struct TimeCells {
    double begin = 0;  // seconds since 1970, start of cell 0
    double step = 0;   // seconds a cell
    std::vector<int> column;  // per cell; -1: no snapshot there

    // The cell under a time, or -1 outside the cells.
    int cellAt(double seconds) const;
};

// About a wide screen's width: more cells than pixels show nothing more.
inline constexpr int kMaxTimeCells = 2000;

TimeCells layOutTime(const TimelineGrid& grid, double intervalSeconds, int maxCells = kMaxTimeCells);

struct TimelineSettings {
    std::chrono::milliseconds recordInterval{20 * 60'000};
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
};

class TimelineWindow : public QWidget {
    Q_OBJECT
public:
    enum Period { Last24Hours, Last7Days, Last30Days, AllTime, FromTo };

    TimelineWindow(Guard& guard, Interaction& interaction, const FormatSettings& format,
                   const TimelineSettings& settings, QWidget* parent = nullptr);
    ~TimelineWindow() override;

    // Shows the pair from the history file; read again on every rebuild.
    void showPair(const std::string& historyPath, std::int16_t pairKind);
    std::int16_t pairKind() const { return pairKind_; }

    // Reads the grid of the controls' choice and draws it. A history that
    // cannot be read leaves the map empty and the message says why.
    void rebuild();
    // Rebuilds when another program or window has changed the history since
    // the last look; the poll timer calls it.
    void checkForNewSnapshots();

    const TimelineGrid& grid() const { return grid_; }
    const TimeCells& timeCells() const { return cells_; }
    // The snapshot whose column is drawn at that time; 0 for none.
    std::int64_t snapshotAt(double seconds) const;

    void SaveClick();

    QComboBox* periodChoice;
    QDateTimeEdit* fromTime;
    QDateTimeEdit* toTime;
    QComboBox* seriesChoice;
    QComboBox* modeChoice;
    QSpinBox* binPips;
    QPushButton* saveButton;
    QLabel* readout;
    QLabel* timelineMessage;
    QCustomPlot* timelinePlot;
    QCPAxisRect* mapRect;
    QCPAxisRect* shareRect;
    QCPColorMap* map;
    QCPColorScale* colourScale;
    QCPGraph* priceLine;
    QCPGraph* orderShareLine;
    QCPGraph* tradeShareLine;
    QTimer* pollTimer;

    // Loads a snapshot on the main chart; an error it raises is the click's error.
    std::function<void(std::int64_t)> loadSnapshot;
    FileDialogState savePictureDialog;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    GridRequest request() const;
    void draw();
    void hover(QMouseEvent* event);
    void release(QMouseEvent* event);
    void showCursor(double key, double price, bool onMap);

    Guard& guard_;
    Interaction& interaction_;
    FormatSettings format_;
    TimelineSettings settings_;
    std::string path_;
    std::int16_t pairKind_ = 1;
    TimelineGrid grid_;
    TimeCells cells_;
    std::unique_ptr<HistoryStore> watch_;
    std::int64_t seenVersion_ = -1;
    QPoint pressedAt_;
    QCPItemStraightLine* cursorTime_ = nullptr;
    QCPItemStraightLine* cursorPrice_ = nullptr;
};

} // namespace pelmora
