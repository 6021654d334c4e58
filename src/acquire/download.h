// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture download: one address into one local file, synchronously.
#include "base/dates.h"
#include "base/picture_limits.h"
#include "base/write_target.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// What another thread sees of a running download, and how it ends it: a
// cancel wakes the transfer at once, even while the server sends nothing.
class DownloadWatch {
public:
    DownloadWatch() = default;
    DownloadWatch(const DownloadWatch&) = delete;
    DownloadWatch& operator=(const DownloadWatch&) = delete;

    // Any thread. The running download and every later one end with
    // "the download was cancelled" until reset().
    void cancel();
    bool cancelled() const { return cancelled_.load(); }
    void reset() { cancelled_.store(false); }

    // Bytes of the answer received so far by the download running now.
    std::int64_t bytesReceived() const { return received_.load(); }

    // For the download itself: the transfer a cancel must wake, or none.
    void attach(void* transfer, void (*wake)(void*));
    void detach();
    void setReceived(std::int64_t bytes) { received_.store(bytes); }

private:
    std::atomic<bool> cancelled_{false};
    std::atomic<std::int64_t> received_{0};
    std::mutex mutex_;
    void* transfer_ = nullptr;
    void (*wake_)(void*) = nullptr;
};

// Limits of one download. A slow or stuck server ends in a failure, never in
// a window that waits for ever.
struct DownloadOptions {
    std::chrono::milliseconds connectTimeout{15'000};
    std::chrono::milliseconds totalTimeout{60'000};
    long maxRedirects = 5;
    // No larger than a picture file may be: the loader would refuse it anyway.
    std::int64_t maxBytes = static_cast<std::int64_t>(kMaxPictureFileBytes);
    // When set, another thread may follow the download and end it early.
    DownloadWatch* watch = nullptr;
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
