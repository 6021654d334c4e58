// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/file_lock.h"

#include "base/bounded_read.h"
#include "base/error.h"
#ifdef _WIN32
#include "base/windows_text.h"
#endif

#include <filesystem>
#include <system_error>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pelmora {

namespace {

// The pause between two tries; a lock that comes free may be noticed this much later.
constexpr std::chrono::milliseconds kRetry{10};

std::string cannotLock(const char* what, const std::string& path, const std::string& reason)
{
    return std::string(what) + " " + quotedFileName(path) + " cannot be changed: " + reason + ".";
}

// Whole seconds, so the default wait of 10,000 ms reads "10 s".
std::string busy(std::chrono::milliseconds wait)
{
    return "another program has held their lock for " + std::to_string(wait.count() / 1000) +
           " s; try again once it is done";
}

} // namespace

// When a constructor throws, its destructor does not run. Each failure after the open therefore
// closes the handle itself, and the member is set only once the lock is held.
FileLock::FileLock(const std::string& path, const char* what, std::chrono::milliseconds wait)
{
    const std::string lockPath = path + ".lock";
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::path(std::u8string(lockPath.begin(), lockPath.end())).parent_path();
    // A bare file name has no folder to make. The error code is not looked at: if the folder is
    // still missing, opening the lock file fails and gives the reason.
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);
    // The steady clock keeps the deadline unaffected by changes to the system time. It is tested
    // only after a failed try, so a wait of zero still tries once.
    const auto until = std::chrono::steady_clock::now() + wait;
#ifdef _WIN32
    const std::wstring wide = WideFromUtf8(lockPath);
    // Sharing for reading and writing lets several programs open the file together; they then
    // compete in LockFileEx instead of failing here.
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw Error(cannotLock(what, path,
                               "its lock " + quotedFileName(lockPath) + " cannot be made: " +
                                   std::system_category().message(static_cast<int>(::GetLastError()))));
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        throw Error(cannotLock(what, path, "its lock " + quotedFileName(lockPath) + " is not a regular file"));
    }
    while (true) {
        // The lock covers one byte at offset 0. Windows permits a range past the end of a file, so
        // an empty lock file will do.
        OVERLAPPED at{};
        if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            break;
        const DWORD code = ::GetLastError();
        // Only these two codes mean that the lock is held elsewhere; any other ends the wait at
        // once.
        if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
            ::CloseHandle(h);
            throw Error(cannotLock(what, path, std::system_category().message(static_cast<int>(code))));
        }
        if (std::chrono::steady_clock::now() >= until) {
            ::CloseHandle(h);
            throw Error(cannotLock(what, path, busy(wait)));
        }
        std::this_thread::sleep_for(kRetry);
    }
    handle_ = h;
#else
    // Without blocking: a FIFO in its place is refused, not waited on.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        throw Error(cannotLock(what, path, "its lock " + quotedFileName(lockPath) + " cannot be made: " +
                                               std::strerror(errno)));
    struct stat info {};
    // The open descriptor is examined, not the path, so the check concerns the very file that is
    // locked below.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw Error(cannotLock(what, path, "its lock " + quotedFileName(lockPath) + " is not a regular file"));
    }
    // flock belongs to the open file, not the process: a second FileLock on the same path in one
    // program also waits, and raises if the first outlives the wait.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Copied at once, since close and other later calls may change errno.
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(fd);
            throw Error(cannotLock(what, path, std::strerror(error)));
        }
        if (std::chrono::steady_clock::now() >= until) {
            ::close(fd);
            throw Error(cannotLock(what, path, busy(wait)));
        }
        std::this_thread::sleep_for(kRetry);
    }
    fd_ = fd;
#endif
}

// The lock file itself stays on the disk. Were it removed, one program could lock the old file
// while another locks a new one of the same name.
FileLock::~FileLock()
{
#ifdef _WIN32
    if (handle_ != nullptr) {
        // The range must be the one that was locked: offset 0, one byte.
        OVERLAPPED at{};
        ::UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &at);
        ::CloseHandle(static_cast<HANDLE>(handle_));
    }
#else
    // Closing the descriptor releases the lock.
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

} // namespace pelmora
