// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The temporary file that WriteFileReplacing writes beside its target, one
// class with a POSIX side (write_target_posix.cpp) and a Windows side
// (write_target_windows.cpp). Removed unless committed.
#include "base/write_target.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelmora {

class PartFile {
public:
    explicit PartFile(const std::string& target);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool made() const;
    const std::string& path() const { return path_; }
    bool write(const std::uint8_t* data, std::size_t size);
    // On the disk before the rename: a crash then leaves the old file or the new one.
    bool close();
    void committed() { committed_ = true; }
    // Why the last step failed, in the words of a failure to write `file`.
    WriteFailure failure(const std::string& file) const;

private:
    std::string path_;
#ifdef _WIN32
    void* file_;
    unsigned long error_ = 0;
#else
    int fd_ = -1;
    int error_ = 0;
#endif
    bool committed_ = false;
};

} // namespace pelmora
