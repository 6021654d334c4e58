// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sets or removes one environment variable while the object lives; the old
// value comes back after. Programs the test starts inherit it. On Windows an
// empty value removes the variable.
#include "test_system.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace pelmora::test {

class EnvScope {
public:
    // nullopt: the variable is removed.
    EnvScope(const char* name, const std::optional<std::string>& value)
        : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            SetEnv(name, *value);
        else
            UnsetEnv(name);
    }
    // A null value removes the variable.
    EnvScope(const char* name, const char* value)
        : EnvScope(name, value ? std::optional<std::string>(value) : std::nullopt)
    {
    }
    ~EnvScope()
    {
        if (old_)
            SetEnv(name_, *old_);
        else
            UnsetEnv(name_);
    }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace pelmora::test
