// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

// Carries out the platform API with POSIX calls and, for the program's own path and the table of
// file locks, Linux's /proc. Most functions wrap one system call and turn its failure into an
// errno value, a text or an empty result, without throwing an error of their own. RunProgram is
// the long one: it starts a child, gathers its output through a pipe and then waits for its end,
// all against one deadline. The two lock functions keep clear of the POSIX locks that SQLite holds
// in this process, which closing the wrong descriptor would drop.
extern char** environ;

namespace pelmora {

namespace {

FileFacts factsOf(const struct stat& info)
{
    FileFacts facts;
    facts.found = true;
    facts.folder = S_ISDIR(info.st_mode);
    facts.regular = S_ISREG(info.st_mode);
    facts.size = static_cast<std::uint64_t>(info.st_size);
    facts.device = static_cast<std::uint64_t>(info.st_dev);
    facts.identity = static_cast<std::uint64_t>(info.st_ino);
    return facts;
}

} // namespace

// POSIX hands main() the bytes as they were given, so argc and argv stay untouched and both
// vectors stay empty.
Utf8Arguments::Utf8Arguments(int&, char**&) {}

FileFacts FileFactsOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        FileFacts missing;
        missing.error = errno;
        return missing;
    }
    return factsOf(info);
}

bool PathExists(const std::string& path)
{
    struct stat info {};
    // lstat looks at the link itself, so a dangling link counts as present, where FileFactsOf
    // would report it missing.
    return ::lstat(path.c_str(), &info) == 0;
}

int OpenForReading(const std::string& path)
{
    // Without O_NONBLOCK opening a FIFO waits for a writer, for ever. It
    // changes nothing for a regular file.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Asks about the file behind the descriptor, so the answer holds even if the path has come to name
// another file since it was opened.
FileFacts FileFactsOfOpen(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        FileFacts missing;
        missing.error = errno;
        return missing;
    }
    return factsOf(info);
}

long long ReadSome(int fd, void* into, std::size_t size)
{
    ssize_t n;
    // A signal may interrupt a read before any byte arrives; that is no error, so the read is made
    // again. A short count is passed on as it is.
    do
        n = ::read(fd, into, size);
    while (n < 0 && errno == EINTR);
    return n;
}

void CloseFile(int fd)
{
    ::close(fd);
}

std::string RenameReplacing(const std::string& from, const std::string& to)
{
    // rename swaps the name in one step, so a reader of `to` finds the old file or the new one
    // whole. Both paths must lie on the same file system, or it fails.
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return std::strerror(errno);
    return {};
}

int ProcessId()
{
    return static_cast<int>(::getpid());
}

std::string ThisProgramFolder()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs)
{
    constexpr std::size_t kMaxOutput = 64 * 1024;
    ProgramRun run;
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child, which gets copies as its
    // stdout and stderr through the dup2 actions. The parent closes its writing end after the
    // spawn; while that stayed open, the read below would not see the end of the output.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        run.failure = SystemErrorText(errno);
        return run;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t child = 0;
    // posix_spawn returns the error number instead of setting errno. The program is taken as a
    // path; PATH is not searched.
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        run.failure = SystemErrorText(spawned);
        return run;
    }
    run.started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Never below 0, because poll takes a negative time as no limit at all.
    auto left = [&] {
        return static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
    };
    // Its output until it closes it, then its end, both within the bound.
    for (bool open = true; open && left() > 0;) {
        pollfd p{out[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the loop's condition, which ends the
        // reading once no time is left.
        if (::poll(&p, 1, left()) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        // Output past the limit is still read but dropped, since a child facing a full pipe would
        // stall. With 65000 bytes kept, a read of 4096 adds only the 536 that reach 65536.
        if (n > 0 && run.output.size() < kMaxOutput)
            run.output.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), kMaxOutput - run.output.size()));
        open = n > 0 || (n < 0 && errno == EINTR);
    }
    ::close(out[0]);
    int status = 0;
    pid_t ended = 0;
    // A child may close its output and run on, so its end is awaited separately. waitpid comes
    // before the time check, which gives one last look even when the reading used up the whole
    // time.
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && left() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Zero means the child still runs at the deadline. After the kill a blocking waitpid collects
    // it, so that no zombie stays behind.
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        run.timedOut = true;
        return run;
    }
    // A child ended by a signal has no exit code, so exitCode stays -1 with timedOut false.
    if (ended == child && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

std::tm UtcTimeOf(std::time_t at)
{
    std::tm utc {};
    ::gmtime_r(&at, &utc);
    return utc;
}

std::tm LocalTimeOf(std::time_t at)
{
    std::tm local {};
    ::localtime_r(&at, &local);
    return local;
}

long StandardZoneOffsetMinutes()
{
    // `timezone` alone is wrong where the zone data counts winter as the
    // daylight period (Dublin: +1 in winter), so take the smaller of the
    // January and July offsets of this year, which is right in both
    // hemispheres, and of the declared standard offset, for a rule with
    // summer time all year round.
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    gmtime_r(&now, &today);
    // `timezone` counts seconds west of UTC, hence the sign change.
    long offsetSeconds = -timezone;
    for (const int month : {0, 6}) {
        std::tm day{};
        day.tm_year = today.tm_year;
        day.tm_mon = month;
        day.tm_mday = 1;
        day.tm_hour = 12;
        const std::time_t at = timegm(&day);
        std::tm local{};
        // tm_gmtoff is the offset in force at that moment, in seconds east. For Berlin the
        // declared offset is 3600, January gives 3600 and July 7200; the smallest is 3600, so the
        // result is 60.
        if (at != static_cast<std::time_t>(-1) && localtime_r(&at, &local))
            offsetSeconds = std::min(offsetSeconds, static_cast<long>(local.tm_gmtoff));
    }
    return offsetSeconds / 60;
}

std::string SystemErrorText(int error)
{
    return std::strerror(error);
}

std::filesystem::path PathFromUtf8(const std::string& path)
{
    return std::filesystem::path(path);
}

std::string Utf8FromPath(const std::filesystem::path& path)
{
    return path.string();
}

std::FILE* OpenFileUtf8(const std::string& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

FolderLock::FolderLock(const std::string& folder, int waitMs)
{
    // flock, not fcntl: it belongs to this descriptor alone, so closing it
    // drops no lock that SQLite holds in this process.
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened leaves fd_ at -1: the caller goes on without a lock and the
    // destructor has nothing to close.
    if (fd_ < 0)
        return;
    // Tries without blocking, then sleeps 5 ms between tries. With waitMs 12 the tries come at
    // about 0, 5, 10 and 15 ms, and the last gives up. With 0 there is a single try. Running out
    // of time raises nothing, so holding this object does not prove that the lock was gained.
    for (int waited = 0; ::flock(fd_, LOCK_EX | LOCK_NB) != 0; waited += 5) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (waited >= waitMs)
            break;
        ::usleep(5000);
    }
}

FolderLock::~FolderLock()
{
    // Closing the descriptor also releases the lock.
    if (fd_ >= 0)
        ::close(fd_);
}

bool LockedByOthers(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    // Read from the kernel's table, never by opening the file: closing any
    // descriptor of a file drops every POSIX lock this process holds on it,
    // SQLite's among them.
    std::FILE* table = std::fopen("/proc/locks", "re");
    if (table == nullptr)
        return false;
    char wanted[64];
    // The file as the kernel's table writes it: device numbers in hexadecimal with at least two
    // digits, then the inode in decimal.
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", ::major(info.st_dev), ::minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    const long self = static_cast<long>(::getpid());
    bool locked = false;
    char line[512];
    while (!locked && std::fgets(line, sizeof line, table)) {
        // "1: POSIX  ADVISORY  READ 13401 fe:00:10953066 128 128"; a waiter's
        // line has "->" and holds nothing.
        if (std::strstr(line, "->") != nullptr)
            continue;
        char kind[16], mode[16], access[16], file[64];
        long pid = 0;
        // The leading number is skipped and not counted, so five fields make a full match. Each
        // width is one below its buffer, leaving room for the final zero. Locks of this process
        // are passed over by their pid.
        if (std::sscanf(line, "%*[^:]: %15s %15s %15s %ld %63s", kind, mode, access, &pid, file) == 5 &&
            std::strcmp(file, wanted) == 0 && pid != self)
            locked = true;
    }
    std::fclose(table);
    return locked;
}

void BinaryStandardStreams() {}

bool IsTerminal(std::FILE* stream)
{
    // fileno gives the descriptor behind the stream, which is what isatty asks about.
    return ::isatty(::fileno(stream)) == 1;
}

std::string UserFolder(UserFolderKind kind)
{
    const char* variable = kind == UserFolderKind::Data     ? "XDG_DATA_HOME"
                           : kind == UserFolderKind::Config ? "XDG_CONFIG_HOME"
                                                            : "XDG_STATE_HOME";
    const char* below = kind == UserFolderKind::Data     ? "/.local/share"
                        : kind == UserFolderKind::Config ? "/.config"
                                                         : "/.local/state";
    // A relative path in an XDG variable is ignored, as the XDG rules ask, and the folder below
    // HOME is used instead.
    if (const char* own = std::getenv(variable); own && *own == '/')
        return std::string(own) + "/pelmora";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + below + "/pelmora";
    return {};
}

} // namespace pelmora
