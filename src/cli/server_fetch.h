// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture server for the command-line tools, and a pair fetched from it.
#include "base/dates.h"
#include "history/recording/recording_round.h"
#include "history/store/snapshot.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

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

// One JSON line of `pelmora-history record`: pair, result, id, reason.
std::string RecordedPairLine(const IntakeOutcome& pair);

// A fired alert as `record` prints it and pelmora-read lists it: "alert"
// (the rule), then what fired it.
nlohmann::ordered_json FiredAlertRecord(const FiredAlert& alert);

// One recording round into the history at `db`, a line on `out` per pair as
// it is done, and one per alert that fired; fired alerts and a pair that
// keeps failing are also shown on the desktop. Exit status 0 when no pair failed, else 1.
int RecordCommand(const std::string& db, const std::vector<std::int16_t>& pairs, const std::string& server,
                  std::FILE* out);

} // namespace pelmora
