// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a file the user names is written: files we make are written beside
// their target and renamed into place, which must never replace a device, a
// FIFO or a folder, nor turn a symbolic link into a file of its own.
#include <string>

namespace pelmora {

struct WriteTarget {
    std::string path;     // the file to replace: the name given, or the file a link leads to
    std::string problem;  // why nothing may be written there; empty when it may
};

// A missing file is a fine target; an existing one must be a regular file,
// reached directly or through symbolic links.
WriteTarget ResolveWriteTarget(const std::string& path);

} // namespace pelmora
