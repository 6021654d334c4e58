// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/platform.h"
#include "base/windows_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shlobj.h>

namespace pelmora {

namespace {

// Carries out the same platform API with Windows calls. Paths come in as UTF-8 and are widened
// just before a system call, so the code page has no say in file names. Questions about files go
// through an open handle, and device names such as NUL are told apart by name first, because
// opening one may fail or reach a device. RunProgram reads the child's output on a second thread
// while the first waits for the process, so the handles must be closed in a set order. HandleClose
// frees a handle on every way out of a function.
struct HandleClose {
    HANDLE h;
    ~HandleClose()
    {
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
};

// Facts of an open handle: only a file on a disk is a regular file; NUL,
// CON, pipes and the like are not, whatever their names.
FileFacts factsOfHandle(HANDLE h)
{
    FileFacts facts;
    facts.found = true;
    BY_HANDLE_FILE_INFORMATION info {};
    const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
    // What is no disk file is reported as found but neither folder nor regular, which is how
    // callers tell a device or a pipe.
    if (!disk || !::GetFileInformationByHandle(h, &info))
        return facts;
    facts.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.regular = !facts.folder && (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
    // Windows gives 64-bit values in two halves. A high half of 1 and a low half of 0 make
    // 4294967296 bytes; widening before the shift keeps the high bits.
    facts.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    facts.device = info.dwVolumeSerialNumber;
    facts.identity = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return facts;
}

HANDLE openHandle(const std::string& path, DWORD access)
{
    // Backup semantics open folders too, so that they are told as folders.
    return ::CreateFileW(WideFromUtf8(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::string folderOfProgram(const wchar_t* variable, int csidl)
{
    std::wstring base;
    // The environment variable comes first, so a caller can redirect the folder; the shell is
    // asked when it is unset or empty. Should both fail, the result is empty rather than a bare
    // "\Pelmora".
    if (const wchar_t* value = ::_wgetenv(variable); value && *value) {
        base = value;
    } else {
        wchar_t found[MAX_PATH] {};
        if (::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, found) != S_OK)
            return {};
        base = found;
    }
    return Utf8FromWide(base) + "\\Pelmora";
}

// CON, NUL, COM1 and their kin name devices in every folder and with any
// extension; \\.\ opens the device space. Told by name, since a device
// may not even open (no console).
bool deviceName(const std::string& path)
{
    if (path.starts_with("\\\\.\\") || path.starts_with("//./"))
        return true;
    // Reduces the path to the part that Windows compares: "C:\tmp\nul .txt" becomes "nul .txt",
    // then "nul " at the first dot, then "nul" without the space, then "NUL". The colon counts as
    // a separator, so "C:nul" is caught too.
    const std::size_t slash = path.find_last_of("\\/:");
    std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    // Only ASCII letters are raised, whatever the locale, and the bytes of a UTF-8 name stay as
    // they are.
    for (char& c : base)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (base == name)
            return true;
    // Exactly one digit from 1 to 9 may follow, so COM1 is a device while COM0 and COM10 are
    // ordinary names.
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
           base[3] <= '9';
}

} // namespace

Utf8Arguments::Utf8Arguments(int& argc, char**& argv)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // On failure argc and argv keep what main() was given.
    if (!wide)
        return;
    for (int i = 0; i < count; ++i)
        texts_.push_back(Utf8FromWide(wide[i]));
    ::LocalFree(wide);
    // The pointers are taken once texts_ is complete. Growing the vector moves its strings, and a
    // short string keeps its characters inside itself, so earlier pointers would dangle. argv
    // points into this object afterwards and must not be used once it is gone.
    for (std::string& text : texts_)
        pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
    argc = count;
    argv = pointers_.data();
}

FileFacts FileFactsOf(const std::string& path)
{
    if (deviceName(path)) {
        FileFacts device;
        device.found = true;
        return device;
    }
    // Access 0 asks for attributes alone, so a file that may not be read can still be described.
    const HandleClose file{openHandle(path, 0)};
    if (file.h == INVALID_HANDLE_VALUE) {
        FileFacts missing;
        missing.error = ErrnoFromWindows(::GetLastError());
        return missing;
    }
    return factsOfHandle(file.h);
}

bool PathExists(const std::string& path)
{
    // The attributes are those of the name itself, so a link counts even when its target is gone.
    return ::GetFileAttributesW(WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int OpenForReading(const std::string& path)
{
    // A device name opens NUL, which reads nothing and which the open
    // file's facts tell as no regular file: the caller refuses it so.
    const HANDLE h = openHandle(deviceName(path) ? std::string("NUL") : path, GENERIC_READ);
    if (h == INVALID_HANDLE_VALUE) {
        errno = ErrnoFromWindows(::GetLastError());
        return -1;
    }
    // On success the descriptor owns the handle, and CloseFile releases both. On failure the
    // handle still belongs to this function and is closed here.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        ::CloseHandle(h);
    return fd;
}

FileFacts FileFactsOfOpen(int fd)
{
    // The handle still belongs to the descriptor, so it is not closed after use.
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) {
        FileFacts missing;
        missing.error = EBADF;
        return missing;
    }
    return factsOfHandle(h);
}

long long ReadSome(int fd, void* into, std::size_t size)
{
    // _read takes an unsigned count and returns an int, so one call is held to 1 GiB. A request
    // for 3 GiB brings back at most a third of that, and the caller has to go by the count
    // returned.
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    return ::_read(fd, into, chunk);
}

void CloseFile(int fd)
{
    ::_close(fd);
}

std::string RenameReplacing(const std::string& from, const std::string& to)
{
    // Without the flag that allows copying, a move of a file to another volume fails rather than
    // becoming a slow copy. Write-through returns after the move has reached the disk.
    if (!::MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return WindowsErrorText(::GetLastError());
    return {};
}

int ProcessId()
{
    return static_cast<int>(::GetCurrentProcessId());
}

std::string ThisProgramFolder()
{
    std::wstring path(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A result that fills the buffer means the path was cut short, and is treated like a failure.
    if (n == 0 || n >= path.size())
        return {};
    path.resize(n);
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string() : Utf8FromWide(path.substr(0, slash));
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs)
{
    constexpr std::size_t kMaxOutput = 64 * 1024;
    ProgramRun run;
    const std::wstring wideProgram = WideFromUtf8(program);
    // Windows passes one command line rather than a list, so each argument is quoted by itself,
    // with the program's name first as the child's argv[0].
    std::wstring line = QuotedWindowsArgument(wideProgram);
    for (const std::string& a : arguments)
        line += L" " + QuotedWindowsArgument(WideFromUtf8(a));
    // Both ends of the pipe are made inheritable, and the reading end is then taken back, so the
    // child receives only the end it writes to.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        run.failure = WindowsErrorText(::GetLastError());
        return run;
    }
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                 nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer.
    // Inheritance must be on for the three standard handles to reach the child.
    const BOOL made = ::CreateProcessW(wideProgram.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                       nullptr, nullptr, &startup, &process);
    // Saved at once, since the CloseHandle calls that follow may change the last error. The
    // writing end is closed here too, or the reader thread would wait for ever on a pipe this
    // process still holds open.
    const DWORD madeError = ::GetLastError();
    ::CloseHandle(writeEnd);
    if (input != INVALID_HANDLE_VALUE)
        ::CloseHandle(input);
    if (!made) {
        ::CloseHandle(readEnd);
        run.failure = WindowsErrorText(madeError);
        return run;
    }
    run.started = true;
    ::CloseHandle(process.hThread);
    // The pipe is read beside the wait: a full pipe would stop the program.
    std::thread reader([&] {
        // run.output belongs to this thread until join; the waiting thread touches other fields of
        // run meanwhile. Bytes past the limit are read and dropped, which keeps the pipe from
        // filling.
        char buffer[4096];
        DWORD n = 0;
        while (::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
            if (run.output.size() < kMaxOutput)
                run.output.append(buffer, std::min<std::size_t>(n, kMaxOutput - run.output.size()));
    });
    // A negative bound becomes 0, because -1 cast to DWORD is INFINITE. TerminateProcess only asks
    // for the end, so a second wait sees it through. The code 1 given there is not reported:
    // exitCode stays -1 and timedOut tells the story.
    if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(std::max(timeoutMs, 0))) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        run.timedOut = true;
    } else if (DWORD code = 0; ::GetExitCodeProcess(process.hProcess, &code)) {
        // A crash code above the range of int comes out negative: 0xC0000005 becomes -1073741819.
        run.exitCode = static_cast<int>(code);
    }
    // Its end closed the pipe's last writer: the reader is at the end.
    reader.join();
    ::CloseHandle(readEnd);
    ::CloseHandle(process.hProcess);
    return run;
}

std::tm UtcTimeOf(std::time_t at)
{
    std::tm utc {};
    ::gmtime_s(&utc, &at);
    return utc;
}

std::tm LocalTimeOf(std::time_t at)
{
    std::tm local {};
    ::localtime_s(&local, &at);
    return local;
}

long StandardZoneOffsetMinutes()
{
    // Windows keeps the standard bias apart from the daylight one; UTC is
    // local time plus the bias.
    TIME_ZONE_INFORMATION zone {};
    // When the zone cannot be read, the offset falls back to 0, which is UTC.
    if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID)
        return 0;
    // The bias counts minutes west, so the sign is turned. New York has a bias of 300 and a
    // standard bias of 0, which gives -300.
    return -(zone.Bias + zone.StandardBias);
}

std::string SystemErrorText(int error)
{
    return std::strerror(error);
}

std::filesystem::path PathFromUtf8(const std::string& path)
{
    // Built from wide text, since a path made from narrow bytes would be read in the system's code
    // page.
    return std::filesystem::path(WideFromUtf8(path));
}

std::string Utf8FromPath(const std::filesystem::path& path)
{
    return Utf8FromWide(path.wstring());
}

std::FILE* OpenFileUtf8(const std::string& path, const char* mode)
{
    std::wstring wideMode = WideFromUtf8(mode);
    // Without b the C library would turn LF into CR LF on writing: "r" becomes "rb" and "r+"
    // becomes "r+b".
    if (wideMode.find(L'b') == std::wstring::npos)
        wideMode += L'b';
    return ::_wfopen(WideFromUtf8(path).c_str(), wideMode.c_str());
}

// Windows renames no file that SQLite holds open, and SQLite's own locks
// order the making of a file there.
FolderLock::FolderLock(const std::string&, int) {}
FolderLock::~FolderLock() = default;

bool LockedByOthers(const std::string& path)
{
    // LockFileEx needs a handle with read or write access, so access 0 would not do here. A file
    // that cannot be opened counts as not locked.
    const HandleClose file{openHandle(path, GENERIC_READ)};
    if (file.h == INVALID_HANDLE_VALUE)
        return false;
    // The bytes SQLite locks to read or write a file: past the first
    // gigabyte, where no page lies. Any lock there belongs to a live user.
    OVERLAPPED at {};
    at.Offset = 0x40000000;
    // An exclusive request clashes even with a shared lock, so readers are noticed too, and it
    // fails at once instead of waiting. When it succeeds, the range is freed straight away so that
    // the probe does not keep others out.
    if (!::LockFileEx(file.h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 512, 0, &at))
        return true;
    ::UnlockFileEx(file.h, 0, 512, 0, &at);
    return false;
}

void BinaryStandardStreams()
{
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

bool IsTerminal(std::FILE* stream)
{
    // _isatty promises a nonzero value rather than 1, hence the comparison with 0.
    return ::_isatty(::_fileno(stream)) != 0;
}

std::string UserFolder(UserFolderKind kind)
{
    // Settings go to the roaming folder, which can follow the user between machines; Data and
    // State share the local one.
    if (kind == UserFolderKind::Config)
        return folderOfProgram(L"APPDATA", CSIDL_APPDATA);
    return folderOfProgram(L"LOCALAPPDATA", CSIDL_LOCAL_APPDATA);
}

} // namespace pelmora
