// SPDX-License-Identifier: GPL-3.0-or-later
#include "history_window.h"

#include "guard.h"
#include "pairs.h"
#include "qt_base.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace pelmora {

namespace {

// The order counts: data() right-aligns everything from ColPrice on, and the titles in
// headerData() are listed in the same order. ColumnCount must stay last.
enum Column { ColTaken, ColPair, ColPrice, ColScaleTrades, ColScaleOrders, ColumnCount };

QString pairName(std::int16_t kind)
{
    const PairInfo* pair = findPair(kind);
    return pair ? qs(pair->text) : QString("none");
}

// Local date and time, "2009-12-14 10:05:33" with the user's time separator.
QString localTimeText(std::int64_t secondsSinceEpoch, const FormatSettings& format)
{
    // The conversion yields local time, so one stored second reads differently in another time
    // zone. The year is put in front as a plain number and the format text supplies the rest,
    // starting with its dash.
    const DateTime t = toDateTime(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch));
    return qs(std::to_string(t.year) + formatDateTime("-mm-dd hh:nn:ss", t, format));
}

QString outcomeText(const RecordOutcome& outcome)
{
    // There is no default label, so a compiler can warn when a new kind is added without a text. A
    // failure leaves the switch and shows its own message.
    switch (outcome.kind) {
    case RecordOutcome::Kind::Stored:
        return "stored";
    case RecordOutcome::Kind::Unchanged:
        return "same as before";
    case RecordOutcome::Kind::Failed:
        break;
    }
    return outcome.error;
}

} // namespace

SnapshotListModel::SnapshotListModel(const FormatSettings& format, QObject* parent)
    : QAbstractTableModel(parent)
    , format_(format)
{
}

void SnapshotListModel::reload(const std::string& path, std::int16_t pairKind)
{
    // Exceptions are caught between the begin and the end of the reset, so the view always gets
    // both calls. The fields are emptied first, which leaves a failed reload with no rows and a
    // message.
    beginResetModel();
    rows_.clear();
    total_ = 0;
    // True until the history is open, so that the view asks for no further page after a failure.
    atEnd_ = true;
    error_.clear();
    pairKind_ = pairKind;
    try {
        // A fresh connection each time: the file may have been replaced.
        store_.reset();
        store_ = std::make_unique<HistoryStore>(path, HistoryStore::Access::Read);
        total_ = store_->count(pairKind_);
        atEnd_ = false;
        // rows_ must be empty at this point: nextPage() takes its starting place from the last row
        // held, and none means the first page.
        rows_ = nextPage();
    } catch (const std::exception& e) {
        store_.reset();
        error_ = QString::fromStdString(e.what());
    }
    endResetModel();
}

std::vector<SnapshotRow> SnapshotListModel::nextPage()
{
    // The place to go on from is the last row itself, not a row number. Its id goes along with the
    // time because two snapshots may share the same second.
    std::optional<ListCursor> after;
    if (!rows_.empty())
        after = ListCursor{rows_.back().takenAt, rows_.back().id};
    std::vector<SnapshotRow> page = store_->list(pairKind_, kPageRows, after);
    // A short page is the last one. When the rows fill their pages exactly, this stays false and
    // one more, empty page is read, which fetchMore() ignores.
    atEnd_ = page.size() < static_cast<std::size_t>(kPageRows);
    return page;
}

int SnapshotListModel::rowCount(const QModelIndex& parent) const
{
    // Only the invisible root has rows. A valid parent is a cell, and cells of a table have no
    // children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SnapshotListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SnapshotListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const SnapshotRow& r = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::TextAlignmentRole)
        return index.column() >= ColPrice ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColTaken:
        return localTimeText(r.takenAt, format_);
    case ColPair:
        return pairName(r.pairKind);
    case ColPrice:
        return qs(formatPrice(r.currentPrice, r.pairKind, format_));
    case ColScaleTrades:
        return r.scaleTrades;
    case ColScaleOrders:
        return r.scaleOrders;
    default:
        return {};
    }
}

QVariant SnapshotListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const kTitles[ColumnCount] = {"Taken", "Pair", "Price", "Scale trades", "Scale orders"};
    return section >= 0 && section < ColumnCount ? QVariant(kTitles[section]) : QVariant();
}

bool SnapshotListModel::canFetchMore(const QModelIndex& parent) const
{
    // store_ is null before the first reload and after a failed one, and nextPage() uses it
    // without a test, so this check must come first.
    return !parent.isValid() && store_ && !atEnd_;
}

void SnapshotListModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    // Called by the view from Qt's event handling: no error may get out.
    std::vector<SnapshotRow> page;
    try {
        // Read before beginInsertRows(), so an exception cannot leave an insertion begun but not
        // ended.
        page = nextPage();
    } catch (const std::exception& e) {
        // Ends the paging, or the view would keep asking for the page that failed. The rows
        // already listed stay.
        atEnd_ = true;
        error_ = QString::fromStdString(e.what());
        return;
    }
    // An empty page would make the last inserted row lie before the first, which beginInsertRows()
    // does not allow.
    if (page.empty())
        return;
    // Both ends are inclusive: with 200 rows held and a page of 50, the new rows are 200 to 249.
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    endInsertRows();
}

std::int64_t SnapshotListModel::idAt(int row) const
{
    // 0 stands for no snapshot. An invalid index has row -1, so callers can pass the current row
    // without testing whether there is one.
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)].id : 0;
}

HistoryWindow::HistoryWindow(Guard& guard, const FormatSettings& format, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , guard_(guard)
    , format_(format)
{
    setObjectName("HistoryForm");
    setWindowTitle("History");
    // Only the main window keeps the program alive.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(520, 520);

    pairFilter = new QComboBox(this);
    pairFilter->setObjectName("pairFilter");
    // The item data is the pair kind; 0 stands for all of them, and TimelineClick() takes it as no
    // single pair chosen.
    pairFilter->addItem("All pairs", 0);
    for (const PairInfo& pair : pairTable())
        pairFilter->addItem(qs(pair.text), pair.kind);

    snapshotCount = new QLabel(this);
    snapshotCount->setObjectName("snapshotCount");

    model_ = new SnapshotListModel(format_, this);
    snapshotList = new QTableView(this);
    snapshotList->setObjectName("snapshotList");
    snapshotList->setModel(model_);
    snapshotList->setSelectionBehavior(QAbstractItemView::SelectRows);
    snapshotList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    snapshotList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    snapshotList->verticalHeader()->hide();
    snapshotList->horizontalHeader()->setStretchLastSection(true);
    // Lets eventFilter() see the Delete key before the table does.
    snapshotList->installEventFilter(this);

    historyMessage = new QLabel(this);
    historyMessage->setObjectName("historyMessage");
    historyMessage->setWordWrap(true);
    historyMessage->hide();

    loadButton = new QPushButton("&Load", this);
    loadButton->setObjectName("loadButton");
    deleteButton = new QPushButton("&Delete", this);
    deleteButton->setObjectName("deleteButton");
    timelineButton = new QPushButton("&Timeline...", this);
    timelineButton->setObjectName("timelineButton");
    timelinePairs = new QMenu(this);
    timelinePairs->setObjectName("timelinePairs");
    for (const PairInfo& pair : pairTable()) {
        const std::int16_t kind = pair.kind;
        timelinePairs->addAction(qs(pair.text), this, [this, kind] {
            guard_.run([this, kind] {
                // Tested at the click, not here at construction, so the owner may set openTimeline
                // later or leave it empty.
                if (openTimeline)
                    openTimeline(kind);
            });
        });
    }

    // The five rows match the array showOutcomes() takes: kind 1 is row 0 and kind 5 is row 4. A
    // further pair needs both sizes changed.
    recordingResults = new QTableWidget(5, 3, this);
    recordingResults->setObjectName("recordingResults");
    recordingResults->setHorizontalHeaderLabels({"Recorded", "Time", "Result"});
    recordingResults->verticalHeader()->hide();
    recordingResults->horizontalHeader()->setStretchLastSection(true);
    recordingResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    recordingResults->setFocusPolicy(Qt::NoFocus);
    recordingResults->setFixedHeight(150);
    for (const PairInfo& pair : pairTable()) {
        const int row = pair.kind - 1;
        // All cells get an item now, because showOutcomes() writes through item() without testing
        // for null.
        recordingResults->setItem(row, 0, new QTableWidgetItem(qs(pair.text)));
        recordingResults->setItem(row, 1, new QTableWidgetItem(QString()));
        recordingResults->setItem(row, 2, new QTableWidgetItem("not recorded yet"));
    }

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Pair:", this));
    top->addWidget(pairFilter);
    top->addStretch();
    top->addWidget(snapshotCount);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(loadButton);
    buttons->addWidget(deleteButton);
    buttons->addWidget(timelineButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(snapshotList, 1);
    layout->addWidget(historyMessage);
    layout->addLayout(buttons);
    layout->addWidget(recordingResults);

    // Connected after the combo box is filled: its first addItem() already changes the current
    // index, and a refresh then would use widgets not yet made.
    connect(pairFilter, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    // Double click and Enter both activate a row.
    connect(snapshotList, &QAbstractItemView::activated, this, [this] { guard_.run([this] { LoadClick(); }); });
    connect(loadButton, &QPushButton::clicked, this, [this] { guard_.run([this] { LoadClick(); }); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { guard_.run([this] { DeleteClick(); }); });
    connect(timelineButton, &QPushButton::clicked, this, [this] { guard_.run([this] { TimelineClick(); }); });
}

void HistoryWindow::refresh()
{
    // A snapshot stored meanwhile must not move the cursor off the user's row.
    const std::int64_t current = model_->idAt(snapshotList->currentIndex().row());
    const auto pair = static_cast<std::int16_t>(pairFilter->currentData().toInt());
    // The reset makes the view forget its current index, which is why the id was read before this
    // call.
    model_->reload(path_, pair);
    // Searches for the id, not the old row: if one snapshot was added above row 3, the id is found
    // at row 4. An id that is not among the rows just loaded leaves row 0.
    int row = 0;
    for (int r = 0; current != 0 && r < model_->rowCount(); ++r)
        if (model_->idAt(r) == current)
            row = r;
    if (model_->rowCount() > 0)
        snapshotList->setCurrentIndex(model_->index(row, 0));
    showCount();
}

void HistoryWindow::showCount()
{
    // This is the count from the history for the chosen pair, not the number of rows paged in so
    // far. 0 and 2 take the plural, 1 does not.
    const std::int64_t n = model_->total();
    snapshotCount->setText(QString("%1 snapshot%2").arg(n).arg(n == 1 ? "" : "s"));
    historyMessage->setText(model_->error());
    historyMessage->setVisible(!model_->error().isEmpty());
}

void HistoryWindow::showOutcomes(const std::array<std::optional<RecordOutcome>, 5>& outcomes)
{
    // The slot number is the pair kind less one, as in the recorder, and also the table row. An
    // empty slot leaves the row's present text alone.
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i])
            continue;
        const int row = static_cast<int>(i);
        recordingResults->item(row, 1)->setText(localTimeText(outcomes[i]->time.toSecsSinceEpoch(), format_));
        recordingResults->item(row, 2)->setText(outcomeText(*outcomes[i]));
    }
}

std::vector<std::int64_t> HistoryWindow::selectedIds() const
{
    // Qt gives the selected rows in no promised order, so they are sorted to return the ids from
    // top to bottom.
    QModelIndexList rows = snapshotList->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::int64_t> ids;
    for (const QModelIndex& index : rows)
        ids.push_back(model_->idAt(index.row()));
    return ids;
}

void HistoryWindow::LoadClick()
{
    // Goes by the current row, not the selection: with several rows selected, the one under the
    // cursor is loaded.
    const std::int64_t id = model_->idAt(snapshotList->currentIndex().row());
    if (id != 0 && loadSnapshot)
        loadSnapshot(id);
}

void HistoryWindow::DeleteClick()
{
    const std::vector<std::int64_t> ids = selectedIds();
    if (ids.empty())
        return;
    // Taken before refresh(), which resets the model and sets a current row of its own.
    const int row = snapshotList->currentIndex().row();
    // The writing connection is a temporary and closes at the end of this statement, before
    // refresh() opens one for reading. If the removal throws, the list is left as it was.
    HistoryStore(path_, HistoryStore::Access::Write).remove(ids);
    refresh();
    // The cursor stays about where it was, for the next key press.
    const int rows = model_->rowCount();
    // Clamped to the rows that remain: after deleting row 9 of 10, the cursor goes to row 8, and a
    // row of -1 becomes 0.
    if (rows > 0)
        snapshotList->setCurrentIndex(model_->index(std::min(std::max(row, 0), rows - 1), 0));
}

void HistoryWindow::TimelineClick()
{
    const auto pair = static_cast<std::int16_t>(pairFilter->currentData().toInt());
    // With all pairs listed, the menu opens at the button's lower left corner and its entry names
    // the pair; otherwise the filter's pair is used directly.
    if (pair == 0)
        timelinePairs->popup(timelineButton->mapToGlobal(QPoint(0, timelineButton->height())));
    else if (openTimeline)
        openTimeline(pair);
}

bool HistoryWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == snapshotList && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        guard_.run([this] { DeleteClick(); });
        // The key is used up here, so the table does not handle it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Puts the keyboard in the list at once, so that the arrow keys, Enter and Delete work without
    // a click.
    snapshotList->setFocus();
}

} // namespace pelmora
