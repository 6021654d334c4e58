// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sets the process's C library locale for one test case, as QApplication does
// from the environment at start-up, and puts the old one back.
#include <clocale>
#include <string>

namespace pelmora::test {

// A locale that writes a decimal comma; the test command generates it.
// Windows' C runtime names its locales its own way.
#ifdef _WIN32
inline constexpr const char* kCommaLocale = "German_Germany.1252";
#else
inline constexpr const char* kCommaLocale = "de_DE.UTF-8";
#endif

class LocaleScope {
public:
    explicit LocaleScope(const char* name)
        : old_(std::setlocale(LC_ALL, nullptr))
    {
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_ALL, old_.c_str()); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

    // False when the system lacks the locale.
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

} // namespace pelmora::test
