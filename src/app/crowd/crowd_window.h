// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// All five pairs at a glance: a row a pair with the figures of its newest
// snapshot, as `pelmora-history crowd` prints them, and a line of its long
// share over the week. A row opens that pair's Timeline. A view on the
// history's owner: it follows each store while it is shown. Not modal.
#include "base/numbers.h"
#include "history/analysis/crowd.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace pelmora {

class Guard;
class HistoryController;

class CrowdWindow : public QWidget {
    Q_OBJECT
public:
    enum Column {
        ColPair,
        ColTime,
        ColPrice,
        ColLongShare,
        ColBuyOrderShare,
        ColLosingLongs,
        ColLosingShorts,
        ColChange24h,
        ColChange7d,
        ColBuyStops,
        ColSellStops,
        ColAlert,
        ColWeek,
        ColumnCount
    };

    CrowdWindow(Guard& guard, const FormatSettings& format, HistoryController& history, QWidget* parent = nullptr);

    // Reads the five pairs again. Never raises: a history that cannot be
    // read leaves the figures empty and the caption says why.
    void refresh();

    // What the table shows, a row a pair in the table's order.
    const std::vector<CrowdRow>& rows() const { return rows_; }
    // How often it has read the history, for tests.
    int refreshes() const { return refreshes_; }

    QLabel* caption;
    QTableWidget* crowdTable;
    QPushButton* timelineButton;

    // Opens the Timeline of a pair.
    std::function<void(std::int16_t)> openTimeline;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill();
    void fitToTable();
    // The table's height with every row, its header and its frame in view.
    int heightOfAllRows() const;
    void openRow(int row);

    Guard& guard_;
    FormatSettings format_;
    HistoryController& history_;
    std::vector<CrowdRow> rows_;
    std::vector<bool> unread_;  // a row whose figures failed, told in the caption
    int refreshes_ = 0;
    bool fitted_ = false;
    bool columnsFitted_ = false;
};

} // namespace pelmora
