// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the Qt-free core asks of the operating system, behind one API: POSIX
// in platform_posix.cpp, Windows in platform_windows.cpp. Paths are UTF-8
// inside; the Windows side turns them into the wide API at the edge.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace pelmora {

// The command line as UTF-8, replacing argc and argv for the life of this
// object: Windows gives main() its code page's bytes, so it is read again
// from the wide command line there.
class Utf8Arguments {
public:
    Utf8Arguments(int& argc, char**& argv);
    Utf8Arguments(const Utf8Arguments&) = delete;
    Utf8Arguments& operator=(const Utf8Arguments&) = delete;

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// What the system says of a path.
struct FileFacts {
    bool found = false;
    bool folder = false;
    bool regular = false;     // an ordinary file: no device, FIFO, socket or folder
    std::uint64_t size = 0;
    std::uint64_t device = 0;    // with `identity`, tells one file from another
    std::uint64_t identity = 0;  // inode, or Windows' file index
    int error = 0;               // errno when not found
};

// Follows links to the file they name.
FileFacts FileFactsOf(const std::string& path);
// Whether the name itself is there, a dangling link included.
bool PathExists(const std::string& path);

// Opens a file for reading in binary without waiting for a writer (a FIFO)
// or taking a terminal: -1 with errno set when it cannot.
int OpenForReading(const std::string& path);
FileFacts FileFactsOfOpen(int fd);
// Reads up to `size` bytes: the count, 0 at the end, -1 with errno set.
long long ReadSome(int fd, void* into, std::size_t size);
void CloseFile(int fd);

// Renames `from` over `to`, replacing a file there: empty, or the system's words.
std::string RenameReplacing(const std::string& from, const std::string& to);

int ProcessId();

// The folder of the running program's file, without a trailing separator;
// empty when the system does not say.
std::string ThisProgramFolder();

// What became of a program run to its end or to its time bound.
struct ProgramRun {
    bool started = false;
    bool timedOut = false;  // ended by force at the bound
    int exitCode = -1;      // -1 when it did not end by itself
    std::string output;     // what it wrote to stdout and stderr, at most 64 KiB
    std::string failure;    // why it could not be started, when not
};
// Runs `program` with `arguments` (no shell, no console window), its input
// empty, and waits at most `timeoutMs` before ending it by force.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs);

// The calendar time of a moment in UTC and in the local zone.
std::tm UtcTimeOf(std::time_t at);
std::tm LocalTimeOf(std::time_t at);
// The local zone's standard offset from UTC in minutes, east positive, even
// while summer time is on.
long StandardZoneOffsetMinutes();
// The C library's words for an errno value.
std::string SystemErrorText(int error);

// A path for std::filesystem from UTF-8, whatever the system's code page.
std::filesystem::path PathFromUtf8(const std::string& path);
std::string Utf8FromPath(const std::filesystem::path& path);
// Opens with the C library, the name as UTF-8 (mode as for fopen, binary on Windows).
std::FILE* OpenFileUtf8(const std::string& path, const char* mode);

// Held while a file in `folder` is made or opened to be written: another
// process doing the same waits, for at most `waitMs`, then goes on.
class FolderLock {
public:
    FolderLock(const std::string& folder, int waitMs);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// Whether another process holds a lock on the file.
bool LockedByOthers(const std::string& path);

// Standard output and error take bytes as they are: no CR before each LF on
// Windows, so that scripts read the same bytes on both.
void BinaryStandardStreams();
bool IsTerminal(std::FILE* stream);

// The folders of the user's own files, with no trailing separator, empty
// when the system gives none: Windows' local application data, the
// roaming application data; on POSIX the XDG folders.
enum class UserFolderKind { Data, Config, State };
std::string UserFolder(UserFolderKind kind);
// The separator this system writes between folders.
constexpr char kFolderSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

} // namespace pelmora
