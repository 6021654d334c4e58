// SPDX-License-Identifier: GPL-3.0-or-later
#include "notify/alert_notices.h"

#include "base/dates.h"
#include "base/numbers.h"
#include "base/pairs.h"

#include <algorithm>

namespace pelmora {

// Words the outcome of an intake as desktop notices and posts them. announce sends at most two:
// one for the fired alerts together, then one if the recording watch has something to report.
Notification alertNotification(std::span<const FiredAlert> alerts)
{
    if (alerts.empty())
        return {};
    // The first alert gives the pair and the snapshot for the whole notice, so the alerts passed
    // in must belong to one snapshot.
    const FiredAlert& first = alerts.front();
    const PairInfo* pair = findPair(first.pairKind);
    const std::string pairText = pair ? std::string(pair->text) : std::string("No pair");
    const FormatSettings point{'.', ':'};
    const std::string snapshot =
        "snapshot " + std::to_string(first.snapshotId) + ", " + localTimeWithZone(first.takenAt, point);
    if (alerts.size() == 1)
        return {firedRuleText(first, point),
                pairText + ": the value is " + firedValueText(first, point) + " (" + snapshot + ")."};
    std::string body;
    for (std::size_t k = 0; k < std::min(alerts.size(), kAlertsNamed); ++k)
        body += firedRuleText(alerts[k], point) + ": the value is " + firedValueText(alerts[k], point) + "\n";
    // Five alerts give three lines and "and 2 more".
    if (alerts.size() > kAlertsNamed)
        body += "and " + std::to_string(alerts.size() - kAlertsNamed) + " more\n";
    body += "On " + snapshot + ".";
    return {pairText + ": " + std::to_string(alerts.size()) + " alerts", body};
}

Notification recordingNotification(const RecordingNotice& notice)
{
    return {notice.summary, notice.body};
}

void announce(NoticeDelivery& notices, const IntakeOutcome& outcome, RecordingWatch* watch)
{
    // An empty list would make an empty notice, so nothing is posted for it.
    if (!outcome.alerts.empty())
        notices.post(alertNotification(outcome.alerts));
    // The watch is asked after each intake, even one without alerts.
    if (watch)
        if (const auto notice = watch->after(outcome))
            notices.post(recordingNotification(*notice));
}

} // namespace pelmora
