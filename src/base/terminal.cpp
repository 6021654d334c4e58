// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace pelmora {

// Answers no for a null stream before asking for its descriptor; otherwise the platform's isatty
// decides.
bool IsTerminal(std::FILE* stream)
{
#ifdef _WIN32
    return stream != nullptr && ::_isatty(::_fileno(stream)) != 0;
#else
    return stream != nullptr && ::isatty(::fileno(stream)) != 0;
#endif
}

} // namespace pelmora
