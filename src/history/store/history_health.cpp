// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/store/history_health.h"

#include <ctime>
#include <utility>

namespace pelmora {

// A path has an entry only from a noted failure until the next noted success; without one the
// default, with failingSince 0, is returned.
WriteHealth HistoryHealth::writeHealth(const std::string& path) const
{
    const std::lock_guard lock(mutex_);
    const auto found = health_.find(path);
    return found == health_.end() ? WriteHealth{} : found->second;
}

void HistoryHealth::noteWritten(const std::string& path)
{
    const std::lock_guard lock(mutex_);
    health_.erase(path);
}

void HistoryHealth::noteFailed(const std::string& path, const std::string& reason)
{
    const std::lock_guard lock(mutex_);
    WriteHealth& h = health_[path];
    // A new entry starts at 0, so failures at 100 and 160 keep 100 but take the later reason.
    if (h.failingSince == 0)
        h.failingSince = static_cast<std::int64_t>(std::time(nullptr));
    h.reason = reason;
}

std::vector<std::string> HistoryHealth::takeNotices()
{
    const std::lock_guard lock(mutex_);
    // Taken and emptied under one lock, so no notice is lost or handed out twice.
    return std::exchange(notices_, {});
}

void HistoryHealth::addNotice(std::string text)
{
    const std::lock_guard lock(mutex_);
    notices_.push_back(std::move(text));
}

} // namespace pelmora
