// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a check against a disk that is full: a tiny tmpfs mounted in a mount
// namespace of a child process of its own, so nothing of the machine's is
// touched. Where the system allows no such namespace (no privileges, user
// namespaces switched off) the check is skipped with the reason, and so it
// is on Windows, which has no mounts to make a small disk with.
#include "test_system.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace pelmora::test {

struct FullDiskRun {
    bool skipped = false;
    std::string message;  // the skip's reason, or what the check found wrong; empty when it held
};

#ifdef _WIN32

inline FullDiskRun RunOnFullDisk(const std::filesystem::path&,
                                 const std::function<std::string(const std::filesystem::path&)>&)
{
    return {true, kNoMounts};
}

#else

namespace detail {

inline bool writeText(const std::string& file, const std::string& text)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// In the child: a private mount namespace (inside a user namespace when not
// root) and a one-page tmpfs on `folder`. Empty when that worked.
inline std::string enterFullDisk(const std::string& folder)
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return "cannot make a mount namespace";
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return "cannot make a user and mount namespace";
        writeText("/proc/self/setgroups", "deny");
        if (!writeText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !writeText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return "cannot map the user into the namespace";
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "cannot make the mounts private";
    if (::mount("pelmora-full", folder.c_str(), "tmpfs", 0, "size=4k,mode=0777") != 0)
        return "cannot mount a small tmpfs";
    return {};
}

} // namespace detail

// Runs `check` in a child process with an empty, one-page tmpfs mounted
// on `folder` (an existing empty folder). `check` returns what is wrong,
// or nothing when all held.
inline FullDiskRun RunOnFullDisk(const std::filesystem::path& folder,
                                 const std::function<std::string(const std::filesystem::path&)>& check)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return {false, "no pipe"};
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return {false, "cannot fork"};
    if (child == 0) {
        ::close(pipe[0]);
        const std::string problem = detail::enterFullDisk(folder.string());
        std::string report = problem.empty() ? check(folder) : problem;
        (void)!::write(pipe[1], report.data(), report.size());
        ::_exit(problem.empty() ? 0 : 77);
    }
    ::close(pipe[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        return {false, "the check's process ended abnormally"};
    return {WEXITSTATUS(status) == 77, report};
}

#endif

} // namespace pelmora::test
