// SPDX-License-Identifier: GPL-3.0-or-later
#include "notify/alert_notices.h"

#include "base/numbers.h"
#include "base/pairs.h"

#include <algorithm>

namespace pelmora {

Notification alertNotification(std::span<const FiredAlert> alerts)
{
    if (alerts.empty())
        return {};
    const PairInfo* pair = findPair(alerts.front().pairKind);
    const std::string pairText = pair ? std::string(pair->text) : std::string("No pair");
    const FormatSettings point{'.', ':'};
    const auto value = [&](const FiredAlert& a) { return formatFixed(a.value, 1, point); };
    const std::string snapshot = " (snapshot " + std::to_string(alerts.front().snapshotId) + ").";
    if (alerts.size() == 1)
        return {alerts.front().rule, pairText + ": the value is " + value(alerts.front()) + snapshot};
    std::string body;
    for (std::size_t k = 0; k < std::min(alerts.size(), kAlertsNamed); ++k)
        body += alerts[k].rule + ": the value is " + value(alerts[k]) + "\n";
    if (alerts.size() > kAlertsNamed)
        body += "and " + std::to_string(alerts.size() - kAlertsNamed) + " more\n";
    body += "On snapshot " + std::to_string(alerts.front().snapshotId) + ".";
    return {pairText + ": " + std::to_string(alerts.size()) + " alerts", body};
}

Notification recordingNotification(const RecordingNotice& notice)
{
    return {notice.summary, notice.body};
}

} // namespace pelmora
