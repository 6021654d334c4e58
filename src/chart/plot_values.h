// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The values the order and trade plots show for a profile column.
#include "reading/profiles.h"

#include <cstdint>

namespace pelmora {

// The items of the mode group: index 0 "Absolute", any other "Incremental".
enum class AnalysisMode { Absolute, Incremental };

constexpr AnalysisMode analysisModeFromIndex(int itemIndex)
{
    return itemIndex == 0 ? AnalysisMode::Absolute : AnalysisMode::Incremental;
}

// v(A, i): A[i], or in Incremental mode the step from the column one nearer
// the centre, A[i] - A[i-1]. i must lie in 1..179.
std::int32_t PlotValue(const Profile& a, int i, AnalysisMode mode);

// d(B, S, i): buyers minus sellers, or in Incremental mode the step of that net.
std::int32_t PlotDifference(const Profile& buy, const Profile& sell, int i, AnalysisMode mode);

} // namespace pelmora
