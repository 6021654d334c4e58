// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: any bytes as a history file, read as pelmora-history and
// the History window read it. Errors are fine; crashes, leaks and undefined
// behaviour are not.
#include "base/error.h"
#include "history/store/history_store.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <bit>
#include <cstdio>
#include <algorithm>
#include <optional>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// Snapshots of an input whose pictures are read again.
constexpr std::size_t kChecked = 1;

// One file per fuzzing process, gone when the process ends; in memory where
// there is /dev/shm, so that SQLite's reads and its side files cost no disk.
std::string inputFolder()
{
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    if (std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0)
        return shm.string();
    return std::filesystem::temp_directory_path(ec).string();
}

struct InputFile {
    const std::string path = inputFolder() + "/pelmora_fuzz_history_" + std::to_string(::getpid()) + ".sqlite";
    void clear() const
    {
        for (const char* end : {"", "-wal", "-shm"})
            std::remove((path + end).c_str());
    }
    ~InputFile() { clear(); }
};

// What the check reads again of an input's first snapshot. An input whose
// first snapshot is the previous input's in every byte that the reading
// again depends on takes the same path through it: its pictures are not
// decoded twice, which would cost most of the input for no new coverage.
struct ReadAgain {
    using SnapshotSource = pelmora::SnapshotSource;
    using ProfileSet = pelmora::ProfileSet;
    using PngBytes = pelmora::PngBytes;
    using Snapshot = pelmora::Snapshot;

    std::int64_t id = 0;
    std::int64_t takenAt = 0;
    SnapshotSource source;
    std::int16_t pairKind = 0;
    double currentPrice = 0;
    std::int32_t scaleTrades = 0;
    std::int32_t scaleOrders = 0;
    ProfileSet profiles;
    PngBytes tradesPng;
    PngBytes ordersPng;

    static ReadAgain of(const Snapshot& s)
    {
        return {s.id, s.takenAt, s.source, s.reading.pairKind, s.reading.currentPrice, s.reading.scaleTrades,
                s.reading.scaleOrders, s.reading.profiles, s.tradesPng, s.ordersPng};
    }
    // NaN prices compare by their bits, so that a NaN read twice is the same.
    friend bool operator==(const ReadAgain& a, const ReadAgain& b)
    {
        return a.id == b.id && a.takenAt == b.takenAt && a.source == b.source && a.pairKind == b.pairKind &&
               std::bit_cast<std::uint64_t>(a.currentPrice) == std::bit_cast<std::uint64_t>(b.currentPrice) &&
               a.scaleTrades == b.scaleTrades && a.scaleOrders == b.scaleOrders && a.profiles == b.profiles &&
               a.tradesPng == b.tradesPng && a.ordersPng == b.ordersPng;
    }
};

} // namespace

// SQLite allocates often and is used on this thread only: no counting of
// its memory and no locking of a connection for each call.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace pelmora;
    static const InputFile input;
    static std::optional<ReadAgain> lastReadAgain;
    const std::string& path = input.path;
    input.clear();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        HistoryStore store(path, HistoryStore::Access::Read);
        store.count(PairFilter::all());
        store.count(PairFilter::only(1));
        store.count(PairFilter::none());
        for (const SnapshotRow& row : store.list(PairFilter::all(), 50)) {
            store.list(PairFilter::only(row.pairKind), 5, ListCursor{row.takenAt, row.id});
            store.load(row.id, HistoryStore::Pictures::Without);
            store.load(row.id);
        }
        // The check reads again the first snapshot by id.
        std::optional<std::int64_t> firstId;
        store.forEach(PairFilter::all(), true, [&](const SnapshotRow& row, const ProfileSet*) {
            firstId = std::min(firstId.value_or(row.id), row.id);
            return true;
        });
        std::optional<ReadAgain> first;
        if (firstId)
            if (const std::optional<Snapshot> whole = store.load(*firstId))
                first = ReadAgain::of(*whole);
        const bool same = first && lastReadAgain == first;
        lastReadAgain = first;
        // Decoding the seed's real pictures costs most of an input: the first
        // snapshot's are compared with its stored reading, on this thread.
        store.check({}, 1, same ? 0 : kChecked);
    } catch (const Error&) {
    }
    return 0;
}
