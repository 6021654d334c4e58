// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/write_target.h"

#include "base/error.h"
#include "base/part_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace pelmora {

namespace {

// Does the POSIX side of replacing a file. ResolveWriteTarget finds the file behind a name,
// PartFile writes a temporary one beside it, and CommitReplacement moves that into place. A
// PartFile keeps its descriptor, path and error number between calls: check made(), then write,
// then close, and failure() words the stored error.
constexpr int kMaxLinks = 40;  // as the system's own limit on a path

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // The root keeps its slash: "/a" gives "/", while "/a/b" gives "/a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name a link that leads nowhere gives, followed through further links.
WriteTarget followDanglingLink(const std::string& path)
{
    std::string at = path;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat link {};
        // The walk ends at the first name that is missing or is no link; that is where the new
        // file will appear.
        if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return {at, {}};
        std::string next(PATH_MAX, '\0');
        const ssize_t n = ::readlink(at.c_str(), next.data(), next.size());
        if (n < 0)
            return {path, std::strerror(errno)};
        // readlink adds no terminating null, so the returned count alone sets the length.
        next.resize(static_cast<std::size_t>(n));
        // A relative link counts from the folder holding it: /data/out pointing to new.csv gives
        // /data/new.csv.
        at = next.starts_with('/') ? next : folderOf(at) + "/" + next;
    }
    return {path, std::strerror(ELOOP)};
}

bool diskFullError(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

WriteFailure writeFailure(const std::string& file, int error)
{
    if (diskFullError(error))
        return {DiskFullText(file), std::strerror(error), true};
    return {"cannot write " + file + ": " + std::strerror(error), std::strerror(error), false};
}

} // namespace

PartFile::PartFile(const std::string& target)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        path_ = target + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // 0666 before the umask, as any file the user's programs make.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL refuses a name already taken, and the next counter value is tried. Other errors
        // would recur under a new name, so they end the loop.
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0)
        error_ = errno;
}

PartFile::~PartFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !path_.empty())
        ::unlink(path_.c_str());
}

bool PartFile::made() const
{
    return fd_ >= 0;
}

bool PartFile::write(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        // A write may take fewer bytes than offered, so the loop goes on from where it stopped; an
        // interrupted call is repeated.
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error_ = errno;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool PartFile::close()
{
    const int fd = fd_;
    // Cleared first, so the destructor does not close the same descriptor again.
    fd_ = -1;
    const bool synced = ::fsync(fd) == 0;
    if (!synced)
        error_ = errno;
    // The descriptor is closed even when the sync failed, and the sync's error is then the one
    // kept.
    if (::close(fd) != 0 || !synced) {
        error_ = error_ != 0 ? error_ : errno;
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
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        // stat follows links, so this means either no such file or a link leading nowhere.
        if (errno == ENOENT)
            return followDanglingLink(path);
        return {path, std::strerror(errno)};
    }
    if (S_ISDIR(target.st_mode))
        return {path, "it is a folder"};
    if (!S_ISREG(target.st_mode))
        return {path, "not a regular file"};
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (!real)
            return {path, std::strerror(errno)};
        // The link's final file is returned, since renaming onto the link itself would replace the
        // link.
        return {real.get(), {}};
    }
    return {path, {}};
}

bool DiskFull(const std::string& path)
{
    struct statvfs disk {};
    return ::statvfs(folderOf(path).c_str(), &disk) == 0 && disk.f_bavail == 0;
}

std::string CommitReplacement(const std::string& temporary, const std::string& target)
{
    struct stat existing {};
    // Permissions are set before the rename, so the new file never appears under its name with
    // others. Without an existing target the temporary file keeps its own.
    if (::stat(target.c_str(), &existing) == 0 && ::chmod(temporary.c_str(), existing.st_mode & 07777) != 0)
        return std::strerror(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return std::strerror(errno);
    return {};
}

} // namespace pelmora
