// SPDX-License-Identifier: GPL-3.0-or-later
#include "download.h"

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

constexpr std::size_t kAddressLimit = 255;

bool curlReady()
{
    // Once per process, before the first handle.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// The temporary file the body is written to; removed unless committed.
class PartFile {
public:
    explicit PartFile(const std::string& target)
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
            error_ = "cannot create " + path_ + ": " + std::strerror(errno);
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
                error_ = "cannot write " + path_ + ": " + std::strerror(errno);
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
            error_ = "cannot write " + path_ + ": " + std::strerror(errno);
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
    std::string path_;
    std::string error_;
    int fd_ = -1;
    bool committed_ = false;
};

struct Sink {
    PartFile* file;
    std::int64_t written = 0;
    std::int64_t maxBytes;
    bool tooLarge = false;
    bool writeFailed = false;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    if (static_cast<std::int64_t>(bytes) > sink->maxBytes - sink->written) {
        sink->tooLarge = true;
        return 0;  // curl ends the transfer with a write error
    }
    if (!sink->file->write(data, bytes)) {
        sink->writeFailed = true;
        return 0;
    }
    sink->written += static_cast<std::int64_t>(bytes);
    return bytes;
}

// Called by curl while it waits and transfers: a non-zero answer ends the transfer.
int checkCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel->load() ? 1 : 0;
}

} // namespace

DownloadResult DownloadToFile(const std::string& address, const std::string& file, const DownloadOptions& options)
{
    const std::unique_ptr<CURL, CurlDeleter> curl(curlReady() ? curl_easy_init() : nullptr);
    if (!curl)
        return {false, "the download library could not be set up"};

    PartFile part(file);
    if (!part.isOpen())
        return {false, part.error()};
    Sink sink{&part, 0, options.maxBytes};

    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    // Only the web: no file://, no other protocol, not even through a redirect.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.maxRedirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // An error page is no picture: 4xx and 5xx fail the download.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Pelmora");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (options.cancel) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, checkCancel);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, options.cancel);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode code = curl_easy_perform(c);
    if (options.cancel && options.cancel->load())
        return {false, "the download was cancelled"};
    if (sink.tooLarge)
        return {false, "the answer is larger than " + std::to_string(options.maxBytes) + " bytes"};
    if (sink.writeFailed)
        return {false, part.error()};
    if (code != CURLE_OK)
        return {false, errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code))};

    // A redirect without a target ends here too: only a success is the picture.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return {false, "the server answered with status " + std::to_string(status)};

    if (!part.commit(file))
        return {false, part.error()};
    return {true, {}};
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
