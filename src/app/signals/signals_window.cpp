// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/signals/signals_window.h"

#include "app/history/history_controller.h"
#include "app/document/pair_document.h"
#include "base/numbers.h"
#include "base/pairs.h"
#include "history/store/previous_snapshot.h"
#include "app/shell/qt_base.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>
#include <system_error>

namespace pelmora {

namespace {

struct Row {
    const char* name;
    const char* meaning;
};

constexpr Row kRows[] = {
    {"Long share", "trade bars of buyers, of all trade bars"},
    {"Buy order share", "order bars of buyers, of all order bars"},
    {"Losing longs", "longs entered above the price, of all longs"},
    {"Losing shorts", "shorts entered below the price, of all shorts"},
    {"Buy stops", "the heaviest bin of buy orders above the price"},
    {"Sell stops", "the heaviest bin of sell orders below the price"},
    {"Long share change", "since the previous snapshot of the pair"},
};

} // namespace

SignalsWindow::SignalsWindow(const PairDocument& document, HistoryController& history, const FormatSettings& format,
                             QWidget* parent)
    : QWidget(parent, Qt::Window)
    , document_(document)
    , history_(history)
    , format_(format)
{
    setObjectName("SignalsWindow");
    setWindowTitle("Signals");
    // Only the main window keeps the program alive.
    setAttribute(Qt::WA_QuitOnClose, false);
    caption = new QLabel(this);
    caption->setObjectName("signalsCaption");
    caption->setWordWrap(true);
    table = new QTableWidget(static_cast<int>(std::size(kRows)), 2, this);
    table->setObjectName("signalsTable");
    table->setHorizontalHeaderLabels({"Figure", "Value"});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < table->rowCount(); ++r) {
        auto* name = new QTableWidgetItem(kRows[r].name);
        name->setToolTip(kRows[r].meaning);
        table->setItem(r, 0, name);
        table->setItem(r, 1, new QTableWidgetItem);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(table);
    resize(360, 290);
    // The change since the previous snapshot reads the history: looked at
    // again when that pair's snapshots change, not another's.
    connect(&history_, &HistoryController::snapshotsChanged, this, [this](const ChangedPairs& changed) {
        const std::optional<ShownReading>& shown = document_.reading();
        if (isVisible() && shown && changed.concerns(shown->row.pairKind))
            refresh();
    });
}

void SignalsWindow::refresh()
{
    const std::optional<ShownReading>& shown = document_.reading();
    const PairInfo* pair = shown ? findPair(shown->row.pairKind) : nullptr;
    if (pair == nullptr || shown->row.currentPrice <= 0) {
        shown_.reset();
        caption->setText("No pictures read yet: the figures follow the main window once it has read a pair.");
        clear();
        return;
    }
    const SnapshotRow& row = shown->row;
    const QString source =
        document_.fromHistory()
            ? "the snapshot of " + QDateTime::fromSecsSinceEpoch(row.takenAt).toString("yyyy-MM-dd hh:mm:ss")
            : QString("the pictures just read");
    // The change needs the snapshot before this one, compared as the
    // signals command compares; a history that cannot be read leaves it
    // empty, and the rest still shows.
    SignalSeries series;
    QString note;
    try {
        if (const std::optional<StoredProfiles> before = previousSnapshot(row))
            series.follow(before->row, before->profiles);
    } catch (const std::exception& e) {
        note = "\nNo change since the previous snapshot: " + QString::fromUtf8(e.what());
    }
    QString what = qs(pair->text) + ", " + source;
    SnapshotSignals s;
    try {
        what = qs(pair->text) + " at " + qs(formatPrice(row.currentPrice, row.pairKind, format_)) +
               ", " + source;
        s = series.next(row, shown->profiles);
    } catch (const std::exception& e) {
        shown_.reset();
        caption->setText(what + "\nNo figures: " + QString::fromUtf8(e.what()));
        clear();
        return;
    }
    shown_ = s;
    caption->setText(what + note);
    fill(s, row.pairKind);
}

std::optional<StoredProfiles> SignalsWindow::previousSnapshot(const SnapshotRow& row)
{
    HistoryController& history = history_;
    // No history yet: nothing before, and nothing wrong.
    std::error_code ec;
    if (!std::filesystem::exists(history.path(), ec) && !ec)
        return std::nullopt;
    HistoryStore& store = history.reader();
    // A snapshot read without a pair is compared with the one before it of any pair.
    const PairFilter pairs = row.pairKind == 0 ? PairFilter::all() : PairFilter::only(row.pairKind);
    // Once in the history the snapshot has its place there, also when the
    // same pictures were stored earlier under another time.
    if (row.id != 0) {
        if (const std::optional<Snapshot> stored = store.load(row.id, HistoryStore::Pictures::Without)) {
            std::vector<StoredProfiles> before =
                snapshotsBefore(store, pairs, ListCursor{stored->takenAt, stored->id}, 1);
            return before.empty() ? std::nullopt : std::optional<StoredProfiles>(std::move(before.front()));
        }
    }
    // Read but not stored: the newest one before it.
    return snapshotBefore(store, pairs, row.takenAt + 1);
}

void SignalsWindow::clear()
{
    for (int r = 0; r < table->rowCount(); ++r)
        table->item(r, 1)->setText({});
}

void SignalsWindow::fill(const SnapshotSignals& s, std::int16_t pairKind)
{
    const FormatSettings& fs = format_;
    const auto percent = [&](const std::optional<double>& v) {
        return v ? QString::fromStdString(formatFixed(*v, 1, fs)) + " %" : QString("-");
    };
    // The bars' length in pixels summed over the bin, and the bin's width:
    // the Timeline's read-out gives its own map's width, often another.
    const auto cluster = [&](const std::optional<StopCluster>& c) {
        return c ? QString::fromStdString(formatPrice(c->price, pairKind, fs)) +
                       QString("  (%1 px in a %2 pip bin)").arg(c->value).arg(kDefaultSignalBinPips)
                 : QString("none");
    };
    const QString change = s.longShareChange
                               ? QString(*s.longShareChange >= 0 ? "+" : "") +
                                     QString::fromStdString(formatFixed(*s.longShareChange, 1, fs)) + " points"
                               : QString("-");
    const QString values[] = {percent(s.longShare), percent(s.buyOrderShare), percent(s.losingLongShare),
                              percent(s.losingShortShare), cluster(s.buyStops), cluster(s.sellStops), change};
    for (int r = 0; r < table->rowCount(); ++r)
        table->item(r, 1)->setText(values[r]);
}

} // namespace pelmora
