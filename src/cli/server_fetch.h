// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture server for the command-line tools, and a pair fetched from it.
#include "base/dates.h"
#include "history/store/snapshot.h"

#include <optional>
#include <string>

namespace pelmora {

// The local time now: the download's time query and the workbook's sheet name.
DateTime LocalNow();

// --server when given, then $PELMORA_PICTURE_SERVER, then the saved setting,
// then the build's; normalised. Raises an Error that says why the address
// cannot be used (the build's placeholder, a malformed address).
std::string ToolPictureServer(const std::optional<std::string>& option);

// The picture at the address with this moment's time query; raises an Error
// "Download of ADDRESS failed: REASON".
PngBytes FetchToolPicture(const std::string& address);

} // namespace pelmora
