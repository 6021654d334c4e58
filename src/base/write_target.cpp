// SPDX-License-Identifier: GPL-3.0-or-later
// What writing a file in place of another does on every system; the part
// file and the target's checks are each system's own.
#include "write_target.h"

#include "error.h"
#include "part_file.h"

namespace pelmora {

std::string DiskFullText(const std::string& file)
{
    return "The disk holding " + quotedFileName(file) + " is full";
}

WriteFailure WriteFileReplacing(const std::string& file, std::span<const std::uint8_t> bytes)
{
    const WriteTarget target = ResolveWriteTarget(file);
    if (!target.problem.empty())
        return {"cannot write " + file + ": " + target.problem, target.problem, false};
    PartFile part(target.path);
    if (!part.made())
        return part.failure(file);
    if (!part.write(bytes.data(), bytes.size()) || !part.close())
        return part.failure(file);
    const std::string committed = CommitReplacement(part.path(), target.path);
    if (!committed.empty())
        return {"cannot rename to " + file + ": " + committed, committed, false};
    part.committed();
    return {};
}

} // namespace pelmora
