// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sets TZ for one test case and puts the old value back.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace pelmora::test {

class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::optional<std::string> old_;
};

} // namespace pelmora::test
