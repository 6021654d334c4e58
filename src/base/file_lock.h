// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An advisory lock for a read, change and write of a small file by several
// programs at once (the alert rules: the command line and the window). The
// lock is held on a file of its own beside the target, NAME.lock, since the
// target itself is replaced by each write.
#include <chrono>
#include <string>

namespace pelmora {

class FileLock {
public:
    // Waits at most `wait` for the lock on `path`.lock; raises an Error
    // naming `what` and the file when it is not had by then or cannot be made.
    FileLock(const std::string& path, const char* what,
             std::chrono::milliseconds wait = std::chrono::milliseconds(10'000));
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

} // namespace pelmora
