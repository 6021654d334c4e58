// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/picture_server.h"

#include "base/bounded_read.h"
#include "base/error.h"
#include "base/platform.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <sstream>

namespace pelmora {

namespace {

// Picks the picture server's base address from several sources and decides whether a download can
// use it. ChoosePictureServer settles the source without judging the address, so a malformed value
// from a higher source still wins over a good one below it. PictureServerProblem then passes that
// choice through CheckServerAddress and tests the normalised result for a placeholder host,
// turning either failure into a sentence for the user. Nothing is kept between calls, so a changed
// setting counts at the next choice. trimmed and hostOf return views into their argument, which
// must outlive them.
std::string_view trimmed(std::string_view s)
{
    // The cast matters: isspace is undefined for a negative char, which a UTF-8 byte can be.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// A quoted INI value as QSettings writes one: "..." with backslash escapes.
std::string unquoted(std::string_view value)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::string(value);
    std::string out;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        // The bound keeps the closing quote from counting as escaped. In "a\" (four characters)
        // the backslash is at index 2, and 2 + 2 is not below 4, so it stays as text. An escape
        // yields the very character after the backslash: \n gives n, not a line feed.
        if (value[i] == '\\' && i + 2 < value.size())
            ++i;
        out += value[i];
    }
    return out;
}

bool hostCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

// The host part of a checked address: between "://" and an optional ":port".
std::string_view hostOf(std::string_view address)
{
    const auto scheme = address.find("://");
    std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
    // An IPv6 host holds colons itself, so it is cut after its ] instead: "[::1]:80" gives
    // "[::1]". With no ], npos + 1 wraps to 0 and the host comes out empty.
    if (!rest.empty() && rest.front() == '[')
        return rest.substr(0, rest.find(']') + 1);
    return rest.substr(0, rest.find(':'));
}

} // namespace

std::string PictureServerConfigPath()
{
    const std::string folder = UserFolder(UserFolderKind::Config);
    // An unknown folder stays empty, since adding the file name would point at the root of the
    // file system. ReadSavedPictureServer takes the empty path as nothing saved.
    return folder.empty() ? folder : folder + kFolderSeparator + "pelmora.conf";
}

std::optional<std::string> ReadSavedPictureServer(const std::string& configFile)
{
    if (configFile.empty())
        return std::nullopt;
    const std::optional<std::string> file = ReadSmallFile(configFile, "The settings");
    if (!file)
        return std::nullopt;
    std::istringstream in(*file);
    std::string line;
    bool general = true;  // keys before any group belong to [General]
    std::optional<std::string> found;
    while (std::getline(in, line)) {
        // Trimming also drops the CR that getline leaves on a line ending in CR LF.
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == ';' || text.front() == '#')
            continue;
        if (text.front() == '[') {
            general = text == "[General]";
            continue;
        }
        const auto equals = text.find('=');
        if (!general || equals == std::string_view::npos || trimmed(text.substr(0, equals)) != kPictureServerKey)
            continue;
        std::string value = unquoted(trimmed(text.substr(equals + 1)));
        // The loop runs on after a match, so the last key in the group wins, and a later empty
        // value cancels an earlier address.
        found = value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
    }
    return found;
}

std::string ShownAddress(std::string_view address)
{
    const std::size_t scheme = address.find("://");
    const std::size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t authorityEnd = std::min(address.find_first_of("/?#", from), address.size());
    // The last @ is the one that ends the user name, so a password with an @ in it is covered too.
    const std::size_t at = address.substr(0, authorityEnd).rfind('@');
    if (at == std::string_view::npos || at < from)
        return escapedText(address);
    return escapedText(address.substr(0, from)) + "***" + escapedText(address.substr(at));
}

ServerAddressCheck CheckServerAddress(std::string_view text)
{
    const std::string_view typed = trimmed(text);
    if (typed.empty())
        return {{}, "Type the server's address, for example https://pictures.example.com"};
    const auto schemeEnd = typed.find("://");
    const std::string scheme = schemeEnd == std::string_view::npos ? std::string() : lower(typed.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https")
        return {{}, "The address must begin with http:// or https://"};
    // A missing "://" left the scheme empty and was turned away above, so schemeEnd is a real
    // position here.
    std::string_view rest = typed.substr(schemeEnd + 3);
    // One slash is forgiven; of two, the second is left and refused below as a path.
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    if (rest.find_first_of("/?#@ \t") != std::string_view::npos)
        return {{}, "Only the scheme, the host and a port: no path, query or user name"};
    std::string_view host = rest;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            return {{}, "The address has an unclosed [ in its host"};
        host = rest.substr(0, close + 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty() && after.front() != ':')
            return {{}, "Only a port may follow the host"};
        if (!after.empty())
            port = after.substr(1);
        // The host holds at least "[]" here, so the subtraction cannot wrap. Only the characters
        // are checked, not the grouping of the IPv6 address.
        const std::string_view inside = host.substr(1, host.size() - 2);
        if (inside.empty() || inside.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
            return {{}, "'" + std::string(host) + "' is no IPv6 address"};
    } else {
        const auto colon = rest.find(':');
        if (colon != std::string_view::npos) {
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
        }
        if (host.empty())
            return {{}, "The address has no host name"};
        if (!std::all_of(host.begin(), host.end(), hostCharacter) || host.front() == '.' || host.front() == '-' ||
            host.find("..") != std::string_view::npos)
            return {{}, "'" + std::string(host) + "' is no host name"};
    }
    // Catches "host:", where the colon is there but the port is empty and the number check below
    // would be skipped. Both branches above leave a host that is not empty, so front() is valid.
    if (rest.find(':') != std::string_view::npos && host.front() != '[' && port.empty())
        return {{}, "The port must be a number from 1 to 65535"};
    if (!port.empty()) {
        unsigned number = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
        // from_chars stops at the first character that is no digit, so the end must be reached as
        // well: "80x" parses as 80 but leaves the x. A number too large for unsigned comes back as
        // an error in ec.
        if (ec != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535)
            return {{}, "The port must be a number from 1 to 65535"};
    }
    return {scheme + "://" + std::string(rest), {}};
}

bool IsPlaceholderServer(std::string_view address)
{
    std::string host = lower(hostOf(trimmed(address)));
    // A final dot marks a fully qualified name and means the same host, so "pictures.invalid."
    // counts too.
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    // ".invalid" is 8 characters long, so the size test asks for a label before it. "notinvalid"
    // does not match, as the dot is part of the suffix.
    return host == "invalid" || (host.size() > 8 && host.ends_with(".invalid"));
}

std::string_view ServerSourceName(ServerSource source)
{
    switch (source) {
    case ServerSource::Option:
        return "--server";
    case ServerSource::Environment:
        return kPictureServerVariable;
    case ServerSource::Saved:
        return "the saved setting";
    case ServerSource::Build:
        break;
    }
    return "the build";
}

PictureServerChoice ChoosePictureServer(const std::optional<std::string>& option, const std::string& configFile,
                                        std::string_view build)
{
    // An option that was given but is empty still wins here, and PictureServerProblem then reports
    // it; an empty environment variable is passed over instead.
    if (option)
        return {*option, ServerSource::Option, {}};
    if (const char* env = std::getenv(kPictureServerVariable); env && env[0])
        return {env, ServerSource::Environment, {}};
    std::string problem;
    try {
        if (std::optional<std::string> saved = ReadSavedPictureServer(configFile))
            return {std::move(*saved), ServerSource::Saved, {}};
    } catch (const std::exception& e) {
        // Settings that cannot be read do not stop the choice: the build's address is used and the
        // reason travels along in settingsProblem.
        problem = e.what();
    }
    return {std::string(build), ServerSource::Build, std::move(problem)};
}

std::string PictureServerProblem(const PictureServerChoice& choice)
{
    const ServerAddressCheck check = CheckServerAddress(choice.address);
    if (!check.problem.empty())
        return "The picture server \"" + ShownAddress(choice.address) + "\" (from " + std::string(ServerSourceName(choice.source)) +
               ") cannot be used: " + check.problem;
    // The test uses the normalised address, while the message shows the text as it was given, so
    // that the user recognises it.
    if (IsPlaceholderServer(check.address))
        return "No picture server is set yet: \"" + ShownAddress(choice.address) + "\" (from " +
               std::string(ServerSourceName(choice.source)) + ") is a placeholder. Give one with --server URL, with " +
               kPictureServerVariable + ", or in the window under Config > Picture Server...";
    return {};
}

} // namespace pelmora
