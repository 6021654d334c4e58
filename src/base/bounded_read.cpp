// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/bounded_read.h"

#include "base/error.h"
#include "base/platform.h"
#ifdef _WIN32
#include "base/windows_text.h"
#endif
#include "base/write_target.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pelmora {

namespace {

// Reads small files whole under a size limit and writes them back, clearing out temporaries that
// ended writers left beside the target. ReadSmallFile opens first and then checks kind and size on
// the open handle, so what is checked is what is read; a missing file gives nullopt, and other
// failures are thrown as Error with text built by cannotRead. WriteSmallFile makes the folder,
// calls ClearStaleTemporaries and only then hands the bytes to WriteFileReplacing. The clearing
// takes a process id out of each candidate's name with writerOf and deletes the file only when
// running says that process is gone. Windows and POSIX have their own handle owners, process
// checks and read loops.
std::string cannotRead(const char* what, const std::string& path, const std::string& reason)
{
    return std::string(what) + " " + quotedFileName(path) + " cannot be read: " + reason + ".";
}

std::string tooLarge(std::uint64_t size, std::size_t limit)
{
    // A limit that is a whole number of MiB is shown as such: 4194304 gives "4 MiB", while 1500
    // gives "1500 bytes".
    const std::string bound = limit % (1u << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                                     : std::to_string(limit) + " bytes";
    return "it is " + std::to_string(size) + " bytes, more than such a file may be (" + bound + ")";
}

// A number of decimal digits, all of `text`.
std::optional<std::uint64_t> digits(std::string_view text)
{
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The end check refuses trailing characters, so "12a" is no number. A value too large for 64
    // bits sets ec and is refused too, and so is a sign, which from_chars does not take for an
    // unsigned type.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

// The writer's process id in a temporary's name after "NAME.": part-PID-N,
// new-PID or newPID.
std::optional<std::uint64_t> writerOf(std::string_view suffix)
{
    if (suffix.starts_with("part-")) {
        suffix.remove_prefix(5);
        const std::size_t dash = suffix.find('-');
        // The part after the dash must be a number as well: "part-812-3" gives 812, but
        // "part-812-x" gives nothing, and the file is left alone.
        if (dash == std::string_view::npos || !digits(suffix.substr(dash + 1)))
            return std::nullopt;
        return digits(suffix.substr(0, dash));
    }
    // Tested before the bare "new", which would match "new-812" too and leave "-812", refused by
    // digits.
    if (suffix.starts_with("new-"))
        return digits(suffix.substr(4));
    if (suffix.starts_with("new"))
        return digits(suffix.substr(3));
    return std::nullopt;
}

#ifdef _WIN32

std::string systemWords(DWORD code)
{
    return std::system_category().message(static_cast<int>(code));
}

// Owns one Windows handle and closes it on every way out, exceptions included. Copying is deleted
// because two owners would close the same handle twice.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle()
    {
        if (h_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

bool running(std::uint64_t pid)
{
    if (pid == ::GetCurrentProcessId())
        return true;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // An invalid-parameter error means that no process has this id. Any other failure counts as
    // running, so a doubtful temporary is kept.
    if (process == nullptr)
        return ::GetLastError() != ERROR_INVALID_PARAMETER;  // access denied: someone else's, alive
    DWORD code = 0;
    // A process that has ended can still be opened while someone holds a handle to it, so opening
    // it is not enough: the exit code decides.
    const bool alive = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return alive;
}

#else

std::string kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode))
        return "it is a character device, not a regular file";
    if (S_ISBLK(mode))
        return "it is a block device, not a regular file";
    if (S_ISSOCK(mode))
        return "it is a socket, not a regular file";
    if (S_ISDIR(mode))
        return "it is a folder, not a regular file";
    return "it is not a regular file";
}

bool running(std::uint64_t pid)
{
    // To kill, 0 means the caller's own process group and negative numbers mean groups or
    // everyone. Ids that are 0 or would not fit a positive pid_t are therefore turned away before
    // the cast.
    if (pid == 0 || pid > static_cast<std::uint64_t>(INT32_MAX))
        return false;
    if (static_cast<pid_t>(pid) == ::getpid())
        return true;
    // Signal 0 delivers nothing and only checks that the process exists. A failure other than
    // ESRCH, such as EPERM for another user's process, still counts as running.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Owns one file descriptor and closes it once; a negative value stands for a failed open and is
// left alone.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

#endif

} // namespace

// An empty file gives an empty string, which callers must tell apart from the nullopt of a missing
// one.
std::optional<std::string> ReadSmallFile(const std::string& path, const char* what, std::size_t limit)
{
#ifdef _WIN32
    const std::wstring wide = WideFromUtf8(path);
    if (wide.empty())
        throw Error(cannotRead(what, path, "its name is no UTF-8 text"));
    // Backup semantics open a folder too, so that it is named as one.
    Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return std::nullopt;
        throw Error(cannotRead(what, path, systemWords(code)));
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        throw Error(cannotRead(what, path, "it is a device or a pipe, not a regular file"));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info))
        throw Error(cannotRead(what, path, systemWords(::GetLastError())));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        throw Error(cannotRead(what, path, "it is a folder, not a regular file"));
    // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > limit)
        throw Error(cannotRead(what, path, tooLarge(size, limit)));
    std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t got = 0;
    // One byte more than the size: a file that grew meanwhile is seen.
    while (got < bytes.size()) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, nullptr))
            throw Error(cannotRead(what, path, systemWords(::GetLastError())));
        if (n == 0)
            break;
        got += n;
    }
#else
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here before its kind could
    // be checked. O_NOCTTY keeps a terminal from becoming the controlling one.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0) {
        // Saved at once, since the stat below may overwrite errno.
        const int error = errno;
        if (error == ENOENT)
            return std::nullopt;
        // A socket cannot be opened at all: named by what it is.
        if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            throw Error(cannotRead(what, path, kindOf(info.st_mode)));
        throw Error(cannotRead(what, path, std::strerror(error)));
    }
    if (::fstat(file.get(), &info) != 0)
        throw Error(cannotRead(what, path, std::strerror(errno)));
    if (!S_ISREG(info.st_mode))
        throw Error(cannotRead(what, path, kindOf(info.st_mode)));
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > limit)
        throw Error(cannotRead(what, path, tooLarge(size, limit)));
    std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t got = 0;
    // One byte more than the size: a file that grew meanwhile is seen.
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
        // A read interrupted by a signal is tried again; got has not moved, so nothing is lost or
        // doubled.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Error(cannotRead(what, path, std::strerror(errno)));
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
#endif
    // Reached when a file exactly at the limit grew after its size was taken: with size and limit
    // both 100, the buffer holds 101 bytes and got can become 101.
    if (got > limit)
        throw Error(cannotRead(what, path, tooLarge(got, limit)));
    // Drops the spare byte, and the unread tail if the file shrank meanwhile.
    bytes.resize(got);
    return bytes;
}

int ClearStaleTemporaries(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path target = PathFromUtf8(path);
    // The dot belongs to the prefix: for "a.ini" it is "a.ini.", so "a.ini.new812" is looked at
    // and "a.ini2" is not.
    const std::string prefix = Utf8FromPath(target.filename()) + ".";
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    int removed = 0;
    // The error_code forms do not throw on file system errors: a folder that cannot be listed ends
    // the loop, and the count so far is returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = Utf8FromPath(it->path().filename());
        if (!name.starts_with(prefix))
            continue;
        const std::optional<std::uint64_t> writer = writerOf(std::string_view(name).substr(prefix.size()));
        std::error_code typeError;
        // symlink_status does not follow links, so a link with a matching name is skipped. This
        // process counts as running, so its own temporaries stay.
        if (!writer || !fs::is_regular_file(fs::symlink_status(it->path(), typeError)) || running(*writer))
            continue;
        std::error_code removeError;
        if (fs::remove(it->path(), removeError))
            ++removed;
    }
    return removed;
}

std::string WriteSmallFile(const std::string& path, const std::string& text)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = PathFromUtf8(path).parent_path();
    // create_directories also returns false when the folder is already there, so only false
    // together with an error is a failure. It is returned as text, not thrown.
    if (!folder.empty() && !fs::create_directories(folder, ec) && ec)
        return "cannot make the folder " + quotedFileName(Utf8FromPath(folder)) + ": " + ec.message();
    ClearStaleTemporaries(path);
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    return WriteFileReplacing(path, std::span(data, text.size())).text;
}

} // namespace pelmora
