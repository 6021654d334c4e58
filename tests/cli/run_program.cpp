// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_program.h"
#include "test_system.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "base/windows_text.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace pelmora::test {

namespace {

std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

#ifdef _WIN32

HANDLE inheritedFile(const std::wstring& path)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args)
{
    const std::filesystem::path folder = MakeTemporaryFolder("pelmora_cli_");
    const std::filesystem::path outPath = folder / "out";
    const std::filesystem::path errPath = folder / "err";
    std::wstring commandLine = pelmora::QuotedWindowsArgument(Utf8Path(program).wstring());
    for (const std::string& a : args)
        commandLine += L" " + pelmora::QuotedWindowsArgument(Utf8Path(a).wstring());

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                              nullptr);
    HANDLE out = inheritedFile(outPath.wstring());
    HANDLE err = inheritedFile(errPath.wstring());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // No console window of its own: the tools write to the files only.
    const bool started = ::CreateProcessW(Utf8Path(program).wstring().c_str(), commandLine.data(), nullptr, nullptr,
                                          TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    for (HANDLE h : {in, out, err})
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    ProgramResult r;
    if (started) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        r.exitCode = static_cast<int>(code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!started)
        throw std::runtime_error("cannot start " + program);
    return r;
}

#else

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
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProgramResult r;
    if (rc == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    if (rc != 0)
        throw std::runtime_error("cannot start " + program);
    return r;
}

#endif

ProgramResult runReader(const std::vector<std::string>& args) { return runProgram(PELMORA_READ, args); }

ProgramResult runHistory(const std::vector<std::string>& args) { return runProgram(PELMORA_HISTORY_TOOL, args); }

} // namespace pelmora::test
