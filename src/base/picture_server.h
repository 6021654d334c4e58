// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the pictures come from: the picture server's base address, chosen
// from the command line, the environment, the user's saved setting and the
// build, in that order. Shared by the window and the command-line tools.
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

inline constexpr const char* kPictureServerVariable = "PELMORA_PICTURE_SERVER";
// The key in the settings file, in its [General] group.
inline constexpr const char* kPictureServerKey = "pictureServer";

// $XDG_CONFIG_HOME/pelmora/pelmora.conf, else ~/.config/pelmora/pelmora.conf;
// empty when neither HOME nor XDG_CONFIG_HOME is set.
std::string PictureServerConfigPath();

// The address saved in the settings file (an INI file as QSettings writes
// it); nothing when the file or the key is missing or the value empty.
// Raises an Error naming the file when it is there but cannot be read.
std::optional<std::string> ReadSavedPictureServer(const std::string& configFile);

// An address as messages, logs and labels show it: a user name and password
// before the host as ***, control bytes escaped. "https://u:p@h" -> "https://***@h".
std::string ShownAddress(std::string_view address);

// A base address the download can use: http or https, a host, an optional
// port, no path. `address` is the normalised form (scheme in lower case, no
// trailing slash) when `problem` is empty; else `problem` says what is wrong.
struct ServerAddressCheck {
    std::string address;
    std::string problem;
};
ServerAddressCheck CheckServerAddress(std::string_view text);

// True for a host under .invalid, as the build's placeholder has: no
// download there can ever work.
bool IsPlaceholderServer(std::string_view address);

enum class ServerSource { Option, Environment, Saved, Build };

// "--server", "PELMORA_PICTURE_SERVER", "the saved setting", "the build".
std::string_view ServerSourceName(ServerSource source);

struct PictureServerChoice {
    std::string address;
    ServerSource source = ServerSource::Build;
    // Why the settings file was passed over, when it could not be read.
    std::string settingsProblem;
};

// The option when given, else $PELMORA_PICTURE_SERVER when not empty, else
// the saved setting, else the build's address.
PictureServerChoice ChoosePictureServer(const std::optional<std::string>& option, const std::string& configFile,
                                        std::string_view build);

// Empty when the chosen address can be used; else why not, for the user.
std::string PictureServerProblem(const PictureServerChoice& choice);

} // namespace pelmora
