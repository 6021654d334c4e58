// SPDX-License-Identifier: GPL-3.0-or-later
// `pelmora-history record`: one recording round, a JSON line a pair.
#include "cli/commands/command_table.h"
#include "cli/commands/history_command.h"

#include "base/error.h"
#include "base/pairs.h"
#include "cli/server_fetch.h"
#include "cli/signals_output.h"
#include "cli/tool_notices.h"
#include "history/alerts/alert_rules.h"
#include "history/recording/recording_round.h"
#include "history/recording/recording_watch.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace pelmora {

namespace {

using namespace shared_option;
using Times = OptionUse::Times;
using Opens = HistoryCommand::Opens;
using Definition = HistoryCommand::Definition;

// The host of a checked base address ("https://host:port").
std::string HostOf(const std::string& address)
{
    std::string rest = address.substr(address.find("://") + 3);
    if (rest.starts_with('['))
        return rest.substr(1, rest.find(']') - 1);
    return rest.substr(0, rest.find_first_of(":/"));
}

// Why the host cannot be looked up, empty when it can. Through a proxy the
// proxy looks the host up, so nothing is said here.
std::string HostLookupFailure(const std::string& host)
{
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
        if (const char* value = std::getenv(proxy); value && *value)
            return {};
    }
#ifdef _WIN32
    // Winsock answers nothing before it is started, once per process.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        return {};
#endif
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found)
        freeaddrinfo(found);
#ifdef _WIN32
    return code == 0 ? std::string() : std::string(gai_strerrorA(code));
#else
    return code == 0 ? std::string() : std::string(gai_strerror(code));
#endif
}

// One JSON line of a pair: pair, result, id, reason.
std::string RecordedPairLine(const IntakeOutcome& pair)
{
    nlohmann::ordered_json line;
    const PairInfo* info = findPair(pair.pairKind);
    line["pair"] = info ? std::string(info->text) : std::string();
    line["result"] = std::string(IntakeResultName(pair.result));
    line["id"] = pair.result == IntakeResult::Failed ? nlohmann::ordered_json() : nlohmann::ordered_json(pair.id);
    line["reason"] = pair.reason.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(pair.reason);
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// One recording round into the history at `db`, a line on `out` per pair as
// it is done, and one per alert that fired; fired alerts and a pair that
// keeps failing are also shown on the desktop. Exit status 0 when no pair
// failed, else 1.
int recordRound(const std::string& db, const std::vector<std::int16_t>& pairs, const std::string& server,
                  std::FILE* out)
{
    const auto takenAt =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    bool failed = false;
    ToolNotices notices;
    RecordingWatch watch(defaultRecordingWatchPath());
    if (!watch.readProblem().empty())
        std::fprintf(stderr, "%s The recording's watch starts afresh.\n", watch.readProblem().c_str());
    HistoryHealth health;
    const RecordingRound round{server, db, pairs, takenAt, defaultAlertRulesPath(), &health};
    RunRecordingRound(round, FetchToolPicture, [&](const IntakeOutcome& pair) {
        failed = failed || pair.result == IntakeResult::Failed;
        // Each line as its pair is done: a journal or a pipe sees the round go on.
        std::string line = RecordedPairLine(pair);
        for (const FiredAlert& alert : pair.alerts)
            line += FiredAlertRecord(alert).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fflush(out) != 0)
            throw Error(std::string("Cannot write the output: ") + std::strerror(errno));
        // Shown where a desktop listens; the fired alert is kept in the history either way.
        notices.after(pair, &watch);
    });
    for (const std::string& notice : health.takeNotices())
        std::fprintf(stderr, "%s\n", notice.c_str());
    if (const std::string why = watch.save(); !why.empty())
        std::fprintf(stderr, "The recording's own watch was not kept: %s\n", why.c_str());
    // A round that found no network says so once, for the journal: each
    // pair's line only names the address it could not fetch.
    if (failed) {
        const std::string host = HostOf(server);
        const std::string why = HostLookupFailure(host);
        if (!why.empty())
            std::fprintf(stderr,
                         "No network: the picture server %s cannot be looked up (%s). Nothing was recorded "
                         "this round; the next round runs at its time.\n",
                         host.c_str(), why.c_str());
    }
    notices.finish();
    return failed ? 1 : 0;
}

const Option kServer{"--server", "URL", "the picture server (URL below)", Option::Value::Needed, "an address"};

class RecordCommand : public HistoryCommand {
public:
    RecordCommand()
        : HistoryCommand(Definition("record", "one recording round: fetches, reads and stores each pair")
                             .take(kPair, Times::Repeated)
                             .take(kServer)
                             .opening(Opens::Nothing)  // the round opens the history for each pair
                             .withNotes("All five pairs unless --pair names some; one JSON line a pair. Exit status 1\n"
                                        "when a pair failed.\n"
                                        "URL: default $PELMORA_PICTURE_SERVER, else the address saved in\n"
                                        "     $XDG_CONFIG_HOME/pelmora/pelmora.conf, else the build's\n"))
    {
    }
    void prepare(CommandContext& c) override
    {
        if (const auto address = c.arguments.value(kServer))
            server_ = serverOption(*address);
    }
    int run(CommandContext& c) override
    {
        return recordRound(c.db, c.shared.pairs, ToolPictureServer(server_), stdout);
    }

private:
    std::optional<std::string> server_;
};

} // namespace

std::unique_ptr<HistoryCommand> makeRecordCommand()
{
    return std::make_unique<RecordCommand>();
}

} // namespace pelmora
