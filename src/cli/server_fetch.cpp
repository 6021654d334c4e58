// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/server_fetch.h"

#include "build_settings.h"
#include "acquire/download.h"
#include "base/error.h"
#include "base/picture_server.h"
#include "base/platform.h"

#include <ctime>

namespace pelmora {

DateTime LocalNow()
{
    const std::time_t now = std::time(nullptr);
    const std::tm t = LocalTimeOf(now);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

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
    return std::move(picture.png);
}

} // namespace pelmora
