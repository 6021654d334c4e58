// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history/history_controller.h"

#include "notify/alert_notices.h"

#include "base/pairs.h"
#include "base/platform.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace pelmora {

namespace {

// Keeps one reading and one writing connection on a history file, opened on need, and turns
// changes of the file into signals for the views. A timer calls checkFile(), which holds the
// file's identity and data version against the values last seen; writes made through this object
// go to changed() directly. changed() takes the present state as seen, compares counts per pair
// kind with the last ones and emits snapshotsChanged. Where the file itself was replaced, reader_
// has to be dropped before changed(true): the new identity is recorded first, and reader() would
// then take the old connection for a current one.
struct FileId {
    bool missing = true;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Device and inode together tell a file from another one later put at the same path; an inode
// number is unique only within its device.
FileId fileAt(const std::string& path)
{
    const FileFacts info = FileFactsOf(path);
    if (!info.found)
        return {};
    return {false, info.device, info.identity};
}

} // namespace

bool ChangedPairs::concerns(std::int16_t pairKind) const
{
    return all || std::binary_search(kinds.begin(), kinds.end(), pairKind);
}

// A filter with one stored kind asks for that kind alone, other filters for any change. With kinds
// {0, 3}, a filter whose stored kind is 2 is not touched.
bool ChangedPairs::touches(PairFilter pairs) const
{
    if (const auto kind = pairs.storedKind())
        return concerns(*kind);
    return all || !kinds.empty();
}

HistoryController::HistoryController(std::string path, QObject* parent)
    : QObject(parent)
    , path_(std::move(path))
    , notices_([this](const std::string& why) {
        // On the delivery thread: told on the window's.
        QMetaObject::invokeMethod(
            this, [this, text = QString::fromStdString(why)] { emit noticeUndelivered(text); }, Qt::QueuedConnection);
    })
{
    watchTimer = new QTimer(this);
    watchTimer->setInterval(kWatchMs);
    connect(watchTimer, &QTimer::timeout, this, [this] { checkFile(); });
    // Before the first tick: seenMissing_ starts as true, so a file already there would otherwise
    // be reported as newly made.
    takeAsSeen();
    watchTimer->start();
}

HistoryController::~HistoryController()
{
    // The recording's thread first: it may be storing.
    recorder_.reset();
}

void HistoryController::setPath(const std::string& path)
{
    if (path == path_)
        return;
    path_ = path;
    reader_.reset();
    writer_.reset();
    changed(true);
}

HistoryStore& HistoryController::reader()
{
    const FileId now = fileAt(path_);
    if (reader_ && (now.missing || now.device != seenDevice_ || now.inode != seenInode_))
        reader_.reset();
    if (!reader_) {
        reader_ = std::make_unique<HistoryStore>(path_, HistoryStore::Access::Read, &health_);
        ++readerOpenings_;
        seenVersion_ = reader_->dataVersion();
        seenMissing_ = now.missing;
        seenDevice_ = now.device;
        seenInode_ = now.inode;
        // What the views read from now on: the counts later news is told against.
        try {
            seenPairs_ = pairCounts(*reader_);
            pairsSeen_ = true;
        } catch (const std::exception&) {
            // The next news tells every view; their own reads say why.
            pairsSeen_ = false;
        }
    }
    return *reader_;
}

AlertLog& HistoryController::alertReader()
{
    reader();
    // The opening number is compared, not the pointer, since a new store may get the address of
    // the old one.
    if (!alertReader_ || alertReaderOpening_ != readerOpenings_) {
        alertReader_.reset();
        alertReader_ = std::make_unique<AlertLog>(*reader_);
        alertReaderOpening_ = readerOpenings_;
    }
    return *alertReader_;
}

void HistoryController::takeAsSeen()
{
    const FileId now = fileAt(path_);
    seenMissing_ = now.missing;
    seenDevice_ = now.device;
    seenInode_ = now.inode;
    // -1 stays when there is no connection to ask; reader() sets the real version when it opens
    // one.
    seenVersion_ = -1;
    if (reader_ && !now.missing) {
        try {
            seenVersion_ = reader_->dataVersion();
        } catch (const std::exception&) {
            reader_.reset();
        }
    }
}

// Ten snapshots, two of them hidden, the newest with id 57, give {10, 8, 57}. The id tells of a
// change that leaves both counts alike, such as one removed and a newer one stored.
std::map<std::int16_t, HistoryController::PairCounts> HistoryController::pairCounts(HistoryStore& store)
{
    std::map<std::int16_t, PairCounts> now;
    for (const std::int16_t kind : countedKinds()) {
        const PairFilter pair = PairFilter::only(kind);
        const SnapshotFilter every(pair, std::nullopt, std::nullopt, true);
        PairCounts c;
        c.all = store.count(every);
        // A kind without snapshots gets no entry; changed() reads a missing key as none.
        if (c.all == 0)
            continue;
        c.shown = store.count(SnapshotFilter(pair));
        const std::vector<SnapshotRow> newest = store.list(every, 1);
        c.newest = newest.empty() ? 0 : newest.front().id;
        now[kind] = c;
    }
    return now;
}

// This order becomes that of ChangedPairs::kinds, where concerns() does a binary search, so it
// must stay ascending.
std::vector<std::int16_t> HistoryController::countedKinds()
{
    std::vector<std::int16_t> kinds{0};
    for (const PairInfo& pair : pairTable())
        kinds.push_back(pair.kind);
    return kinds;
}

void HistoryController::changed(bool all)
{
    takeAsSeen();
    ChangedPairs news;
    // Settled before reader() is called below: an opening there replaces seenPairs_ with the
    // present counts, and the comparison would find no difference.
    news.all = all || !pairsSeen_;
    pairsSeen_ = false;
    if (!seenMissing_) {
        try {
            // Read where the views read: what they will find.
            std::map<std::int16_t, PairCounts> now = pairCounts(reader());
            for (const std::int16_t kind : countedKinds()) {
                const auto a = seenPairs_.find(kind);
                const auto b = now.find(kind);
                // Differs when only one side has the kind, or both have it with other numbers:
                // hiding one turns {10, 8, 57} into {10, 7, 57}.
                if ((a == seenPairs_.end()) != (b == now.end()) || (a != seenPairs_.end() && !(a->second == b->second)))
                    news.kinds.push_back(kind);
            }
            // A write that moved no count (a note, a fired alert) may still show.
            if (news.kinds.empty())
                news.all = true;
            seenPairs_ = std::move(now);
            pairsSeen_ = true;
        } catch (const std::exception&) {
            // The views find out why when they read.
            news.all = true;
        }
    }
    emit snapshotsChanged(news);
}

void HistoryController::passOnNotices()
{
    // Whoever opened the file in this process, the window or the recording.
    for (const std::string& notice : health_.takeNotices())
        emit historyNotice(QString::fromStdString(notice));
}

void HistoryController::checkFile()
{
    // Ahead of the returns below, so notices go out even when the file is missing or unchanged.
    passOnNotices();
    const FileId now = fileAt(path_);
    if (now.missing) {
        // Told once: changed() sets seenMissing_, and later ticks stay silent until a file
        // appears.
        if (!seenMissing_) {
            // Gone: the views say so.
            reader_.reset();
            changed(true);
        }
        return;
    }
    if (seenMissing_ || now.device != seenDevice_ || now.inode != seenInode_) {
        // Made, or made anew: read from the new file.
        reader_.reset();
        changed(true);
        return;
    }
    if (!reader_)
        return;  // nobody reads yet: nothing to tell
    try {
        // writer_ is another connection too, but changed() has already taken its writes as seen,
        // so they are not told twice here.
        if (reader_->dataVersion() == seenVersion_)
            return;
    } catch (const std::exception&) {
        reader_.reset();
        changed(true);
        return;
    }
    changed(false);
}

IntakeOutcome HistoryController::takeIn(const Snapshot& snapshot, const std::string& alertRulesPath)
{
    if (!writer_)
        writer_ = std::make_unique<HistoryStore>(path_, HistoryStore::Access::Write, &health_);
    IntakeOutcome taken;
    try {
        taken = TakeIn(*writer_, snapshot, alertRulesPath);
    } catch (...) {
        // Opened again next time: the file may have been mended meanwhile.
        writer_.reset();
        throw;
    }
    // Same and Failed add no snapshot, so the views have nothing to reread.
    if (taken.result == IntakeResult::Stored)
        changed(false);
    announce(notices_, taken);
    told(taken);
    return taken;
}

void HistoryController::told(const IntakeOutcome& outcome)
{
    if (outcome.result != IntakeResult::Stored)
        return;
    if (outcome.alertProblem.empty()) {
        alertProblem_.clear();
        return;
    }
    // exchange() returns the reason held before. Stored snapshots with reasons A, A, B, A emit at
    // the first, third and fourth.
    if (std::exchange(alertProblem_, outcome.alertProblem) != outcome.alertProblem)
        emit alertsNotChecked(QString::fromStdString(outcome.alertProblem));
}

int HistoryController::remove(std::span<const std::int64_t> ids)
{
    if (!writer_)
        writer_ = std::make_unique<HistoryStore>(path_, HistoryStore::Access::Write, &health_);
    const int n = writer_->remove(ids);
    if (n > 0)
        changed(false);
    return n;
}

int HistoryController::setHidden(std::span<const std::int64_t> ids, bool hidden)
{
    if (!writer_)
        writer_ = std::make_unique<HistoryStore>(path_, HistoryStore::Access::Write, &health_);
    const int n = writer_->setHidden(ids, hidden);
    if (n > 0)
        changed(false);
    return n;
}

// Settings and clock count only on the call that makes the recorder; later calls just start it
// again.
void HistoryController::startRecording(const RecorderSettings& settings, std::function<QDateTime()> clock)
{
    if (!recorder_) {
        RecorderSettings rs = settings;
        rs.historyPath = path_;
        rs.health = &health_;
        recorder_ = std::make_unique<HistoryRecorder>(rs, std::move(clock), notices_);
        connect(recorder_.get(), &HistoryRecorder::pairRecorded, this, [this](const IntakeOutcome& outcome) {
            // Stored by the recording's own connection: news now, not at the next look.
            if (outcome.result == IntakeResult::Stored)
                checkFile();
            told(outcome);
            emit pairRecorded(outcome);
        });
    }
    recorder_->start();
}

// Waits for a running round's thread to end. The recorder is kept, so its last outcomes can still
// be read.
void HistoryController::stopRecording()
{
    if (recorder_)
        recorder_->stop();
}

} // namespace pelmora
