// SPDX-License-Identifier: GPL-3.0-or-later
// Windows' side of write_target.h: the wide API, replace-on-rename, and
// devices (NUL, CON, \\.\...) told apart from files by what they are.
#include "base/write_target.h"

#include "base/error.h"
#include "base/part_file.h"
#include "base/platform.h"
#include "base/windows_text.h"

#include <atomic>

#include <windows.h>

namespace pelmora {

namespace {

// Does the Windows side of replacing a file. ResolveWriteTarget refuses targets that cannot be
// replaced, PartFile writes a temporary file beside the target, and CommitReplacement hands the
// rename to RenameReplacing. A PartFile keeps its handle, path and last error between calls: check
// made(), then write, then close, and failure() words the stored error.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos)
        return ".";
    // A root keeps its separator: "C:\x" gives "C:\", because "C:" alone means the current folder
    // on that drive.
    return slash == 0 || (slash == 2 && path[1] == ':') ? path.substr(0, slash + 1) : path.substr(0, slash);
}

bool diskFullError(DWORD error)
{
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

WriteFailure writeFailure(const std::string& file, DWORD error)
{
    const std::string reason = WindowsErrorText(error);
    if (diskFullError(error))
        return {DiskFullText(file), reason, true};
    return {"cannot write " + file + ": " + reason, reason, false};
}

} // namespace

PartFile::PartFile(const std::string& target)
    : file_(INVALID_HANDLE_VALUE)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && file_ == INVALID_HANDLE_VALUE; ++attempt) {
        path_ = target + ".part-" + std::to_string(ProcessId()) + "-" + std::to_string(counter++);
        // CREATE_NEW fails on a name already taken, which leads to another attempt with the next
        // counter value. The zero share mode keeps others from opening the file while this handle
        // is open.
        file_ = ::CreateFileW(WideFromUtf8(path_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
        if (file_ == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file_ == INVALID_HANDLE_VALUE)
        error_ = ::GetLastError();
}

PartFile::~PartFile()
{
    if (file_ != INVALID_HANDLE_VALUE)
        ::CloseHandle(file_);
    if (!committed_ && !path_.empty())
        ::DeleteFileW(WideFromUtf8(path_).c_str());
}

bool PartFile::made() const
{
    return file_ != INVALID_HANDLE_VALUE;
}

bool PartFile::write(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        // WriteFile takes a 32-bit count, so large data goes in pieces of at most 2^30 bytes: 3
        // GiB needs at least three calls.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file_, data, chunk, &written, nullptr)) {
            error_ = ::GetLastError();
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool PartFile::close()
{
    const HANDLE file = file_;
    // Cleared first, so the destructor does not close the same handle again.
    file_ = INVALID_HANDLE_VALUE;
    const bool flushed = ::FlushFileBuffers(file) != 0;
    if (!flushed)
        error_ = ::GetLastError();
    // The handle is closed even when flushing failed, and the flush's error is then the one kept.
    if (!::CloseHandle(file) || !flushed) {
        error_ = error_ != 0 ? error_ : ::GetLastError();
        return false;
    }
    return true;
}

WriteFailure PartFile::failure(const std::string& file) const
{
    return writeFailure(file, error_);
}

WriteTarget ResolveWriteTarget(const std::string& path)
{
    const FileFacts facts = FileFactsOf(path);
    // A missing file is no problem, so ENOENT gives an empty text; other errors are put into
    // words.
    if (!facts.found)
        return {path, facts.error == ENOENT ? std::string() : SystemErrorText(facts.error)};
    if (facts.folder)
        return {path, "it is a folder"};
    if (!facts.regular)
        return {path, "not a regular file"};
    // Windows keeps a read-only file from being replaced; said before writing.
    const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(path).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a failed query would
    // pass for a read-only file.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return {path, "it is read-only"};
    return {path, {}};
}

bool DiskFull(const std::string& path)
{
    ULARGE_INTEGER available {};
    // The folder is asked because the file may not exist yet. A failed query counts as not full.
    return ::GetDiskFreeSpaceExW(WideFromUtf8(folderOf(path)).c_str(), &available, nullptr, nullptr) &&
           available.QuadPart == 0;
}

std::string CommitReplacement(const std::string& temporary, const std::string& target)
{
    return RenameReplacing(temporary, target);
}

} // namespace pelmora
