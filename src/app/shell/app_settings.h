// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts and addresses a build is made with; tests replace what they need.
#include "base/numbers.h"
#include "pelmora_version.h"

#include <chrono>
#include <string>

namespace pelmora {

inline constexpr const char* kApplicationTitle = "Pelmora " PELMORA_VERSION;

struct AppSettings {
    // The build's picture server; PELMORA_PICTURE_SERVER and the user's saved
    // setting in configFile come before it.
    std::string pictureServer;
    // The user's settings file; empty: none (tests that keep off the user's own).
    std::string configFile;
    std::string contactLabel;
    std::string messengerCaption;
    std::string messengerUrl;
    std::string mailCaption;
    std::string mailUrl;
    std::string siteCaption;
    std::string siteUrl;
    std::string footLine1;
    std::string footLine2;
    // The picture download blocks the window: a slow server must not hold it for ever.
    std::chrono::milliseconds downloadConnectTimeout{15'000};
    std::chrono::milliseconds downloadTotalTimeout{60'000};
    // Time between two rounds of the history recording.
    std::chrono::milliseconds recordInterval{20 * 60'000};

    // The values of this build.
    static AppSettings fromBuild();
};

// The user's decimal and time separators, read once at start.
FormatSettings systemFormatSettings();

} // namespace pelmora
