// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small side files Pelmora reads (the alert rules, the recording's watch
// state, the settings): opened without blocking, checked to be a regular file
// of a sane size before any byte is read, and read whole within that size. A
// FIFO would hang the reader, a device feed it without end.
#include <cstddef>
#include <optional>
#include <string>

namespace pelmora {

// Settings and rules are a few lines; anything larger is not ours.
inline constexpr std::size_t kSmallFileLimit = std::size_t{1} << 20;

// The bytes of the file at `path`; nothing when there is no file. Raises an
// Error "WHAT "PATH" cannot be read: REASON." for a FIFO, a device, a socket
// or a folder (named), a file over `limit` bytes, or a failing read.
std::optional<std::string> ReadSmallFile(const std::string& path, const char* what,
                                         std::size_t limit = kSmallFileLimit);

// Writes `text` whole in place of `path` (beside it, then renamed), making
// its folder when missing; first removes the temporary files that programs
// no longer running left beside it. Empty on success, else the sentence.
std::string WriteSmallFile(const std::string& path, const std::string& text);

// Removes the temporary files beside `path` whose writer has ended: NAME.part-PID-N
// and the older forms NAME.new-PID and NAME.newPID. Returns how many.
int ClearStaleTemporaries(const std::string& path);

} // namespace pelmora
