// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture download: one address into one local file, synchronously.
#include "dates.h"
#include "picture_limits.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
    std::string error;  // what went wrong, as the user reads it; empty on success
    std::vector<std::uint8_t> body;  // the whole answer, on success
};

// Fetches the address (http or https only, certificates verified) into
// memory. On success the body is the whole response, an empty one included.
// A failure (no connection, an HTTP error status, a timeout, an answer above
// maxBytes) says why in `error`: the transfer's own text, or the status.
DownloadResult DownloadToMemory(const std::string& address, const DownloadOptions& options = {});

// DownloadToMemory, then the body into the file by WriteFileReplacing. On
// any failure no file is written.
DownloadResult DownloadToFile(const std::string& address, const std::string& file,
                              const DownloadOptions& options = {});

// Writes the bytes under a temporary name beside `file` and renames it into
// place, so no reader ever sees half a file. Empty on success, else why not.
std::string WriteFileReplacing(const std::string& file, std::span<const std::uint8_t> bytes);

// One picture of the picture server: the address with its time query,
// fetched into memory, and a body that is no PNG refused.
struct PictureDownload {
    std::vector<std::uint8_t> png;  // the picture's bytes when `failure` is empty
    std::string failure;            // "Download of ADDRESS failed: REASON"
};
PictureDownload FetchPicture(const std::string& address, const DateTime& time, const DownloadOptions& options = {});

// "Download of ADDRESS failed: REASON", the text every failed picture shows.
std::string DownloadFailureText(std::string_view address, std::string_view reason);

// The address as it is requested: its first 255 characters, "?", and the
// time as "mmddhhnnss", so that no cache between us and the server answers
// with an old picture.
std::string RequestAddress(std::string_view address, const DateTime& time);

// True when the name is not empty and names a file that opens for reading.
// Nothing is read, so an empty file counts as readable.
bool FileReadable(const std::string& name);

} // namespace pelmora
