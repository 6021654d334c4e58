// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a file the user names is written: files we make are written beside
// their target and renamed into place, which must never replace a device, a
// FIFO or a folder, nor turn a symbolic link into a file of its own.
#include <cstdint>
#include <span>
#include <string>

namespace pelmora {

struct WriteTarget {
    std::string path;     // the file to replace: the name given, or the file a link leads to
    std::string problem;  // why nothing may be written there; empty when it may
};

// A missing file is a fine target; an existing one must be a regular file,
// reached directly or through symbolic links. A link that leads nowhere yet
// is followed to the name it gives, so the new file appears there.
WriteTarget ResolveWriteTarget(const std::string& path);

// Whether two names are one file: by its identity, or by its full path
// while it is not there yet. An output named as an input is refused so.
bool NamesSameFile(const std::string& a, const std::string& b);

// Why a file could not be written.
struct WriteFailure {
    std::string text;    // the whole sentence, naming the file as it was given
    std::string reason;  // the system's words alone, e.g. "Permission denied"
    bool diskFull = false;
    bool failed() const { return !text.empty(); }
};

// "The disk holding FILE is full", FILE quoted.
std::string DiskFullText(const std::string& file);
// True when the file system that holds `path` (or would hold it) has no
// block left for an ordinary user.
bool DiskFull(const std::string& path);

// Writes the bytes under a temporary name beside the target (see
// ResolveWriteTarget) and renames it into place, so no reader ever sees half
// a file and a failure leaves an earlier file whole. An existing file keeps
// its permission bits. Texts read "cannot write FILE: REASON", or the full
// disk's own sentence.
WriteFailure WriteFileReplacing(const std::string& file, std::span<const std::uint8_t> bytes);

// For a temporary file written by other code beside `target`: gives it the
// permission bits of an existing target and renames it into place. Empty on
// success, else the system's words.
std::string CommitReplacement(const std::string& temporary, const std::string& target);

} // namespace pelmora
