// SPDX-License-Identifier: GPL-3.0-or-later
#include "server_fetch.h"

#include "build_settings.h"
#include "download.h"
#include "error.h"
#include "pairs.h"
#include "picture_server.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace pelmora {

DateTime LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

std::string ToolPictureServer(const std::optional<std::string>& option)
{
    const PictureServerChoice choice = ChoosePictureServer(option, PictureServerConfigPath(), PELMORA_PICTURE_SERVER);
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
    return std::move(picture.png);
}

std::string RecordedPairLine(const RecordedPair& pair)
{
    nlohmann::ordered_json line;
    const PairInfo* info = findPair(pair.pairKind);
    line["pair"] = info ? std::string(info->text) : std::string();
    line["result"] = std::string(RecordResultName(pair.result));
    line["id"] = pair.result == RecordResult::Failed ? nlohmann::ordered_json() : nlohmann::ordered_json(pair.id);
    line["reason"] = pair.reason.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(pair.reason);
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

int RecordCommand(const std::string& db, const std::vector<std::int16_t>& pairs, const std::string& server,
                  std::FILE* out)
{
    const auto takenAt =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    bool failed = false;
    RunRecordingRound(RecordingRound{server, db, pairs, takenAt}, FetchToolPicture, [&](RecordedPair pair) {
        failed = failed || pair.result == RecordResult::Failed;
        // Each line as its pair is done: a journal or a pipe sees the round go on.
        const std::string line = RecordedPairLine(pair);
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fflush(out) != 0)
            throw Error(std::string("Cannot write the output: ") + std::strerror(errno));
    });
    return failed ? 1 : 0;
}

} // namespace pelmora
