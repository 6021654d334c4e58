// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart/plot_values.h"

#include "base/checked.h"
#include "base/error.h"

namespace pelmora {

namespace {

// Reads one column of a profile as the value to plot, either the stored figure or its step from
// the column before it, with the subtractions done by checkedSub.
std::size_t columnIndex(int i)
{
    // Column 0 is refused because the step reads a[k - 1], and k is unsigned.
    if (i < 1 || i >= kProfileSize)
        throw Error(kRangeCheckError);
    return static_cast<std::size_t>(i);
}

} // namespace

std::int32_t PlotValue(const Profile& a, int i, AnalysisMode mode)
{
    const std::size_t k = columnIndex(i);
    if (mode == AnalysisMode::Absolute)
        return a[k];
    return checkedSub(a[k], a[k - 1]);
}

std::int32_t PlotDifference(const Profile& buy, const Profile& sell, int i, AnalysisMode mode)
{
    const std::size_t k = columnIndex(i);
    const std::int32_t net = checkedSub(buy[k], sell[k]);
    if (mode == AnalysisMode::Absolute)
        return net;
    // Buyers going 40 to 50 and sellers 25 to 20 give nets 15 and 30, so the step is 15.
    return checkedSub(net, checkedSub(buy[k - 1], sell[k - 1]));
}

} // namespace pelmora
