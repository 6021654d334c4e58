// SPDX-License-Identifier: GPL-3.0-or-later
// What writing a file in place of another does on every system; the part
// file and the target's checks are each system's own.
#include "base/write_target.h"

#include "base/error.h"
#include "base/part_file.h"
#include "base/platform.h"

#include <filesystem>
#include <system_error>

namespace pelmora {

// Writes a file by replacing it, in steps common to all systems: WriteFileReplacing resolves the
// target, fills and closes a PartFile beside it, then renames that over the target. Each step runs
// only if the one before succeeded.
std::string DiskFullText(const std::string& file)
{
    return "The disk holding " + quotedFileName(file) + " is full";
}

bool NamesSameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    const std::filesystem::path pa = PathFromUtf8(a);
    const std::filesystem::path pb = PathFromUtf8(b);
    if (std::filesystem::equivalent(pa, pb, ec))
        return true;
    // Identity cannot be compared for a file not there yet, so full paths are: /tmp/./new and
    // /tmp/new match.
    const std::filesystem::path ca = std::filesystem::weakly_canonical(pa, ec);
    if (ec)
        return false;
    const std::filesystem::path cb = std::filesystem::weakly_canonical(pb, ec);
    return !ec && ca == cb;
}

WriteFailure WriteFileReplacing(const std::string& file, std::span<const std::uint8_t> bytes)
{
    const WriteTarget target = ResolveWriteTarget(file);
    if (!target.problem.empty())
        return {"cannot write " + file + ": " + target.problem, target.problem, false};
    PartFile part(target.path);
    if (!part.made())
        return part.failure(file);
    // Closing comes before the rename so that an error reported late still leaves the earlier file
    // in place.
    if (!part.write(bytes.data(), bytes.size()) || !part.close())
        return part.failure(file);
    const std::string committed = CommitReplacement(part.path(), target.path);
    if (!committed.empty())
        return {"cannot rename to " + file + ": " + committed, committed, false};
    // The part name no longer exists after the rename, so the destructor must not delete it.
    part.committed();
    return {};
}

} // namespace pelmora
