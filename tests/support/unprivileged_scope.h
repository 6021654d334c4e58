// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs part of a test as a user whom folder permissions bind. Root ignores
// them, so a test that needs a folder it cannot write drops to "nobody" for
// the scope (keeping root as the saved id to come back), and says so when
// no such user exists. Windows has no user ids to drop to: there the scope
// is never active, and a test uses the read-only attribute instead where
// Windows has one (files; a folder's is ignored).
#include "test_system.h"

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace pelmora::test {

class UnprivilegedScope {
public:
    UnprivilegedScope()
    {
#ifdef _WIN32
        reason_ = kNoUserIds;
#else
        if (geteuid() != 0) {
            active_ = true;  // permissions bind already
            return;
        }
        const passwd* nobody = getpwnam("nobody");
        if (!nobody) {
            reason_ = "no unprivileged user \"nobody\" to drop to";
            return;
        }
        if (setresgid(nobody->pw_gid, nobody->pw_gid, 0) != 0 || setresuid(nobody->pw_uid, nobody->pw_uid, 0) != 0) {
            reason_ = "cannot drop to the user \"nobody\"";
            restore();
            return;
        }
        dropped_ = true;
        active_ = true;
#endif
    }
    ~UnprivilegedScope() { restore(); }
    UnprivilegedScope(const UnprivilegedScope&) = delete;
    UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;

    // False, with the reason, when the scope could not drop its rights.
    bool active() const { return active_; }
    const std::string& reason() const { return reason_; }

private:
    void restore()
    {
        if (!dropped_)
            return;
#ifndef _WIN32
        if (setresuid(0, 0, 0) == 0)
            (void)setresgid(0, 0, 0);
#endif
        dropped_ = false;
    }

    bool active_ = false;
    bool dropped_ = false;
    std::string reason_;
};

// A folder every user can read, for what a test reads after dropping its
// rights: the checkout may lie where only its owner can look (root's home).
class SharedFolder {
public:
    SharedFolder()
    {
        path_ = MakeTemporaryFolder("pelmora_shared_");
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec |
                                                std::filesystem::perms::others_read |
                                                std::filesystem::perms::others_exec);
    }
    ~SharedFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    // A copy of the file, readable by all, under `name`.
    std::string add(const std::filesystem::path& file, const std::string& name)
    {
        const std::filesystem::path copy = path_ / name;
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
        return copy.string();
    }

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace pelmora::test
