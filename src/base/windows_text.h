// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// UTF-8 inside, UTF-16 at Windows' wide API; Windows' error codes in the
// words and errno values the rest of the program knows.
#ifdef _WIN32
#include <string>
#include <string_view>

namespace pelmora {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
// The system's sentence for a GetLastError() code, without its full stop.
std::string WindowsErrorText(unsigned long code);
// The errno value nearest to a GetLastError() code.
int ErrnoFromWindows(unsigned long code);
// One argument of a command line as the C runtime of the program started
// reads it back: quoted, a quote escaped, the backslashes before a quote doubled.
std::wstring QuotedWindowsArgument(const std::wstring& argument);

} // namespace pelmora
#endif
