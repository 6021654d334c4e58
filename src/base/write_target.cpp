// SPDX-License-Identifier: GPL-3.0-or-later
#include "write_target.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace pelmora {

WriteTarget ResolveWriteTarget(const std::string& path)
{
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        if (errno == ENOENT)
            return {path, {}};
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
        return {real.get(), {}};
    }
    return {path, {}};
}

} // namespace pelmora
