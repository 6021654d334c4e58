// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command-line reader's output.
#include "pair_reading.h"

#include <nlohmann/json.hpp>

namespace pelmora {

nlohmann::ordered_json toJson(const PairReading& r);

} // namespace pelmora
