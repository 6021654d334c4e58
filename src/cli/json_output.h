// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command-line reader's output.
#include "reading/pair_reading.h"

#include <nlohmann/json.hpp>

#include <string>

namespace pelmora {

nlohmann::ordered_json toJson(const PairReading& r);

// One key per line, each profile on one line of its own: short enough to read
// in a terminal, plain JSON for scripts.
std::string formatReading(const nlohmann::ordered_json& reading);

} // namespace pelmora
