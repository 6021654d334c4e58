// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/tool_notices.h"

#include "notify/alert_notices.h"

#include <cstdio>
#include <string>

namespace pelmora {

ToolNotices::ToolNotices()
    : told_(std::make_shared<std::atomic<bool>>(false))
    , delivery_([told = told_](const std::string& why) {
        told->store(true);
        std::fprintf(stderr, "A desktop notice was not shown: %s\n", why.c_str());
    })
{
}

void ToolNotices::after(const IntakeOutcome& outcome, RecordingWatch* watch)
{
    if (!outcome.alertProblem.empty())
        std::fprintf(stderr, "The alert rules were not checked: %s\n", outcome.alertProblem.c_str());
    announce(delivery_, outcome, watch);
}

void ToolNotices::finish()
{
    // Each notice has its bound; a few more for the one being shown. A
    // desktop already said to fail is not said again.
    if (!delivery_.drain(kNoticeBound * 3) && !told_->load())
        std::fprintf(stderr, "A desktop notice was not shown: the desktop took longer than %lld s.\n",
                     static_cast<long long>(kNoticeBound.count() * 3 / 1000));
}

} // namespace pelmora
