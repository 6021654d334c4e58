// SPDX-License-Identifier: GPL-3.0-or-later
#include "download.h"

#include "runtime_libraries.h"
#include "runtime_library.h"

// The declarations only: the library is loaded at the first download.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

constexpr std::size_t kAddressLimit = 255;

constexpr const char* kCurlLibrary = PELMORA_CURL_SONAME;

// The few functions of libcurl the download uses. Loaded at the first
// download: linked in, libcurl and the thirty libraries it needs would be
// loaded at every start of the window.
struct Curl {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) setopt = nullptr;
    decltype(&curl_easy_perform) perform = nullptr;
    decltype(&curl_easy_getinfo) getinfo = nullptr;
    decltype(&curl_easy_strerror) errorText = nullptr;
    decltype(&curl_easy_cleanup) cleanup = nullptr;
    std::string failure;  // why no download can be made; empty when ready
};

Curl loadCurl()
{
    Curl curl;
    RuntimeLibrary library(kCurlLibrary);
    library.resolve(curl.globalInit, "curl_global_init");
    library.resolve(curl.easyInit, "curl_easy_init");
    library.resolve(curl.setopt, "curl_easy_setopt");
    library.resolve(curl.perform, "curl_easy_perform");
    library.resolve(curl.getinfo, "curl_easy_getinfo");
    library.resolve(curl.errorText, "curl_easy_strerror");
    library.resolve(curl.cleanup, "curl_easy_cleanup");
    if (!library.error().empty())
        curl.failure = "the download library " + library.error();
    // Once per process, before the first handle.
    else if (curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        curl.failure = "the download library could not be set up";
    return curl;
}

const Curl& curlLibrary()
{
    static const Curl curl = loadCurl();
    return curl;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curlLibrary().cleanup(handle); }
};

// The temporary file the body is written to; removed unless committed.
class PartFile {
public:
    explicit PartFile(const std::string& target)
        : target_(target)
    {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            path_ = target + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
            // 0666 before the umask, as any file the user's programs make.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
        if (fd_ < 0)
            error_ = "cannot write " + target_ + ": " + std::strerror(errno);
    }

    ~PartFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_)
            ::unlink(path_.c_str());
    }

    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

    bool write(const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error_ = "cannot write " + target_ + ": " + std::strerror(errno);
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Closes the file and puts it in the target's place.
    bool commit(const std::string& target)
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            error_ = "cannot write " + target_ + ": " + std::strerror(errno);
            return false;
        }
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            error_ = "cannot rename to " + target + ": " + std::strerror(errno);
            return false;
        }
        committed_ = true;
        return true;
    }

private:
    std::string target_;
    std::string path_;
    std::string error_;
    int fd_ = -1;
    bool committed_ = false;
};

struct Sink {
    std::vector<std::uint8_t>* body;
    std::int64_t maxBytes;
    bool tooLarge = false;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    if (static_cast<std::int64_t>(bytes) > sink->maxBytes - static_cast<std::int64_t>(sink->body->size())) {
        sink->tooLarge = true;
        return 0;  // curl ends the transfer with a write error
    }
    sink->body->insert(sink->body->end(), data, data + bytes);
    return bytes;
}

// Called by curl while it waits and transfers: a non-zero answer ends the transfer.
int checkCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel->load() ? 1 : 0;
}

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The first bytes of a body as a reader can see them, for the "no PNG" reason.
std::string bodyStart(const std::vector<std::uint8_t>& body)
{
    std::string shown;
    for (std::size_t i = 0; i < body.size() && i < 24; ++i) {
        const auto c = static_cast<char>(body[i]);
        shown += (body[i] >= 0x20 && body[i] < 0x7f) ? std::string(1, c) : std::string(".");
    }
    return shown;
}

} // namespace

DownloadResult DownloadToMemory(const std::string& address, const DownloadOptions& options)
{
    const Curl& lib = curlLibrary();
    if (!lib.failure.empty())
        return {false, lib.failure, {}};
    const std::unique_ptr<CURL, CurlDeleter> curl(lib.easyInit());
    if (!curl)
        return {false, "the download library could not be set up", {}};

    DownloadResult result;
    Sink sink{&result.body, options.maxBytes};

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
    lib.setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    lib.setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.setopt(c, CURLOPT_USERAGENT, "Pelmora");
    lib.setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    lib.setopt(c, CURLOPT_WRITEDATA, &sink);
    if (options.cancel) {
        lib.setopt(c, CURLOPT_XFERINFOFUNCTION, checkCancel);
        lib.setopt(c, CURLOPT_XFERINFODATA, options.cancel);
        lib.setopt(c, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode code = lib.perform(c);
    long status = 0;
    lib.getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    const auto fail = [&result](std::string why) {
        result.ok = false;
        result.error = std::move(why);
        result.body.clear();
        return std::move(result);
    };
    if (options.cancel && options.cancel->load())
        return fail("the download was cancelled");
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return fail("the answer is larger than " + std::to_string(options.maxBytes) + " bytes");
    if (code == CURLE_HTTP_RETURNED_ERROR)
        return fail("the server answered with HTTP status " + std::to_string(status));
    if (code != CURLE_OK)
        return fail(errorText[0] ? std::string(errorText) : std::string(lib.errorText(code)));
    // A redirect without a target ends here too: only a success is the picture.
    if (status < 200 || status > 299)
        return fail("the server answered with HTTP status " + std::to_string(status));
    result.ok = true;
    return result;
}

std::string WriteFileReplacing(const std::string& file, std::span<const std::uint8_t> bytes)
{
    PartFile part(file);
    if (!part.isOpen())
        return part.error();
    if (!part.write(reinterpret_cast<const char*>(bytes.data()), bytes.size()) || !part.commit(file))
        return part.error();
    return {};
}

DownloadResult DownloadToFile(const std::string& address, const std::string& file, const DownloadOptions& options)
{
    DownloadResult result = DownloadToMemory(address, options);
    if (result.ok) {
        std::string error = WriteFileReplacing(file, result.body);
        if (!error.empty())
            return {false, std::move(error), {}};
    }
    return result;
}

std::string DownloadFailureText(std::string_view address, std::string_view reason)
{
    return "Download of " + std::string(address) + " failed: " + std::string(reason);
}

PictureDownload FetchPicture(const std::string& address, const DateTime& time, const DownloadOptions& options)
{
    DownloadResult result = DownloadToMemory(RequestAddress(address, time), options);
    if (!result.ok)
        return {{}, DownloadFailureText(address, result.error)};
    const std::vector<std::uint8_t>& body = result.body;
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
    std::string request(address.substr(0, kAddressLimit));
    request += '?';
    request += formatDateTime("mmddhhnnss", time, FormatSettings{});
    return request;
}

bool FileReadable(const std::string& name)
{
    if (name.empty())
        return false;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A folder opens read-only here, but holds no picture.
    struct stat info {};
    const bool isFile = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    return ::close(fd) == 0 && isFile;
}

} // namespace pelmora
