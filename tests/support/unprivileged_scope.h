// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs part of a test as a user whom folder permissions bind. Root ignores
// them, so a test that needs a folder it cannot write drops to "nobody" for
// the scope (keeping root as the saved id to come back), and says so when
// no such user exists.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace pelmora::test {

class UnprivilegedScope {
public:
    UnprivilegedScope()
    {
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
        if (setresuid(0, 0, 0) == 0)
            (void)setresgid(0, 0, 0);
        dropped_ = false;
    }

    bool active_ = false;
    bool dropped_ = false;
    std::string reason_;
};

} // namespace pelmora::test
