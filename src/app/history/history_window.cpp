// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/history_window.h"

#include "chart/axis_labels.h"
#include "app/history/history_controller.h"
#include "base/pairs.h"
#include "app/shell/guard.h"
#include "app/shell/interaction.h"
#include "app/shell/qt_base.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace pelmora {

namespace {

enum Column { ColTaken, ColPair, ColPrice, ColScaleTrades, ColScaleOrders, ColAlerts, ColNote, ColumnCount };

QString pairName(std::int16_t kind)
{
    const PairInfo* pair = findPair(kind);
    return pair ? qs(pair->text) : QString("none");
}

// Local date and time, "2009-12-14 10:05:33" with the user's time separator.
QString localTimeText(std::int64_t secondsSinceEpoch, const FormatSettings& format)
{
    const DateTime t = toDateTime(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch));
    return qs(std::to_string(t.year) + formatDateTime("-mm-dd hh:nn:ss", t, format));
}

// A fired alert as its row shows it: the rule without its pair, which the row names.
QString alertText(const FiredAlert& alert)
{
    const QString rule = QString::fromStdString(alert.rule);
    const qsizetype space = rule.indexOf(' ');
    return space < 0 ? rule : rule.mid(space + 1);
}

QString outcomeText(const IntakeOutcome& outcome)
{
    switch (outcome.result) {
    case IntakeResult::Stored:
        return "stored";
    case IntakeResult::Same:
        return "same as before";
    case IntakeResult::Failed:
        break;
    }
    return QString::fromStdString(outcome.reason);
}

} // namespace

QString historyFailureText(const std::exception& e)
{
    QString text = QString::fromStdString(e.what());
    if (dynamic_cast<const HistoryDamaged*>(&e))
        text += "\n\"pelmora-history check\" tells what is damaged; \"pelmora-history salvage NEW_FILE\" "
                "copies every snapshot that can still be read into a new history.";
    return text;
}

SnapshotListModel::SnapshotListModel(const FormatSettings& format, HistoryController& history, QObject* parent)
    : QAbstractTableModel(parent)
    , format_(format)
    , history_(history)
{
}

void SnapshotListModel::reload(std::int16_t pairKind, int rows)
{
    beginResetModel();
    rows_.clear();
    damaged_.clear();
    total_.reset();
    atEnd_ = true;
    error_.clear();
    pairKind_ = pairKind;
    try {
        reading_ = false;
        total_ = history_.reader().count(SnapshotFilter(pairKind_, std::nullopt, std::nullopt, true));
        reading_ = true;
        atEnd_ = false;
        alerts_.clear();
        alertsError_.clear();
        do {
            std::vector<Entry> page = nextPage();
            take(page, rows_.size());
        } while (!atEnd_ && static_cast<int>(rows_.size()) < rows);
    } catch (const std::exception& e) {
        rows_.clear();
        damaged_.clear();
        fail(e);
    }
    endResetModel();
    emit messageChanged();
}

void SnapshotListModel::fail(const std::exception& e)
{
    reading_ = false;
    total_.reset();
    atEnd_ = true;
    error_ = historyFailureText(e);
}

void SnapshotListModel::readAlerts(std::span<const SnapshotRow> rows)
{
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    for (const SnapshotRow& r : rows)
        ids.push_back(r.id);
    try {
        for (FiredAlert& alert : history_.alertReader().ofSnapshots(ids))
            alerts_[alert.snapshotId].push_back(std::move(alert));
    } catch (const std::exception& e) {
        // The snapshots still list; the message says why their alerts do not.
        alertsError_ = "The fired alerts cannot be shown: " + QString::fromUtf8(e.what());
    }
}

int SnapshotListModel::addNewer()
{
    if (!error_.isEmpty())
        return 0;
    std::vector<Entry> newest;
    try {
        HistoryStore& store = history_.reader();
        total_ = store.count(SnapshotFilter(pairKind_, std::nullopt, std::nullopt, true));
        int readable = 0;
        newest = readPage(std::nullopt, readable);
    } catch (const std::exception& e) {
        beginResetModel();
        rows_.clear();
        damaged_.clear();
        fail(e);
        endResetModel();
        emit messageChanged();
        return 0;
    }
    const bool newDamage =
        std::any_of(newest.begin(), newest.end(), [](const Entry& e) { return !e.damage.isEmpty(); });
    if (newDamage || *total_ < static_cast<std::int64_t>(rows_.size())) {
        // Fewer than shown: deleted elsewhere, or a new file at the path. Or
        // rows newly damaged: read again, to show them where they are met.
        reload(pairKind_, static_cast<int>(rows_.size()));
        return 0;
    }
    auto before = [](const SnapshotRow& a, const SnapshotRow& b) {
        return std::pair{a.takenAt, a.id} > std::pair{b.takenAt, b.id};
    };
    // Only the rows that come get their alerts read.
    std::erase_if(newest, [this](const Entry& e) { return rowOf(e.row.id) >= 0; });
    int added = 0;
    for (Entry& e : newest) {
        // A row that cannot be read has no time: the rows read around it place the new one.
        const auto at = std::find_if(rows_.begin(), rows_.end(), [&](const Entry& held) {
            return held.damage.isEmpty() && !before(held.row, e.row);
        });
        // Past the rows held it comes with a later page.
        if (at == rows_.end() && !atEnd_)
            continue;
        const auto row = static_cast<std::size_t>(at - rows_.begin());
        std::vector<Entry> one;
        one.push_back(std::move(e));
        beginInsertRows({}, static_cast<int>(row), static_cast<int>(row));
        take(one, row);
        endInsertRows();
        ++added;
    }
    return added;
}

std::vector<SnapshotListModel::Entry> SnapshotListModel::readPage(const std::optional<ListCursor>& after, int& readable)
{
    std::vector<Entry> page;
    readable = 0;
    history_.reader().forEachReadable(
        SnapshotFilter(pairKind_, std::nullopt, std::nullopt, true),
        [&](const SnapshotRow& r) {
            page.push_back({r, {}});
            return ++readable < kPageRows;
        },
        [&](std::int64_t id, const std::string& why) {
            // Met again by each page read past the damage: held once.
            if (damaged_.count(id) == 0) {
                Entry lost;
                lost.row.id = id;
                lost.damage = QString::fromStdString(why);
                page.push_back(std::move(lost));
            }
        },
        after);
    return page;
}

std::vector<SnapshotListModel::Entry> SnapshotListModel::nextPage()
{
    // After the last row read: a row that cannot be read has no place of its own.
    std::optional<ListCursor> after;
    const auto last = std::find_if(rows_.rbegin(), rows_.rend(), [](const Entry& e) { return e.damage.isEmpty(); });
    if (last != rows_.rend())
        after = ListCursor{last->row.takenAt, last->row.id};
    int readable = 0;
    std::vector<Entry> page = readPage(after, readable);
    atEnd_ = readable < kPageRows;
    return page;
}

void SnapshotListModel::take(std::vector<Entry>& page, std::size_t at)
{
    std::vector<SnapshotRow> read;
    for (const Entry& e : page) {
        if (e.damage.isEmpty())
            read.push_back(e.row);
        else
            damaged_.insert(e.row.id);
    }
    readAlerts(read);
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(page.begin()),
                 std::make_move_iterator(page.end()));
}

const SnapshotRow* SnapshotListModel::readRowAt(int row) const
{
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return nullptr;
    const Entry& e = rows_[static_cast<std::size_t>(row)];
    return e.damage.isEmpty() ? &e.row : nullptr;
}

QString SnapshotListModel::damageAt(int row) const
{
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)].damage : QString();
}

int SnapshotListModel::rowCount(const QModelIndex& parent) const
{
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
    const Entry& entry = rows_[static_cast<std::size_t>(index.row())];
    if (!entry.damage.isEmpty()) {
        // Its id, that it cannot be read, and why.
        if (role == Qt::ForegroundRole)
            return QColor(190, 40, 40);
        if (role == Qt::ToolTipRole)
            return entry.damage;
        if (role == Qt::DisplayRole && index.column() == ColTaken)
            return QString("Snapshot %1").arg(entry.row.id);
        if (role == Qt::DisplayRole && index.column() == ColNote)
            return QString("cannot be read");
        return {};
    }
    const SnapshotRow& r = entry.row;
    if (role == Qt::TextAlignmentRole)
        return index.column() >= ColPrice && index.column() <= ColScaleOrders ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                                      : QVariant();
    if (role == Qt::ForegroundRole)
        return hiddenAt(index.row()) ? QVariant(QColor(Qt::gray))
               : suspectAt(index.row()) ? QVariant(QColor(190, 40, 40))
                                        : QVariant();
    if (role == Qt::ToolTipRole && index.column() == ColAlerts) {
        const auto fired = alerts_.find(r.id);
        if (fired == alerts_.end())
            return {};
        QStringList lines;
        for (const FiredAlert& alert : fired->second)
            lines << QString::fromStdString(firedRuleText(alert, format_) + ": " + firedValueText(alert, format_));
        return lines.join('\n');
    }
    if (role == Qt::ToolTipRole && index.column() == ColNote && suspectAt(index.row()))
        return QString("Its price lies further from the snapshots before and after it than its pictures reach: "
                       "a misread price?");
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
    case ColAlerts: {
        const auto fired = alerts_.find(r.id);
        if (fired == alerts_.end())
            return QString();
        QStringList texts;
        for (const FiredAlert& alert : fired->second)
            texts << alertText(alert);
        return texts.join(", ");
    }
    case ColNote: {
        QStringList notes;
        if (r.hidden)
            notes << "hidden";
        if (suspectAt(index.row()))
            notes << "suspect";
        return notes.join(", ");
    }
    default:
        return {};
    }
}

QVariant SnapshotListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const kTitles[ColumnCount] = {"Taken", "Pair", "Price", "Scale trades", "Scale orders",
                                                           "Alerts", "Note"};
    return section >= 0 && section < ColumnCount ? QVariant(kTitles[section]) : QVariant();
}

bool SnapshotListModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && reading_ && !atEnd_;
}

void SnapshotListModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    // Called by the view from Qt's event handling: no error may get out.
    std::vector<Entry> page;
    try {
        page = nextPage();
    } catch (const std::exception& e) {
        // The rows held stay; the message says why no more come.
        atEnd_ = true;
        error_ = historyFailureText(e);
        emit messageChanged();
        return;
    }
    if (page.empty())
        return;
    const std::int64_t damagedBefore = damagedCount();
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
    take(page, rows_.size());
    endInsertRows();
    if (damagedCount() != damagedBefore)
        emit messageChanged();
}

std::int64_t SnapshotListModel::idAt(int row) const
{
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)].row.id : 0;
}

bool SnapshotListModel::hiddenAt(int row) const
{
    const SnapshotRow* r = readRowAt(row);
    return r && r->hidden;
}

bool SnapshotListModel::suspectAt(int row) const
{
    const SnapshotRow* read = readRowAt(row);
    if (!read || !findPair(read->pairKind))
        return false;
    const SnapshotRow& self = *read;
    // The nearest rows of the same pair on either side; hidden ones are out
    // of the picture, and so are the ones that cannot be read.
    const auto neighbour = [&](int dir) -> const SnapshotRow* {
        for (int r = row + dir; r >= 0 && r < static_cast<int>(rows_.size()); r += dir) {
            const SnapshotRow* other = readRowAt(r);
            if (other && other->pairKind == self.pairKind && !other->hidden)
                return other;
        }
        return nullptr;
    };
    const SnapshotRow* newer = neighbour(-1);
    const SnapshotRow* older = neighbour(+1);
    return newer && older && isSuspect(pricedSnapshot(*older), pricedSnapshot(self), pricedSnapshot(*newer));
}

int SnapshotListModel::rowOf(std::int64_t id) const
{
    const auto found = std::find_if(rows_.begin(), rows_.end(), [id](const Entry& e) { return e.row.id == id; });
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

HistoryWindow::HistoryWindow(Guard& guard, const FormatSettings& format, HistoryController& history,
                             QWidget* parent)
    : QWidget(parent, Qt::Window)
    , guard_(guard)
    , format_(format)
    , history_(history)
{
    setObjectName("HistoryForm");
    setWindowTitle("History");
    // Only the main window keeps the program alive.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(520, 520);

    pairFilter = new QComboBox(this);
    pairFilter->setObjectName("pairFilter");
    pairFilter->addItem("All pairs", 0);
    for (const PairInfo& pair : pairTable())
        pairFilter->addItem(qs(pair.text), pair.kind);
    // What pelmora-read stores without --pair.
    pairFilter->addItem("No pair", kNoPairOnly);

    snapshotCount = new QLabel(this);
    snapshotCount->setObjectName("snapshotCount");

    model_ = new SnapshotListModel(format_, history_, this);
    snapshotList = new QTableView(this);
    snapshotList->setObjectName("snapshotList");
    snapshotList->setModel(model_);
    snapshotList->setSelectionBehavior(QAbstractItemView::SelectRows);
    snapshotList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    snapshotList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    snapshotList->verticalHeader()->hide();
    snapshotList->horizontalHeader()->setStretchLastSection(true);
    snapshotList->installEventFilter(this);

    historyMessage = new QLabel(this);
    historyMessage->setObjectName("historyMessage");
    historyMessage->setWordWrap(true);
    historyMessage->hide();
    historyMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);

    writeMessage = new QLabel(this);
    writeMessage->setObjectName("writeMessage");
    writeMessage->setWordWrap(true);
    writeMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    writeMessage->hide();
    noticeMessage = new QLabel(this);
    noticeMessage->setObjectName("noticeMessage");
    noticeMessage->setWordWrap(true);
    noticeMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noticeMessage->hide();

    loadButton = new QPushButton("&Load", this);
    loadButton->setObjectName("loadButton");
    deleteButton = new QPushButton("&Delete", this);
    deleteButton->setObjectName("deleteButton");
    hideButton = new QPushButton("&Hide", this);
    hideButton->setObjectName("hideButton");
    hideButton->setToolTip("Leaves the selected snapshots out of the grid and the Timeline; nothing is deleted.");
    unhideButton = new QPushButton("&Unhide", this);
    unhideButton->setObjectName("unhideButton");
    rowMenu = new QMenu(this);
    rowMenu->setObjectName("rowMenu");
    rowMenu->addAction("Load", this, [this] { guard_.run([this] { LoadClick(); }); });
    rowMenu->addAction("Hide", this, [this] { guard_.run([this] { HideClick(true); }); });
    rowMenu->addAction("Unhide", this, [this] { guard_.run([this] { HideClick(false); }); });
    rowMenu->addAction("Delete", this, [this] { guard_.run([this] { DeleteClick(); }); });
    snapshotList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(snapshotList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { rowMenu->popup(snapshotList->viewport()->mapToGlobal(at)); });
    timelineButton = new QPushButton("&Timeline...", this);
    timelineButton->setObjectName("timelineButton");
    timelinePairs = new QMenu(this);
    timelinePairs->setObjectName("timelinePairs");
    for (const PairInfo& pair : pairTable()) {
        const std::int16_t kind = pair.kind;
        timelinePairs->addAction(qs(pair.text), this, [this, kind] {
            guard_.run([this, kind] {
                if (openTimeline)
                    openTimeline(kind);
            });
        });
    }

    signalsButton = new QPushButton("&Signals\u2026", this);
    signalsButton->setObjectName("signalsButton");
    crowdButton = new QPushButton("&Crowd\u2026", this);
    crowdButton->setObjectName("crowdButton");

    recordingResults = new QTableWidget(5, 3, this);
    recordingResults->setObjectName("recordingResults");
    recordingResults->setHorizontalHeaderLabels({"Recorded", "Time", "Result"});
    recordingResults->verticalHeader()->hide();
    recordingResults->horizontalHeader()->setStretchLastSection(true);
    recordingResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    recordingResults->setFocusPolicy(Qt::NoFocus);
    recordingResults->setWordWrap(true);
    recordingResults->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const PairInfo& pair : pairTable()) {
        const int row = pair.kind - 1;
        recordingResults->setItem(row, 0, new QTableWidgetItem(qs(pair.text)));
        recordingResults->setItem(row, 1, new QTableWidgetItem(QString()));
        recordingResults->setItem(row, 2, new QTableWidgetItem("not recorded yet"));
    }
    fitRecordingResults();

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Pair:", this));
    top->addWidget(pairFilter);
    top->addStretch();
    top->addWidget(snapshotCount);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(loadButton);
    buttons->addWidget(deleteButton);
    buttons->addWidget(hideButton);
    buttons->addWidget(unhideButton);
    buttons->addWidget(timelineButton);
    buttons->addWidget(signalsButton);
    buttons->addWidget(crowdButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(snapshotList, 1);
    layout->addWidget(historyMessage);
    layout->addWidget(writeMessage);
    layout->addWidget(noticeMessage);
    layout->addLayout(buttons);
    layout->addWidget(recordingResults);

    connect(pairFilter, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    // Double click and Enter both activate a row.
    connect(snapshotList, &QAbstractItemView::activated, this, [this] { guard_.run([this] { LoadClick(); }); });
    connect(loadButton, &QPushButton::clicked, this, [this] { guard_.run([this] { LoadClick(); }); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { guard_.run([this] { DeleteClick(); }); });
    connect(timelineButton, &QPushButton::clicked, this, [this] { guard_.run([this] { TimelineClick(); }); });
    connect(signalsButton, &QPushButton::clicked, this, [this] {
        guard_.run([this] {
            if (openSignals)
                openSignals();
        });
    });
    connect(crowdButton, &QPushButton::clicked, this, [this] { guard_.run([this] { if (openCrowd) openCrowd(); }); });
    connect(hideButton, &QPushButton::clicked, this, [this] { guard_.run([this] { HideClick(true); }); });
    connect(unhideButton, &QPushButton::clicked, this, [this] { guard_.run([this] { HideClick(false); }); });
    // Rows fetched as the view scrolls may bring damage or a failure to say.
    connect(model_, &SnapshotListModel::messageChanged, this, [this] { showCount(); });
    connect(&history_, &HistoryController::noticeUndelivered, this, [this](const QString& why) {
        noticeMessage->setText("A desktop notice of the recording was not shown: " + why);
        noticeMessage->show();
    });
    // The recording's outcomes as they come, and as they stand now.
    connect(&history_, &HistoryController::pairRecorded, this, [this] {
        if (const HistoryRecorder* recorder = history_.recorder())
            showOutcomes(recorder->lastOutcomes());
    });
    if (const HistoryRecorder* recorder = history_.recorder())
        showOutcomes(recorder->lastOutcomes());
    // Whoever stored: the window follows while it is shown, and looks again when shown.
    connect(&history_, &HistoryController::snapshotsChanged, this, [this](const ChangedPairs& changed) {
        if (isVisible() && changed.touches(SnapshotFilter(static_cast<std::int16_t>(pairFilter->currentData().toInt()))))
            snapshotsAdded();
    });
}

void HistoryWindow::setHistoryPath(const std::string& path)
{
    history_.setPath(path);
}

void HistoryWindow::refresh()
{
    // A reload must not move the cursor off the user's row, nor the view.
    const int currentRow = snapshotList->currentIndex().row();
    const std::int64_t current = model_->idAt(currentRow);
    const std::int64_t top = topId();
    const bool scrolled = snapshotList->verticalScrollBar()->value() > 0;
    const auto pair = static_cast<std::int16_t>(pairFilter->currentData().toInt());
    model_->reload(pair, std::max(currentRow, snapshotList->rowAt(snapshotList->viewport()->height())) + 1);
    const int row = model_->rowOf(current);
    if (model_->rowCount() > 0)
        snapshotList->setCurrentIndex(model_->index(std::max(row, 0), 0));
    keepAtTop(top, scrolled);
    showCount();
    showWriteHealth();
}

void HistoryWindow::snapshotsAdded()
{
    const std::int64_t top = topId();
    const bool scrolled = snapshotList->verticalScrollBar()->value() > 0;
    // Rows inserted, not reset: the selection and the current row stay on
    // their snapshots.
    if (model_->addNewer() > 0)
        keepAtTop(top, scrolled);
    showCount();
    showWriteHealth();
}

std::int64_t HistoryWindow::topId() const
{
    return model_->idAt(snapshotList->rowAt(0));
}

void HistoryWindow::keepAtTop(std::int64_t id, bool scrolled)
{
    // At the very top the newest rows show as they come; scrolled down,
    // the rows in view stay in view.
    const int row = model_->rowOf(id);
    if (scrolled && row >= 0)
        snapshotList->scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtTop);
    else if (!scrolled)
        snapshotList->scrollToTop();
}

void HistoryWindow::showCount()
{
    // A history that cannot be read has no count: its message says why.
    const std::optional<std::int64_t> n = model_->total();
    snapshotCount->setText(n ? QString("%1 snapshot%2").arg(QLocale().toString(static_cast<qlonglong>(*n))).arg(*n == 1 ? "" : "s")
                             : QString());
    QString message = model_->error();
    if (const std::int64_t lost = model_->damagedCount(); lost > 0)
        message += (message.isEmpty() ? "" : "\n") +
                   QString("%1 could not be read; %2 marked in the list. \"pelmora-history check\" tells what is "
                           "wrong; \"pelmora-history salvage NEW_FILE\" copies every snapshot that can still be "
                           "read into a new history.")
                       .arg(lost == 1 ? QString("1 snapshot") : QString("%1 snapshots").arg(QLocale().toString(static_cast<qlonglong>(lost))))
                       .arg(lost == 1 ? "it is" : "they are");
    if (!model_->alertsError().isEmpty())
        message += (message.isEmpty() ? "" : "\n") + model_->alertsError();
    historyMessage->setText(message);
    historyMessage->setVisible(!message.isEmpty());
}

void HistoryWindow::showWriteHealth()
{
    const WriteHealth health = history_.health().writeHealth(history_.path());
    if (health.failingSince == 0) {
        writeMessage->hide();
        return;
    }
    const DateTime since = toDateTime(QDateTime::fromSecsSinceEpoch(health.failingSince));
    writeMessage->setText(qs("The history has not been written since " + formatDateTime("hh:nn", since, format_) +
                             ": " + health.reason));
    writeMessage->show();
}

void HistoryWindow::showOutcomes(const std::array<std::optional<IntakeOutcome>, 5>& outcomes)
{
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i])
            continue;
        const int row = static_cast<int>(i);
        recordingResults->item(row, 1)->setText(localTimeText(outcomes[i]->takenAt, format_));
        QTableWidgetItem* result = recordingResults->item(row, 2);
        result->setText(outcomeText(*outcomes[i]));
        // The whole text, however long, also where the column cuts it.
        result->setToolTip(result->text());
    }
    recordingResults->resizeRowsToContents();
    fitRecordingResults();
    showWriteHealth();
}

void HistoryWindow::fitRecordingResults()
{
    // All five pairs in view, each row as high as its wrapped text.
    int height = recordingResults->horizontalHeader()->height() + 2 * recordingResults->frameWidth();
    for (int row = 0; row < recordingResults->rowCount(); ++row)
        height += recordingResults->rowHeight(row);
    recordingResults->setFixedHeight(height);
}

std::vector<std::int64_t> HistoryWindow::selectedIds() const
{
    QModelIndexList rows = snapshotList->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::int64_t> ids;
    for (const QModelIndex& index : rows)
        ids.push_back(model_->idAt(index.row()));
    return ids;
}

void HistoryWindow::LoadClick()
{
    const std::int64_t id = model_->idAt(snapshotList->currentIndex().row());
    if (id != 0 && loadSnapshot)
        loadSnapshot(id);
}

void HistoryWindow::DeleteClick()
{
    const std::vector<std::int64_t> ids = selectedIds();
    if (ids.empty())
        return;
    const auto n = static_cast<double>(ids.size());
    const QString question = ids.size() == 1 ? QString("Delete 1 snapshot?")
                                             : qs("Delete " + formatValueLabel(n, ",") + " snapshots?");
    if (!guard_.interaction().askYesNo(question))
        return;
    const int row = snapshotList->currentIndex().row();
    history_.remove(ids);
    refresh();
    // The cursor stays about where it was, for the next key press.
    const int rows = model_->rowCount();
    if (rows > 0)
        snapshotList->setCurrentIndex(model_->index(std::min(std::max(row, 0), rows - 1), 0));
}

void HistoryWindow::HideClick(bool hidden)
{
    const std::vector<std::int64_t> ids = selectedIds();
    if (ids.empty())
        return;
    history_.setHidden(ids, hidden);
    // The flags of rows held change too: read them again.
    refresh();
}

void HistoryWindow::TimelineClick()
{
    const auto pair = static_cast<std::int16_t>(pairFilter->currentData().toInt());
    // All pairs, or the snapshots without one: a timeline needs a pair's pips.
    if (pair == 0 || pair == kNoPairOnly) {
        timelinePairs->popup(timelineButton->mapToGlobal(QPoint(0, timelineButton->height())));
        // Return takes the first pair at once, no arrow key needed first.
        timelinePairs->setActiveAction(timelinePairs->actions().value(0));
    } else if (openTimeline)
        openTimeline(pair);
}

bool HistoryWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == snapshotList && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        guard_.run([this] { DeleteClick(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    snapshotList->setFocus();
}

} // namespace pelmora
