// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/utf8_locale.h"

#include <clocale>
#include <cstdlib>
#include <string_view>

#ifndef _WIN32
#include <langinfo.h>
#endif

namespace pelmora {

void preferUtf8CharacterSet()
{
#ifdef _WIN32
    // Qt speaks to Windows in UTF-16: no character set to choose.
#else
    if (const char* all = std::getenv("LC_ALL"); all != nullptr && *all != '\0')
        return;
    // Asked the way Qt asks: the environment's locale, its character set.
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const std::string_view codeset = nl_langinfo(CODESET);
        if (codeset == "UTF-8" || codeset == "utf8")
            return;
    }
    ::setenv("LC_CTYPE", "C.UTF-8", 1);
    std::setlocale(LC_CTYPE, "");
#endif
}

} // namespace pelmora
