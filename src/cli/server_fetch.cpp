// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/server_fetch.h"

#include "build_settings.h"
#include "notify/alert_notices.h"
#include "notify/notice_delivery.h"
#include "acquire/download.h"
#include "base/error.h"
#include "cli/history_output.h"
#include "base/numbers.h"
#include "base/pairs.h"
#include "base/platform.h"
#include "base/picture_server.h"
#include "history/recording/recording_watch.h"
#include "cli/signals_output.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace pelmora {

// Gives the command-line tools their picture server and its pictures, and runs one recording round
// over a list of pairs. RecordCommand hands FetchToolPicture to the round and gets each finished
// pair back in a callback, which writes JSON lines to the output and posts desktop notices.
// Warnings go to stderr. After the round the watch is saved, a failed round is checked for a
// missing network, and the posted notices are given time to show.
DateTime LocalNow()
{
    const std::time_t now = std::time(nullptr);
    const std::tm t = LocalTimeOf(now);
    // std::tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

namespace {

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
        // A variable that is set but empty counts as no proxy.
        if (const char* value = std::getenv(proxy); value && *value)
            return {};
    }
#ifdef _WIN32
    // Winsock answers nothing before it is started, once per process.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    // Without Winsock a lookup would fail whatever the host, so no reason is given rather than a
    // misleading one.
    if (!started)
        return {};
#endif
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // The list is only needed to learn whether the lookup worked; the code alone decides the
    // answer.
    if (found)
        freeaddrinfo(found);
#ifdef _WIN32
    return code == 0 ? std::string() : std::string(gai_strerrorA(code));
#else
    return code == 0 ? std::string() : std::string(gai_strerror(code));
#endif
}

} // namespace

// A problem with the saved settings is only a warning, since another source may still give an
// address. A problem with the choice itself throws.
std::string ToolPictureServer(const std::optional<std::string>& option)
{
    const PictureServerChoice choice = ChoosePictureServer(option, PictureServerConfigPath(), PELMORA_PICTURE_SERVER);
    if (!choice.settingsProblem.empty())
        std::fprintf(stderr, "%s The saved picture server is passed over.\n", choice.settingsProblem.c_str());
    const std::string problem = PictureServerProblem(choice);
    if (!problem.empty())
        throw Error(problem);
    return CheckServerAddress(choice.address).address;
}

PngBytes FetchToolPicture(const std::string& address)
{
    PictureDownload picture = FetchPicture(address, LocalNow());
    if (!picture.failure.empty())
        throw Error(picture.failure);
    // A member of a local is not moved by a plain return, so without std::move the picture's bytes
    // would be copied.
    return std::move(picture.png);
}

void toldOnStderr(const std::string& why)
{
    std::fprintf(stderr, "A desktop notice was not shown: %s\n", why.c_str());
}

// Call this last: it waits for notices already posted. The bound counts milliseconds, so a bound
// of 5000 would be reported as 15 s.
void FinishNotices(NoticeDelivery& notices)
{
    // Each notice has its bound; a few more for the one being shown.
    if (!notices.drain(kNoticeBound * 3))
        std::fprintf(stderr, "A desktop notice was not shown: the desktop took longer than %lld s.\n",
                     static_cast<long long>(kNoticeBound.count() * 3 / 1000));
}

// One JSON object on one line. All four keys are present in each line: id is null for a failed
// pair and reason is null when there is none, so a reader need not test for missing keys.
std::string RecordedPairLine(const RecordedPair& pair)
{
    nlohmann::ordered_json line;
    const PairInfo* info = findPair(pair.pairKind);
    line["pair"] = info ? std::string(info->text) : std::string();
    line["result"] = std::string(RecordResultName(pair.result));
    line["id"] = pair.result == RecordResult::Failed ? nlohmann::ordered_json() : nlohmann::ordered_json(pair.id);
    line["reason"] = pair.reason.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(pair.reason);
    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // the default handler would throw and lose the line.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

nlohmann::ordered_json FiredAlertRecord(const FiredAlert& alert)
{
    nlohmann::ordered_json record;
    record["alert"] = alert.rule;
    const nlohmann::ordered_json fired = firedAlertJson(alert);
    for (const auto& [key, value] : fired.items())
        if (key != "rule")
            record[key] = value;
    return record;
}

// Returns 1 when at least one pair failed and 0 otherwise. An output that cannot be written throws
// Error from the callback.
int RecordCommand(const std::string& db, const std::vector<std::int16_t>& pairs, const std::string& server,
                  std::FILE* out)
{
    // Taken once, so that all pairs of the round carry the same time.
    const auto takenAt =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    bool failed = false;
    NoticeDelivery notices(toldOnStderr);
    RecordingWatch watch(defaultRecordingWatchPath());
    if (!watch.readProblem().empty())
        std::fprintf(stderr, "%s The recording's watch starts afresh.\n", watch.readProblem().c_str());
    // The round holds a pointer to this, so it must outlive the round; its notices are read once
    // the round is over.
    HistoryHealth health;
    const RecordingRound round{server, db, pairs, takenAt, defaultAlertRulesPath(), &health};
    RunRecordingRound(round, FetchToolPicture, [&](RecordedPair pair) {
        failed = failed || pair.result == RecordResult::Failed;
        // Each line as its pair is done: a journal or a pipe sees the round go on.
        std::string line = RecordedPairLine(pair);
        for (const FiredAlert& alert : pair.alerts)
            line += FiredAlertRecord(alert).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        // The flush is checked as well, because buffered output may meet a full disk or a closed
        // pipe only then. The pair's line and its alerts go out in one write.
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fflush(out) != 0)
            throw Error(std::string("Cannot write the output: ") + std::strerror(errno));
        if (!pair.alertProblem.empty())
            std::fprintf(stderr, "The alert rules were not checked: %s\n", pair.alertProblem.c_str());
        // Shown where a desktop listens; the fired alert is kept in the history either way.
        if (!pair.alerts.empty())
            notices.post(alertNotification(pair.alerts));
        // The watch is told of successes as well as failures, so this stands outside the test for
        // alerts.
        if (const auto notice = watch.after(pair))
            notices.post(recordingNotification(*notice));
    });
    for (const std::string& notice : health.takeNotices())
        std::fprintf(stderr, "%s\n", notice.c_str());
    // Saved after the last pair, when the watch has taken in the whole round.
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
    FinishNotices(notices);
    return failed ? 1 : 0;
}

} // namespace pelmora
