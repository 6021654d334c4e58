// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: any bytes through the decoder, from memory and as a file;
// both ways must agree. The seeds are small pictures, so that an input costs
// little beside the decoder's own work; the readers have a target of their
// own (fuzz_readers.cpp).
// Errors are fine; crashes, leaks and undefined behaviour are not.
#include "base/error.h"
#include "reading/png.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace pelmora;

std::optional<Picture> decoded(const std::uint8_t* data, std::size_t size)
{
    try {
        return decodePng(std::span<const std::uint8_t>(data, size));
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The same bytes as a regular file in memory, read through the file loader.
std::optional<Picture> loaded(const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create("pelmora-fuzz", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    try {
        return loadPngFile(path);
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<Picture> picture = decoded(data, size);
    if (loaded(data, size) != picture)
        std::abort();
    return 0;
}
