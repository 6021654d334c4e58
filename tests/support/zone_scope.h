// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sets TZ for one test case and puts the old value back. On Windows it
// reaches the C runtime's conversions only: Windows' own zone is the
// process's, which Wine takes from TZ when it starts the program (ctest
// starts the Windows runners in UTC).
#include "env_scope.h"

#include <ctime>

namespace pelmora::test {

class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
        : tz_("TZ", zone)
    {
        resetZone();
    }
    ~ZoneScope() { resetZone(); }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    static void resetZone()
    {
#ifdef _WIN32
        _tzset();
#else
        tzset();
#endif
    }

    EnvScope tz_;
};

} // namespace pelmora::test
