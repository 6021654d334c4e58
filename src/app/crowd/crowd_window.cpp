// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/crowd/crowd_window.h"

#include "app/crowd/sparkline.h"
#include "app/history/history_controller.h"
#include "app/shell/guard.h"
#include "app/shell/qt_base.h"
#include "app/shell/placement.h"
#include "base/dates.h"
#include "base/pairs.h"
#include "base/platform.h"
#include "history/alerts/alert_rules.h"
#include "history/analysis/study.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

namespace pelmora {

namespace {

struct ColumnText {
    const char* title;
    const char* meaning;
};

// The bin width goes into the two stop columns' titles.
constexpr ColumnText kColumns[CrowdWindow::ColumnCount] = {
    {"Pair", ""},
    {"Time", "when the newest snapshot of the pair was taken"},
    {"Price", "the price of the newest snapshot"},
    {"Long share", "trade bars of buyers, of all trade bars"},
    {"Buy orders", "order bars of buyers, of all order bars"},
    {"Losing longs", "longs entered above the price, of all longs"},
    {"Losing shorts", "shorts entered below the price, of all shorts"},
    {"24 h", "the change of the long share since the snapshot a day before, in points"},
    {"7 days", "the change of the long share since the snapshot a week before, in points"},
    {"Buy stops", "the heaviest bin of buy orders above the price: its price and its bars' length in pixels"},
    {"Sell stops", "the heaviest bin of sell orders below the price: its price and its bars' length in pixels"},
    {"Newest alert", "the newest alert of the pair that fired, with its value and the time of its snapshot"},
    {"Last 7 days", "the long share over the 7 days to the newest snapshot"},
};

} // namespace

CrowdWindow::CrowdWindow(Guard& guard, const FormatSettings& format, HistoryController& history, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , guard_(guard)
    , format_(format)
    , history_(history)
{
    setObjectName("CrowdWindow");
    setWindowTitle("Crowd");
    // Only the main window keeps the program alive.
    setAttribute(Qt::WA_QuitOnClose, false);
    caption = new QLabel(this);
    caption->setObjectName("crowdCaption");
    caption->setWordWrap(true);
    crowdTable = new QTableWidget(static_cast<int>(pairTable().size()), ColumnCount, this);
    crowdTable->setObjectName("crowdTable");
    crowdTable->verticalHeader()->hide();
    crowdTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    crowdTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    crowdTable->setSelectionMode(QAbstractItemView::SingleSelection);
    crowdTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    crowdTable->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < ColumnCount; ++c) {
        auto* head = new QTableWidgetItem(kColumns[c].title);
        head->setToolTip(kColumns[c].meaning);
        crowdTable->setHorizontalHeaderItem(c, head);
    }
    for (int r = 0; r < crowdTable->rowCount(); ++r) {
        for (int c = 0; c < ColWeek; ++c)
            crowdTable->setItem(r, c, new QTableWidgetItem);
        crowdTable->item(r, ColPair)->setText(qs(pairTable()[static_cast<std::size_t>(r)].text));
        auto* line = new Sparkline(crowdTable);
        line->setObjectName("crowdWeek" + QString::number(r + 1));
        crowdTable->setCellWidget(r, ColWeek, line);
    }
    crowdTable->setCurrentCell(0, 0);
    crowdTable->setColumnWidth(ColWeek, crowdTable->cellWidget(0, ColWeek)->sizeHint().width());

    timelineButton = new QPushButton("&Timeline\u2026", this);
    timelineButton->setObjectName("crowdTimelineButton");
    timelineButton->setToolTip("The Timeline of the pair of the selected row; a double click on a row opens it too.");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(timelineButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(crowdTable, 1);
    layout->addLayout(buttons);

    // Double click and Enter both activate a row.
    connect(crowdTable, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { guard_.run([this, index] { openRow(index.row()); }); });
    connect(timelineButton, &QPushButton::clicked, this,
            [this] { guard_.run([this] { openRow(crowdTable->currentRow()); }); });
    // Whoever stored: the window follows while it is shown; Crowd... reads it again as it shows it.
    connect(&history_, &HistoryController::snapshotsChanged, this, [this] { if (isVisible()) refresh(); });
}

void CrowdWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!fitted_) {
        fitted_ = true;
        // Once laid out, when the header's and the scroll bars' room is known.
        QTimer::singleShot(0, this, [this] { fitToTable(); });
    }
    FitOnScreen(this);
}

void CrowdWindow::fitToTable()
{
    // The whole table where the screen has room; else as much as fits, and
    // it scrolls. The width first: the caption's lines and the horizontal
    // scroll bar follow it.
    const int frame = 2 * crowdTable->frameWidth();
    int columns = 0;
    for (int c = 0; c < ColumnCount; ++c)
        columns += crowdTable->columnWidth(c);
    resize(width() - crowdTable->width() + columns + frame, height());
    FitOnScreen(this);
    layout()->activate();
    const int scrollBar = crowdTable->width() - frame < columns ? crowdTable->horizontalScrollBar()->sizeHint().height() : 0;
    resize(width(), height() - crowdTable->height() + heightOfAllRows() + scrollBar);
    FitOnScreen(this);
}

int CrowdWindow::heightOfAllRows() const
{
    int rows = 0;
    for (int r = 0; r < crowdTable->rowCount(); ++r)
        rows += crowdTable->rowHeight(r);
    const QHeaderView& header = *crowdTable->horizontalHeader();
    return rows + std::max(header.height(), header.sizeHint().height()) + 2 * crowdTable->frameWidth();
}

void CrowdWindow::openRow(int row)
{
    if (row < 0 || row >= static_cast<int>(pairTable().size()))
        return;
    if (openTimeline)
        openTimeline(pairTable()[static_cast<std::size_t>(row)].kind);
}

void CrowdWindow::refresh()
{
    ++refreshes_;
    rows_.clear();
    unread_.clear();
    QStringList problems;
    std::error_code ec;
    // No history yet: every pair without a snapshot, and nothing wrong.
    const bool exists = std::filesystem::exists(PathFromUtf8(history_.path()), ec) || ec;
    HistoryStore* store = nullptr;
    AlertLog* alerts = nullptr;
    if (exists) {
        try {
            store = &history_.reader();
            alerts = &history_.alertReader();
        } catch (const std::exception& e) {
            store = nullptr;
            problems << "The history cannot be read: " + QString::fromUtf8(e.what());
        }
    }
    // A pair whose figures cannot be had leaves the others standing.
    for (const PairInfo& pair : pairTable()) {
        if (store) {
            try {
                rows_.push_back(crowdRow(*store, alerts, pair.kind));
                unread_.push_back(false);
                continue;
            } catch (const std::exception& e) {
                problems << qs(pair.text) + ": " + QString::fromUtf8(e.what());
            }
        }
        rows_.emplace_back().pairKind = pair.kind;
        unread_.push_back(exists);
    }
    const QString bins = QString::number(rows_.front().binPips);
    caption->setText(problems.isEmpty()
                         ? "The newest snapshot of each pair. Stop clusters in bins of " + bins +
                               " pips, their values the bars' length in pixels. A double click on a row opens the "
                               "pair's Timeline."
                         : problems.join("\n"));
    crowdTable->horizontalHeaderItem(ColBuyStops)->setText("Buy stops (" + bins + " pips)");
    crowdTable->horizontalHeaderItem(ColSellStops)->setText("Sell stops (" + bins + " pips)");
    fill();
}

void CrowdWindow::fill()
{
    const auto share = [&](const std::optional<double>& v) {
        // Rounded as the signals command rounds, so that both read the same.
        return v ? qs(formatFixed(roundedSignal(*v), 1, format_)) + " %" : QString("-");
    };
    const auto change = [&](const std::optional<double>& v) {
        if (!v)
            return QString("-");
        const double rounded = roundedSignal(*v);
        return QString(rounded > 0 ? "+" : "") + qs(formatFixed(rounded, 1, format_)) + " points";
    };
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const CrowdRow& row = rows_[r];
        const int at = static_cast<int>(r);
        const auto cluster = [&](const std::optional<StopCluster>& c) {
            return c ? qs(formatPrice(c->price, row.pairKind, format_)) + "  (" + QString::number(c->value) + ")"
                     : QString(row.newest ? "none" : "-");
        };
        QString alert = "none";
        if (row.alert) {
            // As the notices and the History window write a fired alert.
            alert = qs(firedRuleText(*row.alert, format_)) + ": " + qs(firedValueText(*row.alert, format_)) + " (" +
                    qs(localTimeWithZone(row.alert->takenAt, format_)) + ")";
        }
        const SnapshotSignals& s = row.figures;
        const QString texts[ColWeek] = {
            qs(findPair(row.pairKind)->text),
            row.newest ? qs(localTimeWithZone(row.newest->takenAt, format_)) : QString(unread_[r] ? "not read" : "no snapshot yet"),
            row.newest ? qs(formatPrice(row.newest->currentPrice, row.pairKind, format_)) : QString("-"),
            share(s.longShare),
            share(s.buyOrderShare),
            share(s.losingLongShare),
            share(s.losingShortShare),
            change(row.longShareChange24h),
            change(row.longShareChange7d),
            cluster(s.buyStops),
            cluster(s.sellStops),
            alert,
        };
        for (int c = 0; c < ColWeek; ++c) {
            crowdTable->item(at, c)->setText(texts[c]);
            crowdTable->item(at, c)->setToolTip(c == ColAlert ? alert : QString());
        }
        std::vector<QPointF> line;
        for (const CrowdPoint& p : row.week)
            line.emplace_back(static_cast<double>(p.takenAt), p.longShare);
        auto* sparkline = static_cast<Sparkline*>(crowdTable->cellWidget(at, ColWeek));
        const double end = row.newest ? static_cast<double>(row.newest->takenAt) : 0;
        sparkline->setLine(std::move(line), end - static_cast<double>(kCrowdWeek), end);
        sparkline->setToolTip(row.week.empty()
                                  ? QString("No long share in the last 7 days.")
                                  : "The long share over the 7 days to the newest snapshot: " +
                                        share(row.week.front().longShare) + " then, " +
                                        share(row.week.back().longShare) + " now.");
    }
    // Fitted once; later only widened where a text grew, so that a column
    // the user set keeps its width.
    std::vector<int> widths;
    for (int c = 0; c < ColWeek && columnsFitted_; ++c)
        widths.push_back(crowdTable->columnWidth(c));
    crowdTable->resizeColumnsToContents();
    for (int c = 0; c < static_cast<int>(widths.size()); ++c)
        crowdTable->setColumnWidth(c, std::max(crowdTable->columnWidth(c), widths[static_cast<std::size_t>(c)]));
    columnsFitted_ = true;
    crowdTable->resizeRowsToContents();
    crowdTable->setColumnWidth(ColWeek, std::max(crowdTable->columnWidth(ColWeek),
                                                 crowdTable->cellWidget(0, ColWeek)->sizeHint().width()));
    // The five rows stay in view however the texts and fonts size them: the
    // table never gets less than their height, with room for the horizontal
    // scroll bar that a narrow screen or a wide font brings.
    crowdTable->setMinimumHeight(heightOfAllRows() +
                                 crowdTable->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, crowdTable));
}

} // namespace pelmora
