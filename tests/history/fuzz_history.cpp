// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: any bytes as a history file, read as pelmora-history and
// the History window read it. Errors are fine; crashes, leaks and undefined
// behaviour are not.
#include "error.h"
#include "history_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

// One file per fuzzing process, gone when the process ends.
struct InputFile {
    const std::string path = "/tmp/pelmora_fuzz_history_" + std::to_string(::getpid()) + ".sqlite";
    void clear() const
    {
        for (const char* end : {"", "-wal", "-shm"})
            std::remove((path + end).c_str());
    }
    ~InputFile() { clear(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace pelmora;
    static const InputFile input;
    const std::string& path = input.path;
    input.clear();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        HistoryStore store(path, HistoryStore::Access::Read);
        store.count(0);
        store.count(1);
        store.count(kNoPairOnly);
        for (const SnapshotRow& row : store.list(0, 50)) {
            store.list(row.pairKind, 5, ListCursor{row.takenAt, row.id});
            store.load(row.id, HistoryStore::Pictures::Without);
            store.load(row.id);
        }
        store.forEach(0, true, [](const SnapshotRow&, const ProfileSet*) { return true; });
        store.check();
    } catch (const Error&) {
    }
    return 0;
}
