// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sets TZ for one test case and puts the old value back.
#include "env_scope.h"

#include <ctime>

namespace pelmora::test {

class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
        : tz_("TZ", zone)
    {
        tzset();
    }
    ~ZoneScope() { tzset(); }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    EnvScope tz_;
};

} // namespace pelmora::test
