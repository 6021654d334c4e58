// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquire/download.h"

#include "base/platform.h"

#include "runtime_libraries.h"
#include "base/runtime_library.h"

// The declarations only: the library is loaded at the first download.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace pelmora {

namespace {

constexpr std::size_t kAddressLimit = 255;

constexpr const char* kCurlLibrary = PELMORA_CURL_SONAME;

// The few functions of libcurl the download uses. Loaded at the first
// download: linked in, libcurl and the thirty libraries it needs would be
// loaded at every start of the window.
struct Curl {
    // The pointer types come from curl's own declarations, so a call through a pointer is checked
    // like a direct call. All start null; check `failure` before calling any of them.
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    // Variadic: the compiler does not convert the option values, so each caller passes exactly the
    // type curl reads, such as 1L for a long or a curl_off_t for a size.
    decltype(&curl_easy_setopt) setopt = nullptr;
    decltype(&curl_easy_getinfo) getinfo = nullptr;
    decltype(&curl_easy_strerror) errorText = nullptr;
    decltype(&curl_easy_cleanup) cleanup = nullptr;
    // The multi interface, for a wait that a cancel can wake at once.
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_add_handle) multiAdd = nullptr;
    decltype(&curl_multi_remove_handle) multiRemove = nullptr;
    decltype(&curl_multi_perform) multiPerform = nullptr;
    decltype(&curl_multi_poll) multiPoll = nullptr;
    decltype(&curl_multi_wakeup) multiWakeup = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&curl_multi_strerror) multiErrorText = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
    std::string failure;  // why no download can be made; empty when ready
};

// Looks up each function by name, then runs curl's global set-up. The first problem ends up in
// `failure` instead of being thrown, so a missing library fails a download, not the program.
Curl loadCurl()
{
    Curl curl;
    RuntimeLibrary library(kCurlLibrary);
    library.resolve(curl.globalInit, "curl_global_init");
    library.resolve(curl.easyInit, "curl_easy_init");
    library.resolve(curl.setopt, "curl_easy_setopt");
    library.resolve(curl.getinfo, "curl_easy_getinfo");
    library.resolve(curl.errorText, "curl_easy_strerror");
    library.resolve(curl.cleanup, "curl_easy_cleanup");
    library.resolve(curl.multiInit, "curl_multi_init");
    library.resolve(curl.multiAdd, "curl_multi_add_handle");
    library.resolve(curl.multiRemove, "curl_multi_remove_handle");
    library.resolve(curl.multiPerform, "curl_multi_perform");
    library.resolve(curl.multiPoll, "curl_multi_poll");
    library.resolve(curl.multiWakeup, "curl_multi_wakeup");
    library.resolve(curl.multiInfoRead, "curl_multi_info_read");
    library.resolve(curl.multiErrorText, "curl_multi_strerror");
    library.resolve(curl.multiCleanup, "curl_multi_cleanup");
    // Tested before globalInit is called, since that pointer may still be null when the library or
    // a function is missing.
    if (!library.error().empty())
        curl.failure = "the download library " + library.error();
    // Once per process, before the first handle.
    else if (curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        curl.failure = "the download library could not be set up";
    return curl;
}

const Curl& curlLibrary()
{
    // A local static is initialised once even when several threads arrive together. A failed load
    // is kept too: later downloads report the same failure without trying again.
    static const Curl curl = loadCurl();
    return curl;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curlLibrary().cleanup(handle); }
};

struct CurlMultiDeleter {
    void operator()(CURLM* handle) const { curlLibrary().multiCleanup(handle); }
};

// Takes a void pointer so that DownloadWatch can hold it without knowing curl's types. It runs on
// the cancelling thread; curl allows multiWakeup from another thread while the transfer is
// polling.
void wakeTransfer(void* multi)
{
    curlLibrary().multiWakeup(static_cast<CURLM*>(multi));
}

// The watch knows the transfer while it runs, and no longer: a cancel never
// wakes a handle that is gone.
class Attached {
public:
    // The count goes back to 0 first, so a follower does not take the previous download's bytes
    // for this one's.
    Attached(DownloadWatch* watch, CURLM* multi)
        : watch_(watch)
    {
        if (watch_) {
            watch_->setReceived(0);
            watch_->attach(multi, wakeTransfer);
        }
    }
    ~Attached()
    {
        if (watch_)
            watch_->detach();
    }
    // A copy would detach the watch at its own end, while the transfer still runs.
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

private:
    DownloadWatch* watch_;
};

// Runs the transfer to its end, or until the watch is cancelled. The result
// of a finished transfer, or nothing after a cancel.
std::optional<CURLcode> runTransfer(const Curl& lib, CURL* easy, DownloadWatch* watch, std::string& failure)
{
    const std::unique_ptr<CURLM, CurlMultiDeleter> multi(lib.multiInit());
    if (!multi || lib.multiAdd(multi.get(), easy) != CURLM_OK) {
        failure = "the download library could not be set up";
        return CURLE_FAILED_INIT;
    }
    // Stays empty when the loop is left by a cancel; every other way out sets it.
    std::optional<CURLcode> result;
    {
        const Attached attached(watch, multi.get());
        for (;;) {
            // Looked at after attaching and before every step. A cancel from before the attach had
            // no transfer to wake and is caught here; a later one wakes the poll and is caught on
            // the next round.
            if (watch && watch->cancelled())
                break;
            int running = 0;
            CURLMcode code = lib.multiPerform(multi.get(), &running);
            if (code == CURLM_OK && running > 0)
                // A cancel's wake-up ends the wait at once; curl shortens
                // it to its own timers (the timeouts among them).
                code = lib.multiPoll(multi.get(), nullptr, 0, 5000, nullptr);
            // Covers both calls above. The code stored here only fills the result: the caller
            // reads `failure` first.
            if (code != CURLM_OK) {
                failure = lib.multiErrorText(code);
                result = CURLE_FAILED_INIT;
                break;
            }
            // A poll that ends by data, timer, wake-up or after its 5 seconds leads back to the
            // cancel check.
            if (running > 0)
                continue;
            int left = 0;
            while (const CURLMsg* message = lib.multiInfoRead(multi.get(), &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    result = message->data.result;
            if (!result) {
                failure = "the transfer ended without a result";
                result = CURLE_FAILED_INIT;
            }
            break;
        }
    }
    // The watch is detached by now, so no cancel can reach the multi handle. The easy handle
    // leaves it before the multi handle is cleaned up on return, and the caller still owns the
    // easy handle.
    lib.multiRemove(multi.get(), easy);
    return result;
}

struct Sink {
    std::vector<std::uint8_t>* body;
    std::int64_t maxBytes;
    DownloadWatch* watch = nullptr;
    bool tooLarge = false;
};

// Called by curl for each piece of the body. Any return other than the number of bytes offered
// makes curl stop the transfer.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    // Compares with the room left, which is never negative because the body never grows past
    // maxBytes. With a limit of 100 and 90 bytes held, a piece of 10 still fits and one of 11 is
    // refused whole. This also catches answers that announce no size beforehand.
    if (static_cast<std::int64_t>(bytes) > sink->maxBytes - static_cast<std::int64_t>(sink->body->size())) {
        sink->tooLarge = true;
        return 0;  // curl ends the transfer with a write error
    }
    sink->body->insert(sink->body->end(), data, data + bytes);
    if (sink->watch)
        sink->watch->setReceived(static_cast<std::int64_t>(sink->body->size()));
    return bytes;
}

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The first bytes of a body as a reader can see them, for the "no PNG" reason.
std::string bodyStart(const std::vector<std::uint8_t>& body)
{
    std::string shown;
    // At most 24 bytes, with everything outside printable ASCII shown as a point: "<html>" and a
    // line feed read "<html>.".
    for (std::size_t i = 0; i < body.size() && i < 24; ++i) {
        const auto c = static_cast<char>(body[i]);
        shown += (body[i] >= 0x20 && body[i] < 0x7f) ? std::string(1, c) : std::string(".");
    }
    return shown;
}

} // namespace

void DownloadWatch::cancel()
{
    // Set before the wake-up, so that the woken transfer finds the flag. With no transfer attached
    // the flag alone remains and ends the next download at its first check.
    cancelled_.store(true);
    // Held during the wake call: detach() waits for it, so the handle cannot be cleaned up in the
    // middle of a wake-up.
    const std::lock_guard lock(mutex_);
    if (transfer_ && wake_)
        wake_(transfer_);
}

void DownloadWatch::attach(void* transfer, void (*wake)(void*))
{
    const std::lock_guard lock(mutex_);
    transfer_ = transfer;
    wake_ = wake;
}

void DownloadWatch::detach()
{
    const std::lock_guard lock(mutex_);
    transfer_ = nullptr;
    wake_ = nullptr;
}

// Sets up one easy handle, lets runTransfer drive it while writeBody fills the result's body, then
// turns the outcome into one error text. The order of the checks after the transfer decides which
// reason the user sees.
DownloadResult DownloadToMemory(const std::string& address, const DownloadOptions& options)
{
    const Curl& lib = curlLibrary();
    if (!lib.failure.empty())
        return {false, lib.failure, {}};
    const std::unique_ptr<CURL, CurlDeleter> curl(lib.easyInit());
    if (!curl)
        return {false, "the download library could not be set up", {}};

    DownloadResult result;
    Sink sink{&result.body, options.maxBytes, options.watch};

    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    lib.setopt(c, CURLOPT_ERRORBUFFER, errorText);
    lib.setopt(c, CURLOPT_URL, address.c_str());
    // Only the web: no file://, no other protocol, not even through a redirect.
    lib.setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    lib.setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib.setopt(c, CURLOPT_MAXREDIRS, options.maxRedirects);
    lib.setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // An error page is no picture: 4xx and 5xx fail the download.
    lib.setopt(c, CURLOPT_FAILONERROR, 1L);
    lib.setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    lib.setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
    // Refuses a too large answer early when the server announces its size; writeBody guards the
    // rest.
    lib.setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    lib.setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.setopt(c, CURLOPT_USERAGENT, "Pelmora");
    lib.setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    lib.setopt(c, CURLOPT_WRITEDATA, &sink);

    std::string transferFailure;
    const std::optional<CURLcode> finished = runTransfer(lib, c, options.watch, transferFailure);
    // Every failure after the transfer goes through here, so a partly received body is never
    // handed out.
    const auto fail = [&result](std::string why) {
        result.ok = false;
        result.error = std::move(why);
        result.body.clear();
        return std::move(result);
    };
    // A cancel wins even over a transfer that just finished. Past this line `finished` holds a
    // value.
    if (!finished || (options.watch && options.watch->cancelled()))
        return fail("the download was cancelled");
    if (!transferFailure.empty())
        return fail(transferFailure);
    const CURLcode code = *finished;
    long status = 0;
    lib.getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Comes before the general error text, because a refusal by writeBody reaches us only as a
    // write error.
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return fail("the answer is larger than " + std::to_string(options.maxBytes) + " bytes");
    if (code == CURLE_HTTP_RETURNED_ERROR)
        return fail("the server answered with HTTP status " + std::to_string(status));
    // The buffer holds curl's detailed message; when curl left it empty, the general text for the
    // code stands in.
    if (code != CURLE_OK)
        return fail(errorText[0] ? std::string(errorText) : std::string(lib.errorText(code)));
    // A redirect without a target ends here too: only a success is the picture.
    if (status < 200 || status > 299)
        return fail("the server answered with HTTP status " + std::to_string(status));
    result.ok = true;
    return result;
}

DownloadResult DownloadToFile(const std::string& address, const std::string& file, const DownloadOptions& options)
{
    DownloadResult result = DownloadToMemory(address, options);
    if (result.ok) {
        // The whole answer is in memory before the file is touched, so a broken transfer leaves an
        // existing file as it was.
        WriteFailure written = WriteFileReplacing(file, result.body);
        if (written.failed())
            return {false, std::move(written.text), {}};
    }
    return result;
}

std::string DownloadFailureText(std::string_view address, std::string_view reason)
{
    return "Download of " + std::string(address) + " failed: " + std::string(reason);
}

// Requests the address with its time query, but the failure texts name the address without it.
PictureDownload FetchPicture(const std::string& address, const DateTime& time, const DownloadOptions& options)
{
    DownloadResult result = DownloadToMemory(RequestAddress(address, time), options);
    if (!result.ok)
        return {{}, DownloadFailureText(address, result.error)};
    const std::vector<std::uint8_t>& body = result.body;
    // The size is tested first, as the comparison reads 8 bytes of the body.
    if (body.size() < kPngSignature.size() || !std::equal(kPngSignature.begin(), kPngSignature.end(), body.begin())) {
        const std::string reason = body.empty() ? "the answer is empty, no PNG picture"
                                                : "the answer is no PNG picture (" + std::to_string(body.size()) +
                                                      " bytes beginning \"" + bodyStart(body) + "\")";
        return {{}, DownloadFailureText(address, reason)};
    }
    return {std::move(result.body), {}};
}

std::string RequestAddress(std::string_view address, const DateTime& time)
{
    // The limit applies to the address alone: one of 300 characters is cut to 255, and the query
    // is added after that.
    std::string request(address.substr(0, kAddressLimit));
    request += '?';
    // Default format settings, not the user's, keep the query independent of the system's locale.
    request += formatDateTime("mmddhhnnss", time, FormatSettings{});
    return request;
}

bool FileReadable(const std::string& name)
{
    if (name.empty())
        return false;
    const int fd = OpenForReading(name);
    if (fd < 0)
        return false;
    // A folder opens read-only here, but holds no picture.
    const FileFacts info = FileFactsOfOpen(fd);
    CloseFile(fd);
    return info.found && !info.folder;
}

} // namespace pelmora
