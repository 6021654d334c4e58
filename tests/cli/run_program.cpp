// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Starts a program directly, waits for it to end and returns its exit code with all it wrote. Both
// streams go to temporary files that are read after the exit, so a program that writes a lot to
// either cannot block on a full pipe. The child gets this process's current environment, which is
// how variables set by a test reach it.
extern char** environ;

namespace pelmora::test {

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the file as well as choosing its name, so the path is already taken when the child opens
// it. The caller removes it.
std::string tempFile()
{
    char name[] = "/tmp/pelmora_cli_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    close(fd);
    return name;
}

} // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args)
{
    const std::string outPath = tempFile();
    const std::string errPath = tempFile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // There is no O_CREAT, as the file exists already, so the mode 0 is not used.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);

    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which outlive the spawn call. The list must end
    // with a null pointer.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn does not search PATH, so the program must be given as a path.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProgramResult r;
    if (rc == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A program ended by a signal gets 128 plus its number, as in a shell: signal 11 gives
        // 139.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    // Thrown only after both files are removed, so a failed start leaves nothing behind.
    if (rc != 0)
        throw std::runtime_error("cannot start " + program);
    return r;
}

ProgramResult runReader(const std::vector<std::string>& args) { return runProgram(PELMORA_READ, args); }

ProgramResult runHistory(const std::vector<std::string>& args) { return runProgram(PELMORA_HISTORY_TOOL, args); }

} // namespace pelmora::test
