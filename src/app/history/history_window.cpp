// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/history_window.h"

#include "chart/axis_labels.h"
#include "app/history/history_controller.h"
#include "base/dates.h"
#include "base/pairs.h"
#include "app/shell/guard.h"
#include "app/shell/interaction.h"
#include "app/shell/qt_base.h"
#include "app/shell/placement.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <exception>

namespace pelmora {

namespace {

enum Column { ColTaken, ColPair, ColPrice, ColScaleTrades, ColScaleOrders, ColAlerts, ColNote, ColSuspect, ColumnCount };

QString pairName(std::int16_t kind)
{
    const PairInfo* pair = findPair(kind);
    return pair ? qs(pair->text) : QString("none");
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

// Takes the exception by reference so that its real type survives: the dynamic_cast adds the
// advice for a damaged history only, and other errors keep their plain text.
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

void SnapshotListModel::clear()
{
    pages_.clear();
    alertPages_.clear();
    walked_.clear();
    damaged_.clear();
    alerts_.clear();
    alertsError_.clear();
    total_.reset();
    error_.clear();
    lateError_.clear();
    failed_ = false;
    shownRows_ = 0;
}

void SnapshotListModel::reload(PairFilter pairs)
{
    beginResetModel();
    clear();
    pairs_ = pairs;
    try {
        total_ = history_.reader().count(SnapshotFilter(pairs_, std::nullopt, std::nullopt, true));
        if (walking_)
            walked_ = walk();
        const std::int64_t rows = walking_ ? static_cast<std::int64_t>(walked_.size()) : *total_;
        shownRows_ = static_cast<int>(std::min<std::int64_t>(rows, INT_MAX));
    } catch (const std::exception& e) {
        clear();
        fail(e);
    }
    endResetModel();
    emit messageChanged();
}

void SnapshotListModel::fail(const std::exception& e) const
{
    failed_ = true;
    total_.reset();
    error_ = historyFailureText(e);
}

std::vector<SnapshotListModel::Entry> SnapshotListModel::walk() const
{
    std::vector<Entry> rows;
    std::unordered_set<std::int64_t> met;
    history_.reader().forEachReadable(
        SnapshotFilter(pairs_, std::nullopt, std::nullopt, true),
        [&](const SnapshotRow& r) {
            rows.push_back({r, {}});
            return true;
        },
        [&](std::int64_t id, const std::string& why) {
            // Held once, where first met.
            damaged_.insert(id);
            if (met.insert(id).second) {
                Entry lost;
                lost.row.id = id;
                lost.damage = QString::fromStdString(why);
                rows.push_back(std::move(lost));
            }
        });
    return rows;
}

void SnapshotListModel::startWalking() const
{
    walking_ = true;
    pages_.clear();
    alertPages_.clear();
    alerts_.clear();
    walked_ = walk();
    // Met while a view asks for data: the view hears of the change after it.
    auto* self = const_cast<SnapshotListModel*>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            const int rows = static_cast<int>(std::min<std::size_t>(self->walked_.size(), INT_MAX));
            if (rows != self->shownRows_) {
                self->beginResetModel();
                self->shownRows_ = rows;
                self->endResetModel();
            } else if (rows > 0) {
                emit self->dataChanged(self->index(0, 0), self->index(rows - 1, ColumnCount - 1));
            }
        },
        Qt::QueuedConnection);
    emit self->messageChanged();
}

void SnapshotListModel::ensurePage(std::int64_t page) const
{
    if (failed_)
        return;
    try {
        if (walking_) {
            if (alertPages_.insert(page).second) {
                // The alerts of the rows read whole come a page at a time too.
                const std::size_t from = std::min(static_cast<std::size_t>(page) * kPageRows, walked_.size());
                const std::size_t to = std::min(walked_.size(), from + kPageRows);
                readAlerts(std::span<const Entry>(walked_).subspan(from, to - from));
            }
            return;
        }
        if (pages_.count(page))
            return;
        std::vector<Entry> rows;
        const std::int64_t count = history_.reader().count(SnapshotFilter(pairs_, std::nullopt, std::nullopt, true));
        try {
            for (SnapshotRow& r : history_.reader().listAt(SnapshotFilter(pairs_, std::nullopt, std::nullopt, true),
                                                           page * kPageRows, kPageRows))
                rows.push_back({std::move(r), {}});
        } catch (const HistoryDamaged&) {
            startWalking();
            ensurePage(page);
            return;
        }
        // Held pages are few: the farthest from this one goes.
        while (pages_.size() >= kHeldPages) {
            const auto farthest = std::abs(pages_.begin()->first - page) > std::abs(pages_.rbegin()->first - page)
                                      ? pages_.begin()
                                      : std::prev(pages_.end());
            for (const Entry& e : farthest->second.rows)
                alerts_.erase(e.row.id);
            pages_.erase(farthest);
        }
        readAlerts(rows);
        pages_.emplace(page, Page{std::move(rows), count});
    } catch (const std::exception& e) {
        // Asked for by a view from Qt's event handling: no error may get
        // out. The rows shown stay; the message says why no more come.
        failed_ = true;
        error_ = historyFailureText(e);
        auto* self = const_cast<SnapshotListModel*>(this);
        QMetaObject::invokeMethod(self, [self] { emit self->messageChanged(); }, Qt::QueuedConnection);
    }
}

void SnapshotListModel::readAlerts(std::span<const Entry> rows) const
{
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    for (const Entry& e : rows)
        if (e.damage.isEmpty())
            ids.push_back(e.row.id);
    if (ids.empty())
        return;
    try {
        for (FiredAlert& alert : history_.alertReader().ofSnapshots(ids))
            alerts_[alert.snapshotId].push_back(std::move(alert));
    } catch (const std::exception& e) {
        // The snapshots still list; the message says why their alerts do not.
        const bool first = alertsError_.isEmpty();
        alertsError_ = "The fired alerts cannot be shown: " + QString::fromUtf8(e.what());
        if (first) {
            auto* self = const_cast<SnapshotListModel*>(this);
            QMetaObject::invokeMethod(self, [self] { emit self->messageChanged(); }, Qt::QueuedConnection);
        }
    }
}

const SnapshotListModel::Entry* SnapshotListModel::entryAt(int row) const
{
    if (row < 0 || row >= shownRows_)
        return nullptr;
    const std::int64_t page = row / kPageRows;
    ensurePage(page);
    if (walking_)
        return static_cast<std::size_t>(row) < walked_.size() ? &walked_[static_cast<std::size_t>(row)] : nullptr;
    const auto held = pages_.find(page);
    if (held == pages_.end())
        return nullptr;
    const auto at = static_cast<std::size_t>(row - page * kPageRows);
    return at < held->second.rows.size() ? &held->second.rows[at] : nullptr;
}

int SnapshotListModel::addNewer()
{
    if (!error_.isEmpty())
        return 0;
    // The rows held at the top, as they were, against the top as it is:
    // the ids among them that are new are the rows that came, in their places.
    std::vector<std::int64_t> before;
    std::vector<Entry> after;
    std::int64_t total = 0;
    try {
        total = history_.reader().count(SnapshotFilter(pairs_, std::nullopt, std::nullopt, true));
        if (walking_) {
            for (const Entry& e : walked_)
                before.push_back(e.row.id);
            const std::size_t damagedBefore = damaged_.size();
            after = walk();
            if (damaged_.size() != damagedBefore) {
                // Rows newly damaged: read again, to show them where they are met.
                reload(pairs_);
                return -1;
            }
        } else {
            if (const auto held = pages_.find(0); held != pages_.end() && held->second.countAtRead == shownRows_)
                for (const Entry& e : held->second.rows)
                    before.push_back(e.row.id);
            const std::int64_t came = total - shownRows_;
            if (came > 0 && came <= 4 * kPageRows && (!before.empty() || shownRows_ == 0))
                for (SnapshotRow& r : history_.reader().listAt(SnapshotFilter(pairs_, std::nullopt, std::nullopt, true),
                                                               0, before.size() + static_cast<std::size_t>(came)))
                    after.push_back({std::move(r), {}});
        }
    } catch (const HistoryDamaged&) {
        // Met among the newest: read whole from now on.
        walking_ = true;
        reload(pairs_);
        return -1;
    } catch (const std::exception& e) {
        beginResetModel();
        clear();
        fail(e);
        endResetModel();
        emit messageChanged();
        return -1;
    }
    total_ = total;
    const std::int64_t shown = walking_ ? static_cast<std::int64_t>(after.size()) : total;
    if (shown == shownRows_)
        return 0;
    // The places of the new rows, as long as the old ones follow in order.
    const std::unordered_set<std::int64_t> old(before.begin(), before.end());
    std::vector<int> places;
    std::size_t matched = 0;
    // Past the rows held of a paged list, what follows is not known.
    for (std::size_t k = 0; k < after.size() && (walking_ || before.empty() || matched < before.size()); ++k) {
        if (!old.count(after[k].row.id)) {
            places.push_back(static_cast<int>(k));
        } else if (matched < before.size() && before[matched] == after[k].row.id) {
            ++matched;
        } else {
            places.clear();  // moved: read again
            break;
        }
    }
    if (static_cast<std::int64_t>(places.size()) != shown - shownRows_) {
        // Fewer than shown, or rows among those not held: deleted elsewhere,
        // a new file at the path, or snapshots of an earlier time.
        reload(pairs_);
        return -1;
    }
    // In one run of rows, such as the newest: the rows around keep their
    // snapshots. Until the insertion begins, the rows held still show the
    // list as it was. Rows that came in several places: read again.
    if (places.back() - places.front() + 1 != static_cast<int>(places.size())) {
        reload(pairs_);
        return -1;
    }
    beginInsertRows({}, places.front(), places.back());
    pages_.clear();
    alertPages_.clear();
    alerts_.clear();
    if (walking_)
        walked_ = std::move(after);
    shownRows_ += static_cast<int>(places.size());
    endInsertRows();
    return static_cast<int>(places.size());
}

std::int64_t SnapshotListModel::positionOf(std::int64_t takenAt, std::int64_t id) const
{
    HistoryStore& store = history_.reader();
    if (id == INT64_MAX)
        return store.count(SnapshotFilter(pairs_, takenAt, std::nullopt, true));
    // Those taken later, then those of the same second with a larger id.
    std::int64_t before = store.count(SnapshotFilter(pairs_, takenAt + 1, std::nullopt, true));
    for (const SnapshotRow& r : store.list(SnapshotFilter(pairs_, takenAt, takenAt + 1, true), SIZE_MAX))
        before += r.id > id ? 1 : 0;
    return before;
}

const SnapshotRow* SnapshotListModel::readRowAt(int row) const
{
    const Entry* e = entryAt(row);
    return e && e->damage.isEmpty() ? &e->row : nullptr;
}

QString SnapshotListModel::damageAt(int row) const
{
    const Entry* e = entryAt(row);
    return e ? e->damage : QString();
}

int SnapshotListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : shownRows_;
}

int SnapshotListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SnapshotListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Entry* found = entryAt(index.row());
    if (!found)
        return {};
    const Entry& entry = *found;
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
    if (role == Qt::ToolTipRole && (index.column() == ColNote || index.column() == ColSuspect))
        return suspectWhy(index.row());
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColTaken:
        return qs(localTimeWithZone(r.takenAt, format_));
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
    case ColSuspect:
        return suspectWhy(index.row());
    default:
        return {};
    }
}

QVariant SnapshotListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const kTitles[ColumnCount] = {"Taken", "Pair",  "Price", "Scale trades", "Scale orders",
                                                     "Alerts", "Note", "Suspect because"};
    return section >= 0 && section < ColumnCount ? QVariant(kTitles[section]) : QVariant();
}

std::int64_t SnapshotListModel::idAt(int row) const
{
    const Entry* e = entryAt(row);
    return e ? e->row.id : 0;
}

bool SnapshotListModel::hiddenAt(int row) const
{
    const SnapshotRow* r = readRowAt(row);
    return r && r->hidden;
}

QString SnapshotListModel::suspectWhy(int row) const
{
    const SnapshotRow* read = readRowAt(row);
    if (!read || !findPair(read->pairKind))
        return {};
    const SnapshotRow self = *read;
    // The nearest rows of the same pair on either side, a page away at
    // most; hidden ones are out of the picture, and so are the ones that
    // cannot be read.
    const auto neighbour = [&](int dir) -> std::optional<SnapshotRow> {
        for (int r = row + dir, n = 0; r >= 0 && r < shownRows_ && n < kPageRows; r += dir, ++n) {
            const SnapshotRow* other = readRowAt(r);
            if (other && other->pairKind == self.pairKind && !other->hidden)
                return *other;
        }
        return std::nullopt;
    };
    const std::optional<SnapshotRow> newer = neighbour(-1);
    const std::optional<SnapshotRow> older = neighbour(+1);
    if (!newer || !older)
        return {};
    const PricedSnapshot priced = pricedSnapshot(self);
    if (!isSuspect(pricedSnapshot(*older), priced, pricedSnapshot(*newer)))
        return {};
    const auto price = [&](double p) { return qs(formatPrice(p, self.pairKind, format_)); };
    return QString("price %1 is further from %2 before and %3 after than its pictures reach (%4): misread?")
        .arg(price(self.currentPrice), price(older->currentPrice), price(newer->currentPrice),
             price(priced.spanPrice));
}

std::vector<std::int64_t> SnapshotListModel::idsOf(std::vector<std::pair<int, int>> rowRanges) const
{
    std::sort(rowRanges.begin(), rowRanges.end());
    std::int64_t rows = 0;
    for (const auto& [first, last] : rowRanges)
        rows += last - first + 1;
    std::vector<std::int64_t> ids;
    if (walking_ || rows <= 2 * kPageRows) {
        for (const auto& [first, last] : rowRanges)
            for (int row = first; row <= last; ++row)
                if (const std::int64_t id = idAt(row); id != 0)
                    ids.push_back(id);
        return ids;
    }
    // Many, such as all of a large history: one walk down the list, not a
    // read for each page.
    if (failed_ || rowRanges.empty())
        return ids;
    ids.reserve(static_cast<std::size_t>(rows));
    std::int64_t row = 0;
    auto range = rowRanges.begin();
    history_.reader().forEach(SnapshotFilter(pairs_, std::nullopt, std::nullopt, true), false,
                              [&](const SnapshotRow& r, const ProfileSet*) {
                                  while (range != rowRanges.end() && row > range->second)
                                      ++range;
                                  if (range == rowRanges.end())
                                      return false;
                                  if (row >= range->first)
                                      ids.push_back(r.id);
                                  ++row;
                                  return true;
                              });
    return ids;
}

int SnapshotListModel::rowOf(std::int64_t id) const
{
    if (walking_) {
        const auto found = std::find_if(walked_.begin(), walked_.end(), [id](const Entry& e) { return e.row.id == id; });
        return found == walked_.end() ? -1 : static_cast<int>(found - walked_.begin());
    }
    for (const auto& [page, held] : pages_)
        for (std::size_t k = 0; k < held.rows.size(); ++k)
            if (held.rows[k].row.id == id)
                return static_cast<int>(page * kPageRows + static_cast<std::int64_t>(k));
    // Not held: where the store puts it, when the filter takes it.
    if (failed_ || id == 0)
        return -1;
    try {
        const std::optional<Snapshot> s = history_.reader().load(id, HistoryStore::Pictures::Without);
        const std::int16_t pair = s ? s->reading.pairKind : 0;
        if (!s || !pairs_.takes(pair))
            return -1;
        const std::int64_t row = positionOf(s->takenAt, id);
        return row < shownRows_ && idAt(static_cast<int>(row)) == id ? static_cast<int>(row) : -1;
    } catch (const std::exception&) {
        return -1;
    }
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

    pairFilter = new QComboBox(this);
    pairFilter->setObjectName("pairFilter");
    pairFilter->addItem("All pairs", QVariant::fromValue(PairFilter::all()));
    for (const PairInfo& pair : pairTable())
        pairFilter->addItem(qs(pair.text), QVariant::fromValue(PairFilter::only(pair.kind)));
    // What pelmora-read stores without --pair.
    pairFilter->addItem("No pair", QVariant::fromValue(PairFilter::none()));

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
    // Rows of one height, columns of widths known before any row is read:
    // a view of a million rows asks only for the rows it shows.
    snapshotList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    snapshotList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    snapshotList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    {
        const QFontMetrics metrics(snapshotList->font());
        const QString widest[ColumnCount] = {"2009-12-14 10:05:33 UTC+10:30", "EUR/USD", "123.456", "Scale trades",
                                             "Scale orders", "longShare crosses-above 70", "hidden, suspect",
                                             "price 1.2345 is further from"};
        int width = 0;
        for (int column = 0; column < ColumnCount; ++column) {
            const int text = metrics.horizontalAdvance(widest[column]);
            const int header = metrics.horizontalAdvance(model_->headerData(column, Qt::Horizontal).toString());
            const int w = std::max(text, header) + 3 * metrics.averageCharWidth();
            snapshotList->setColumnWidth(column, w);
            width += w;
        }
        listWidth_ = width + 2 * snapshotList->frameWidth() + snapshotList->verticalScrollBar()->sizeHint().width();
    }
    snapshotList->installEventFilter(this);
    // The list keeps this many rows on the smallest screen; the Recorded
    // table below gives up its room first.
    snapshotList->setMinimumHeight(listHeight(kLeastListRows));

    dateField = new QDateEdit(QDate::currentDate(), this);
    dateField->setObjectName("dateField");
    dateField->setCalendarPopup(true);
    dateField->setDisplayFormat("yyyy-MM-dd");
    goToDateButton = new QPushButton("&Go to date", this);
    goToDateButton->setObjectName("goToDateButton");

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
    // As high as its rows, never higher; where the screen is short it
    // scrolls.
    recordingResults->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    recordingResults->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    recordingResults->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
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
    top->addWidget(dateField);
    top->addWidget(goToDateButton);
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
    // Every column in view where the screen has room; else the list scrolls.
    const QMargins margins = layout->contentsMargins();
    int width = listWidth_ + margins.left() + margins.right();
    if (const QScreen* screen = this->screen())
        width = std::min(width, screen->availableGeometry().width() * 9 / 10);
    // The list as tall again as it must be, where the screen has room.
    resize(std::max(width, 520), layout->sizeHint().height() + listHeight(kLeastListRows) - listHeight(0));
    FitOnScreen(this);

    connect(pairFilter, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(snapshotList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { currentId_ = model_->idAt(current.row()); });
    connect(goToDateButton, &QPushButton::clicked, this, [this] { guard_.run([this] { GoToDateClick(); }); });
    connect(dateField, &QDateEdit::editingFinished, this, [this] { guard_.run([this] { GoToDateClick(); }); });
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
        if (isVisible() && changed.touches(pairFilter->currentData().value<PairFilter>()))
            snapshotsAdded();
    });
}

void HistoryWindow::setHistoryPath(const std::string& path)
{
    model_->forgetDamage();
    history_.setPath(path);
}

void HistoryWindow::refresh()
{
    // A reload must not move the cursor off the user's row, nor the view.
    const int currentRow = snapshotList->currentIndex().row();
    const std::int64_t current = currentId_;
    const std::int64_t top = topId();
    const bool scrolled = snapshotList->verticalScrollBar()->value() > 0;
    model_->reload(pairFilter->currentData().value<PairFilter>());
    const int row = model_->rowOf(current);
    // On its snapshot when the list still holds it, else about where it was.
    if (model_->rowCount() > 0)
        snapshotList->setCurrentIndex(
            model_->index(row >= 0 ? row : std::clamp(currentRow, 0, model_->rowCount() - 1), 0));
    keepAtTop(top, scrolled);
    showCount();
    showRecorded();
    showWriteHealth();
}

void HistoryWindow::snapshotsAdded()
{
    const std::int64_t top = topId();
    // The user's row in view stays in view as rows come above it.
    const QModelIndex current = snapshotList->currentIndex();
    const bool currentInView =
        current.isValid() && snapshotList->viewport()->rect().intersects(snapshotList->visualRect(current));
    const bool scrolled = snapshotList->verticalScrollBar()->value() > 0 || (currentInView && current.row() > 0);
    const std::int64_t currentId = currentId_;
    // Rows inserted, not reset: the selection and the current row stay on
    // their snapshots. Read again, the current row is found again.
    const int added = model_->addNewer();
    if (added < 0 && model_->rowCount() > 0) {
        const int row = model_->rowOf(currentId);
        snapshotList->setCurrentIndex(model_->index(row >= 0 ? row : 0, 0));
    }
    if (added != 0)
        keepAtTop(top, scrolled);
    showCount();
    showRecorded();
    showWriteHealth();
}

std::int64_t HistoryWindow::topId() const
{
    // Pixel 0 of the viewport, not row 0: the row in view there may be cut off. An empty list
    // gives row -1 and so id 0.
    return model_->idAt(snapshotList->rowAt(0));
}

void HistoryWindow::keepAtTop(std::int64_t id, bool scrolled)
{
    // At the very top the newest rows show as they come; scrolled down,
    // the rows in view stay in view.
    const int row = model_->rowOf(id);
    // When the view was scrolled and its top row is gone, neither branch applies and the position
    // is left as it is.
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
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i])
            outcomes_[i] = outcomes[i];
    showRecorded();
    showWriteHealth();
}

void HistoryWindow::showRecorded()
{
    for (const PairInfo& pair : pairTable()) {
        const auto i = static_cast<std::size_t>(pair.kind - 1);
        std::optional<IntakeOutcome> shown = outcomes_[i];
        // The newest downloaded snapshot of the pair, whoever recorded it: a
        // few of the newest rows looked at, as files loaded since stand among them.
        try {
            int looked = 0;
            history_.reader().forEach(SnapshotFilter(PairFilter::only(pair.kind), std::nullopt, std::nullopt, true), false,
                                      [&](const SnapshotRow& r, const ProfileSet*) {
                                          if (r.source.kind == SourceKind::Download) {
                                              if (!shown || shown->takenAt < r.takenAt) {
                                                  shown = IntakeOutcome{};
                                                  shown->pairKind = pair.kind;
                                                  shown->result = IntakeResult::Stored;
                                                  shown->id = r.id;
                                                  shown->takenAt = r.takenAt;
                                              }
                                              return false;
                                          }
                                          return ++looked < SnapshotListModel::kPageRows;
                                      });
        } catch (const std::exception&) {
            // The list's message says why the history cannot be read.
        }
        if (!shown)
            continue;
        const int row = static_cast<int>(i);
        recordingResults->item(row, 1)->setText(qs(localTimeWithZone(shown->takenAt, format_)));
        QTableWidgetItem* result = recordingResults->item(row, 2);
        result->setText(outcomeText(*shown));
        // The whole text, however long, also where the column cuts it.
        result->setToolTip(result->text());
    }
    recordingResults->resizeRowsToContents();
    fitRecordingResults();
}

int HistoryWindow::listHeight(int rows) const
{
    const QHeaderView& header = *snapshotList->horizontalHeader();
    return std::max(header.height(), header.sizeHint().height()) + 2 * snapshotList->frameWidth() +
           snapshotList->horizontalScrollBar()->sizeHint().height() +
           rows * snapshotList->verticalHeader()->defaultSectionSize();
}

void HistoryWindow::fitRecordingResults()
{
    // All five pairs in view, each row as high as its wrapped text, where the
    // screen has room; at least the first two where it has not.
    const QHeaderView& header = *recordingResults->horizontalHeader();
    const int frame = std::max(header.height(), header.sizeHint().height()) + 2 * recordingResults->frameWidth();
    int height = frame;
    for (int row = 0; row < recordingResults->rowCount(); ++row)
        height += recordingResults->rowHeight(row);
    recordingResults->setMaximumHeight(height);
    recordingResults->setMinimumHeight(
        std::min(height, frame + recordingResults->rowHeight(0) + recordingResults->rowHeight(1)));
    recordingResults->updateGeometry();
    // Taller rows make the window taller, as far as the screen lets it.
    if (isVisible() && layout()) {
        layout()->activate();
        const int lacking = height - recordingResults->height();
        if (lacking > 0) {
            resize(width(), this->height() + lacking);
            FitOnScreen(this);
        }
    }
}

std::vector<std::pair<int, int>> HistoryWindow::selectedRanges() const
{
    // Ranges, not rows: all of a million is one range.
    std::vector<std::pair<int, int>> ranges;
    for (const QItemSelectionRange& range : snapshotList->selectionModel()->selection())
        ranges.emplace_back(range.top(), range.bottom());
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

std::int64_t HistoryWindow::selectedCount() const
{
    std::int64_t n = 0;
    for (const auto& [first, last] : selectedRanges())
        n += last - first + 1;
    return n;
}

std::vector<std::int64_t> HistoryWindow::selectedIds() const
{
    return model_->idsOf(selectedRanges());
}

void HistoryWindow::LoadClick()
{
    // Load works on the current row alone, even when several are selected. Without a current row
    // the id is 0 and nothing happens.
    const std::int64_t id = model_->idAt(snapshotList->currentIndex().row());
    if (id != 0 && loadSnapshot)
        loadSnapshot(id);
}

void HistoryWindow::DeleteClick()
{
    // Asked with the number the user selected, every row of the filter with
    // Ctrl+A; the ids are read only once the user agrees.
    const std::int64_t count = selectedCount();
    if (count == 0)
        return;
    const QString question = count == 1 ? QString("Delete 1 snapshot?")
                                         : qs("Delete " + formatValueLabel(static_cast<double>(count), ",") + " snapshots?");
    if (!guard_.interaction().askYesNo(question))
        return;
    const int row = snapshotList->currentIndex().row();
    const std::vector<std::int64_t> ids = selectedIds();
    // In batches: each a transaction of its own, so that none holds the
    // file long; what is deleted stays deleted when a later batch fails.
    for (std::size_t at = 0; at < ids.size(); at += kDeleteBatch)
        history_.remove(std::span<const std::int64_t>(ids).subspan(at, std::min(kDeleteBatch, ids.size() - at)));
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
    // The news this sends leads only to addNewer(), which skips ids it already holds and would
    // leave their old flags in place.
    history_.setHidden(ids, hidden);
    // The flags of rows held change too: read them again.
    refresh();
}

void HistoryWindow::GoToDateClick()
{
    if (model_->rowCount() == 0)
        return;
    // The newest first: the day's newest is the first taken before the next day.
    const QDateTime nextDay = dateField->date().addDays(1).startOfDay();
    const std::int64_t row = model_->positionOf(nextDay.toSecsSinceEpoch());
    const QModelIndex index = model_->index(static_cast<int>(std::min<std::int64_t>(row, model_->rowCount() - 1)), 0);
    snapshotList->setCurrentIndex(index);
    snapshotList->scrollTo(index, QAbstractItemView::PositionAtTop);
    snapshotList->setFocus();
}

void HistoryWindow::TimelineClick()
{
    const PairFilter pairs = pairFilter->currentData().value<PairFilter>();
    // All pairs, or the snapshots without one: a timeline needs a pair's pips.
    if (pairs.isAll() || pairs.isNone()) {
        timelinePairs->popup(timelineButton->mapToGlobal(QPoint(0, timelineButton->height())));
        // Return takes the first pair at once, no arrow key needed first.
        timelinePairs->setActiveAction(timelinePairs->actions().value(0));
    } else if (openTimeline)
        openTimeline(*pairs.storedKind());
}

bool HistoryWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the key from the table itself. Keys other than Delete go on to it as
    // usual.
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
    // Puts the keyboard on the list at once, so the arrows, Enter and Delete work without a click
    // first.
    snapshotList->setFocus();
}

} // namespace pelmora
