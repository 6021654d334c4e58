// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the tests ask of the system where POSIX and Windows differ: the
// environment, a new folder, a FIFO, the process id. Header-only and free of
// <windows.h>, so that any runner can take it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pelmora::test {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// The variables naming the folders where the program keeps the user's
// settings (pelmora/ or Pelmora\ below them: Windows takes either case),
// its state and its data.
#ifdef _WIN32
inline constexpr const char* kConfigHomeVariable = "APPDATA";
inline constexpr const char* kStateHomeVariable = "LOCALAPPDATA";
inline constexpr const char* kDataHomeVariable = "LOCALAPPDATA";
#else
inline constexpr const char* kConfigHomeVariable = "XDG_CONFIG_HOME";
inline constexpr const char* kStateHomeVariable = "XDG_STATE_HOME";
inline constexpr const char* kDataHomeVariable = "XDG_DATA_HOME";
#endif

// A path from UTF-8, whatever the system's code page (Windows takes a
// narrow name in its ANSI code page).
inline std::filesystem::path Utf8Path(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8Of(const std::filesystem::path& path)
{
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

// The variable for this process and the programs it starts. Windows keeps no
// empty variable: there an empty value removes it.
inline void SetEnv(const std::string& name, const std::string& value)
{
#ifdef _WIN32
    // The wide form updates the C runtime's narrow copy and the process's
    // own environment, which CreateProcess hands on.
    _wputenv_s(Utf8Path(name).wstring().c_str(), Utf8Path(value).wstring().c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void UnsetEnv(const std::string& name)
{
#ifdef _WIN32
    _wputenv_s(Utf8Path(name).wstring().c_str(), L"");
#else
    ::unsetenv(name.c_str());
#endif
}

inline int CurrentProcessId()
{
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

// A new, empty folder under the system's temporary folder, its name
// `stem` and six letters.
inline std::filesystem::path MakeTemporaryFolder(const std::string& stem)
{
#ifdef _WIN32
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        for (int i = 0; i < 6; ++i)
            name += kLetters[pick(random)];
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
        std::error_code ec;
        if (std::filesystem::create_directory(folder, ec))
            return folder;
    }
    throw std::runtime_error("cannot make a folder named " + stem + "... in the temporary folder");
#else
    std::string name = (std::filesystem::temp_directory_path() / (stem + "XXXXXX")).string();
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("cannot make a folder in " + name);
    return name;
#endif
}

// Makes a FIFO at the path; false where that cannot be done. Windows has
// none: there it is always false.
inline bool MakeFifo([[maybe_unused]] const std::filesystem::path& path)
{
#ifdef _WIN32
    return false;
#else
    return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

#ifdef _WIN32
// The file held open with no sharing while the object lives, as Excel holds
// a workbook it shows: no other program may read, write or replace it.
class HeldFile {
public:
    explicit HeldFile(const std::filesystem::path& path)
    {
        if (_wsopen_s(&fd_, path.wstring().c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYRW, 0) != 0)
            fd_ = -1;
    }
    ~HeldFile()
    {
        if (fd_ >= 0)
            _close(fd_);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
#endif

// Windows: empty where the read-only attribute keeps a file from being
// written and replaced; else why a case that needs it cannot run (Wine run
// as root writes such files as root may). Empty on POSIX.
inline std::string ReadOnlyFilesStay([[maybe_unused]] const std::filesystem::path& folder)
{
#ifndef _WIN32
    return {};  // permission bits, not this attribute, and root ignores them
#else
    const std::filesystem::path file = folder / "read-only-probe";
    const std::filesystem::path other = folder / "read-only-probe-other";
    { std::ofstream(file) << "old"; }
    { std::ofstream(other) << "new"; }
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    const bool written = static_cast<bool>(std::ofstream(file, std::ios::app));
    std::error_code ec;
    std::filesystem::rename(other, file, ec);
    const bool replaced = !ec;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove(file, ec);
    std::filesystem::remove(other, ec);
    if (written || replaced)
        return "this system writes over a read-only file (Wine run as root does)";
    return {};
#endif
}

#ifdef _WIN32
// Empty where a file held open with no sharing cannot be replaced, as on
// Windows; else why a case that needs it cannot run (Wine lets it be).
inline std::string HeldFilesStay(const std::filesystem::path& folder)
{
    const std::filesystem::path file = folder / "held-probe";
    const std::filesystem::path other = folder / "held-probe-other";
    { std::ofstream(file) << "old"; }
    { std::ofstream(other) << "new"; }
    bool replaced = false;
    {
        const HeldFile held(file);
        std::error_code ec;
        std::filesystem::rename(other, file, ec);
        replaced = !ec;
    }
    std::error_code ec;
    std::filesystem::remove(file, ec);
    std::filesystem::remove(other, ec);
    return replaced ? "this system replaces a file held open with no sharing (Wine does)" : std::string();
}
#endif

// A symbolic link at `link`; empty when made, else why not (Windows gives
// the right to make one to administrators and developer mode only).
inline std::string MakeSymlink(const std::filesystem::path& target, const std::filesystem::path& link)
{
    std::error_code ec;
    std::filesystem::create_symlink(target, link, ec);
    if (ec)
        return "cannot make a symbolic link here: " + ec.message();
    if (!std::filesystem::is_symlink(link, ec))
        return "the system said it made a symbolic link, but none is there";
    return {};
}

// Why a case that needs them is skipped on Windows.
inline constexpr const char* kNoFifos = "Windows has no FIFOs";
inline constexpr const char* kNoDeviceNodes = "Windows has no device nodes to make in a folder";
inline constexpr const char* kNoUserIds = "Windows has no user ids to drop to";
inline constexpr const char* kNoMounts = "Windows has no mounts to make a small disk with";

} // namespace pelmora::test
