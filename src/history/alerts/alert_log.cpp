// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/alerts/alert_log.h"

#include "base/platform.h"
#include "history/analysis/timeline_map.h"
#include "history/store/previous_snapshot.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace pelmora {

namespace {

constexpr int kBusyTimeoutMs = 5000;

bool tableExists(SQLite::Database& db)
{
    SQLite::Statement st(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'fired_alerts'");
    return st.executeStep();
}

FiredAlert firedAlertAt(SQLite::Statement& st)
{
    FiredAlert a;
    a.rule = st.getColumn(0).getString();
    a.pairKind = static_cast<std::int16_t>(st.getColumn(1).getInt());
    a.snapshotId = st.getColumn(2).getInt64();
    a.takenAt = st.getColumn(3).getInt64();
    a.value = st.getColumn(4).getDouble();
    return a;
}

AlertPoint pointOf(const SnapshotRow& row, SnapshotSignals signals)
{
    return {row.id, row.takenAt, std::move(signals)};
}

} // namespace

template <typename F>
auto AlertLog::guarded(const char* doing, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const SQLite::Exception& e) {
        throw Error("The fired alerts in the history '" + path_ + "' " + doing + ": " + e.what() + ".");
    }
}

AlertLog::AlertLog(const std::string& historyPath, HistoryStore::Access access)
    : path_(historyPath)
{
    guarded("cannot be opened", [&] {
        const bool write = access == HistoryStore::Access::Write;
        own_ = std::make_unique<SQLite::Database>(historyFileUri(path_),
                                                  SQLite::OPEN_URI | (write ? SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE
                                                                            : SQLite::OPEN_READONLY),
                                                  kBusyTimeoutMs);
        db_ = own_.get();
        // Its own table, made the same way by every layout of the history.
        if (write)
            db_->exec("CREATE TABLE IF NOT EXISTS fired_alerts (id INTEGER PRIMARY KEY, rule TEXT NOT NULL, "
                      "pair INTEGER NOT NULL, snapshot_id INTEGER NOT NULL, taken_at INTEGER NOT NULL, "
                      "value REAL NOT NULL)");
        // The History window asks for the alerts of a page of snapshots.
        if (write)
            db_->exec("CREATE INDEX IF NOT EXISTS fired_alerts_snapshot ON fired_alerts (snapshot_id)");
        hasTable_ = write || tableExists(*db_);
    });
}

AlertLog::AlertLog(HistoryStore& reader)
    : path_(reader.path())
    , db_(reader.db_.get())
{
    if (!db_)
        throw Error("The history '" + path_ + "' is not open.");
    guarded("cannot be read", [&] { hasTable_ = tableExists(*db_); });
}

AlertLog::~AlertLog() = default;

void AlertLog::add(std::span<const FiredAlert> alerts)
{
    if (alerts.empty())
        return;
    guarded("cannot be written", [&] {
        SQLite::Transaction tx(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement st(*db_, "INSERT INTO fired_alerts (rule, pair, snapshot_id, taken_at, value) "
                                   "VALUES (?, ?, ?, ?, ?)");
        for (const FiredAlert& a : alerts) {
            st.bind(1, a.rule);
            st.bind(2, a.pairKind);
            st.bind(3, a.snapshotId);
            st.bind(4, a.takenAt);
            st.bind(5, a.value);
            st.exec();
            st.reset();
        }
        tx.commit();
    });
}

bool AlertLog::hasTable()
{
    if (!hasTable_)
        hasTable_ = guarded("cannot be read", [&] { return tableExists(*db_); });
    return hasTable_;
}

std::vector<FiredAlert> AlertLog::ofSnapshots(std::span<const std::int64_t> snapshotIds)
{
    std::vector<FiredAlert> found;
    if (snapshotIds.empty() || !hasTable())
        return found;
    // Well under SQLite's least limit of bound values per statement.
    constexpr std::size_t kIdsPerQuery = 500;
    guarded("cannot be read", [&] {
        for (std::size_t from = 0; from < snapshotIds.size(); from += kIdsPerQuery) {
            const std::span<const std::int64_t> ids =
                snapshotIds.subspan(from, std::min(kIdsPerQuery, snapshotIds.size() - from));
            std::string sql = "SELECT rule, pair, snapshot_id, taken_at, value FROM fired_alerts WHERE snapshot_id IN (";
            for (std::size_t i = 0; i < ids.size(); ++i)
                sql += i == 0 ? "?" : ",?";
            sql += ") ORDER BY taken_at, id";
            SQLite::Statement st(*db_, sql);
            for (std::size_t i = 0; i < ids.size(); ++i)
                st.bind(static_cast<int>(i + 1), ids[i]);
            while (st.executeStep())
                found.push_back(firedAlertAt(st));
        }
    });
    // Chunks of a long list each come oldest first; so does the whole.
    std::stable_sort(found.begin(), found.end(),
                     [](const FiredAlert& a, const FiredAlert& b) { return a.takenAt < b.takenAt; });
    return found;
}

void AlertLog::forEach(std::int16_t pairKind, const std::function<bool(const FiredAlert&)>& visit,
                       std::optional<std::int64_t> from, std::optional<std::int64_t> to)
{
    if (!hasTable())
        return;
    guarded("cannot be read", [&] {
        std::string where;
        for (const auto& [term, wanted] : {std::pair{"pair = :pair", pairKind != 0},
                                           std::pair{"taken_at >= :from", from.has_value()},
                                           std::pair{"taken_at < :to", to.has_value()}})
            if (wanted)
                where += (where.empty() ? " WHERE " : " AND ") + std::string(term);
        SQLite::Statement st(*db_, "SELECT rule, pair, snapshot_id, taken_at, value FROM fired_alerts" + where +
                                       " ORDER BY taken_at, id");
        if (pairKind != 0)
            st.bind(":pair", pairKind);
        if (from)
            st.bind(":from", *from);
        if (to)
            st.bind(":to", *to);
        while (st.executeStep())
            if (!visit(firedAlertAt(st)))
                break;
    });
}

std::vector<FiredAlert> checkAlertsAfterStore(HistoryStore& store, AlertLog& log, std::span<const AlertRule> rules,
                                              const SnapshotRow& row, const ProfileSet& profiles, int binPips)
{
    if (std::none_of(rules.begin(), rules.end(), [&](const AlertRule& r) { return r.pairKind == row.pairKind; }))
        return {};
    // The two before it: the previous one's change of the long share needs its own previous.
    const std::vector<StoredProfiles> before = snapshotsBefore(store, row.pairKind, {row.takenAt, row.id}, 2);
    SignalSeries series(binPips);
    std::optional<AlertPoint> previous;
    if (before.size() == 2)
        series.follow(before[1].row, before[1].profiles);
    if (!before.empty())
        previous = pointOf(before[0].row, series.next(before[0].row, before[0].profiles));
    const AlertPoint now = pointOf(row, series.next(row, profiles));
    std::vector<FiredAlert> fired = firedAlerts(rules, row.pairKind, now, previous);
    log.add(fired);
    return fired;
}

std::string newAlertRuleWarning(const AlertRule& rule, const std::string& historyPath)
{
    if (historyPath.empty() || !PathExists(historyPath))
        return newAlertRuleWarning(rule, 0, false);
    try {
        HistoryStore store(historyPath, HistoryStore::Access::Read);
        const SnapshotFilter pair(rule.pairKind, std::nullopt, std::nullopt, true);
        const std::int64_t stored = store.count(pair);
        bool reached = false;
        if (stored > 0 && isPriceLevel(rule.signal))
            store.forEach(pair, false, [&](const SnapshotRow& row, const ProfileSet*) {
                const PricedSnapshot priced = pricedSnapshot(row);
                reached = std::fabs(priced.price - rule.threshold) <= priced.spanPrice;
                return !reached;
            });
        return newAlertRuleWarning(rule, stored, reached);
    } catch (const std::exception& e) {
        return std::string(e.what()) + " The rule '" + alertRuleText(rule) + "' is kept.";
    }
}

} // namespace pelmora
