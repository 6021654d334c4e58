// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform.h"
#include "windows_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shlobj.h>

namespace pelmora {

namespace {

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
    if (!disk || !::GetFileInformationByHandle(h, &info))
        return facts;
    facts.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.regular = !facts.folder && (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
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

} // namespace

Utf8Arguments::Utf8Arguments(int& argc, char**& argv)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return;
    for (int i = 0; i < count; ++i)
        texts_.push_back(Utf8FromWide(wide[i]));
    ::LocalFree(wide);
    for (std::string& text : texts_)
        pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
    argc = count;
    argv = pointers_.data();
}

FileFacts FileFactsOf(const std::string& path)
{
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
    return ::GetFileAttributesW(WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int OpenForReading(const std::string& path)
{
    const HANDLE h = openHandle(path, GENERIC_READ);
    if (h == INVALID_HANDLE_VALUE) {
        errno = ErrnoFromWindows(::GetLastError());
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        ::CloseHandle(h);
    return fd;
}

FileFacts FileFactsOfOpen(int fd)
{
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
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    return ::_read(fd, into, chunk);
}

void CloseFile(int fd)
{
    ::_close(fd);
}

std::string RenameReplacing(const std::string& from, const std::string& to)
{
    if (!::MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return WindowsErrorText(::GetLastError());
    return {};
}

bool FlushToDisk(std::FILE* file)
{
    return std::fflush(file) == 0 && ::_commit(::_fileno(file)) == 0;
}

int ProcessId()
{
    return static_cast<int>(::GetCurrentProcessId());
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
    if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID)
        return 0;
    return -(zone.Bias + zone.StandardBias);
}

std::string SystemErrorText(int error)
{
    return std::strerror(error);
}

std::filesystem::path PathFromUtf8(const std::string& path)
{
    return std::filesystem::path(WideFromUtf8(path));
}

std::string Utf8FromPath(const std::filesystem::path& path)
{
    return Utf8FromWide(path.wstring());
}

std::FILE* OpenFileUtf8(const std::string& path, const char* mode)
{
    std::wstring wideMode = WideFromUtf8(mode);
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
    const HandleClose file{openHandle(path, GENERIC_READ)};
    if (file.h == INVALID_HANDLE_VALUE)
        return false;
    // The bytes SQLite locks to read or write a file: past the first
    // gigabyte, where no page lies. Any lock there belongs to a live user.
    OVERLAPPED at {};
    at.Offset = 0x40000000;
    if (!::LockFileEx(file.h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 512, 0, &at))
        return true;
    ::UnlockFileEx(file.h, 0, 512, 0, &at);
    return false;
}

void BinaryStandardOutput()
{
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

bool IsTerminal(std::FILE* stream)
{
    return ::_isatty(::_fileno(stream)) != 0;
}

std::string UserFolder(UserFolderKind kind)
{
    if (kind == UserFolderKind::Config)
        return folderOfProgram(L"APPDATA", CSIDL_APPDATA);
    return folderOfProgram(L"LOCALAPPDATA", CSIDL_LOCAL_APPDATA);
}

} // namespace pelmora
