// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture download: one address into one local file, synchronously.
#include "dates.h"
#include "picture_limits.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora {

// Limits of one download. A slow or stuck server ends in a failure, never in
// a window that waits for ever.
struct DownloadOptions {
    std::chrono::milliseconds connectTimeout{15'000};
    std::chrono::milliseconds totalTimeout{60'000};
    long maxRedirects = 5;
    // No larger than a picture file may be: the loader would refuse it anyway.
    std::int64_t maxBytes = static_cast<std::int64_t>(kMaxPictureFileBytes);
    // When set, another thread may end the download early by storing true.
    const std::atomic<bool>* cancel = nullptr;
};

struct DownloadResult {
    bool ok = false;
    std::string error;  // what went wrong, for logs and tests; empty on success
};

// Fetches the address (http or https only, certificates verified) into the
// file. On success the file holds the whole response body, an empty one
// included. On any failure (no connection, an HTTP error status, a timeout,
// an answer above maxBytes) no file is written: the body goes to a
// temporary file beside the target that is renamed only at the end.
DownloadResult DownloadToFile(const std::string& address, const std::string& file,
                              const DownloadOptions& options = {});

// The address as it is requested: its first 255 characters, "?", and the
// time as "mmddhhnnss", so that no cache between us and the server answers
// with an old picture.
std::string RequestAddress(std::string_view address, const DateTime& time);

// True when the name is not empty and names a file that opens for reading.
// Nothing is read, so an empty file counts as readable.
bool FileReadable(const std::string& name);

} // namespace pelmora
