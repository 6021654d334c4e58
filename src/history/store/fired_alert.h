// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An alert rule that held on a snapshot, as the history keeps it beside the
// snapshots.
#include <cstdint>
#include <string>

namespace pelmora {

struct FiredAlert {
    std::string rule;  // as alertRuleText writes it
    std::int16_t pairKind = 0;
    std::int64_t snapshotId = 0;
    std::int64_t takenAt = 0;
    double value = 0;

    friend bool operator==(const FiredAlert&, const FiredAlert&) = default;
};

} // namespace pelmora
