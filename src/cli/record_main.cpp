// SPDX-License-Identifier: GPL-3.0-or-later
// pelmora-record: Windows' recording every 20 minutes. A window program, so
// that Task Scheduler opens no console at each round; what
// `pelmora-history record` would print goes to record.log beside the history.
#include "cli/history_tool.h"
#include "history/store/history_store.h"
#include "base/platform.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

int main(int argc, char** argv)
{
    const pelmora::Utf8Arguments utf8(argc, argv);
    const std::string history = pelmora::defaultHistoryPath();
    if (!history.empty()) {
        const std::filesystem::path folder = pelmora::PathFromUtf8(history).parent_path();
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        const std::string log = pelmora::Utf8FromPath(folder / "record.log");
        // Each round's lines and its reasons kept, as a cron job's log keeps them.
        if (std::FILE* out = pelmora::OpenFileUtf8(log, "ab")) {
            std::fclose(out);
            const std::wstring wide = pelmora::PathFromUtf8(log).wstring();
            (void)_wfreopen(wide.c_str(), L"ab", stdout);
            (void)_wfreopen(wide.c_str(), L"ab", stderr);
        }
    }
    std::vector<std::string> words{"pelmora-history", "record"};
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    std::vector<char*> args;
    for (std::string& w : words)
        args.push_back(w.data());
    args.push_back(nullptr);
    return pelmora::runHistoryTool(static_cast<int>(words.size()), args.data());
}
