// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sets or removes one environment variable for one test case and puts the
// old value back.
#include <cstdlib>
#include <optional>
#include <string>

namespace pelmora::test {

class EnvScope {
public:
    // A null value removes the variable.
    EnvScope(const char* name, const char* value)
        : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope()
    {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace pelmora::test
