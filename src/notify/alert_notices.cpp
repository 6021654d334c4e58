// SPDX-License-Identifier: GPL-3.0-or-later
#include "alert_notices.h"

#include "numbers.h"
#include "pairs.h"

namespace pelmora {

// Turns each notice into a summary and a body: the alert's sentence is composed here, the
// recording's two texts are taken over as they stand.
Notification alertNotification(const FiredAlert& alert)
{
    // A null pair leaves nothing before the colon of the body.
    const PairInfo* pair = findPair(alert.pairKind);
    const FormatSettings point{'.', ':'};
    return {alert.rule, std::string(pair ? pair->text : "") + ": the value is " + formatFixed(alert.value, 1, point) +
                            " (snapshot " + std::to_string(alert.snapshotId) + ")."};
}

Notification recordingNotification(const RecordingNotice& notice)
{
    return {notice.summary, notice.body};
}

} // namespace pelmora
