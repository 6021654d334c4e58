// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the stores of one caller (the window, a command-line run, the
// recording) have to tell it: how writing each history went, and what
// opening one did beside, to be said to the user once. The caller holds it
// and hands it to the stores it opens; any thread may write it.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pelmora {

struct WriteHealth {
    std::int64_t failingSince = 0;  // seconds since 1970 of the first failure in a row; 0 while writes succeed
    std::string reason;             // the last failure's text
};

class HistoryHealth {
public:
    // How writing the history at `path` went, whichever store of this holder wrote.
    WriteHealth writeHealth(const std::string& path) const;
    void noteWritten(const std::string& path);
    void noteFailed(const std::string& path, const std::string& reason);

    // Oldest first, since the last call: the side files of an earlier
    // history set aside.
    std::vector<std::string> takeNotices();
    void addNotice(std::string text);

private:
    mutable std::mutex mutex_;
    std::map<std::string, WriteHealth> health_;
    std::vector<std::string> notices_;
};

} // namespace pelmora
