// SPDX-License-Identifier: GPL-3.0-or-later
// The download against a real HTTP server on loopback: what lands on disk
// for each kind of answer, and the address the server sees.
#include "acquire/download.h"
#include "loopback_server.h"
#include "test_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bytes no text handling may bend: a NUL, a CR LF, high bytes.
const std::string kPicture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(1, '\0') + "body\xff\xfe";

// Gives the file's bytes as they are. A file that cannot be opened gives an empty string, the same
// as an empty file, so a test that expects an empty body must also check that the file exists.
std::string readAll(const fs::path& file)
{
    // Text mode would turn the CR LF in kPicture into a single LF on Windows, and the comparison
    // would fail there.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test runs on its own fixture object, so it starts with an empty folder, a server of its own
// and a record of requests that holds only what the test itself sent.
class Download : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = test::MakeTemporaryFolder("pelmora-download-");
        target = folder / "trade.png";

        auto& http = server.http();
        http.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kPicture, "image/png");
        });
        http.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "image/png"); });
        http.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>Not Found</html>", "text/html");
        });
        http.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("<html>Server Error</html>", "text/html");
        });
        // One hop to /ok: the file must hold the picture from the second answer, not the body of
        // the redirect.
        http.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
        // Points to itself, so following it never reaches a body; the download has to give up by
        // itself.
        http.Get("/circle", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/circle"); });
        // Leaves HTTP by way of a redirect. The first address is a proper web address, so a check
        // of that one alone would not stop this.
        http.Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        // 4096 bytes with the length announced: above smallCap() but below the default cap, so
        // PictureFailuresSayWhereAndWhy receives the same body whole and refuses it for its
        // content.
        http.Get("/large", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(4096, 'x'), "image/png");
        });
        // The default cap is the picture file limit: a file the loader takes
        // comes through, one byte more does not.
        http.Get("/picture-limit", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(kMaxPictureFileBytes, 'x'), "image/png");
        });
        http.Get("/above-picture-limit", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(kMaxPictureFileBytes + 1, 'x'), "image/png");
        });
        // No length announced: only counting the bytes finds the excess.
        http.Get("/large-chunked", [](const httplib::Request&, httplib::Response& res) {
            // Four chunks of 1024 bytes make 4096. Against a cap of 1024 the first chunk just fits
            // and the second goes over.
            res.set_chunked_content_provider("image/png", [](std::size_t, httplib::DataSink& sink) {
                const std::string chunk(1024, 'x');
                for (int i = 0; i < 4; ++i)
                    sink.write(chunk.data(), chunk.size());
                // Ends the chunked body properly; without it the library would call the provider
                // again for more data.
                sink.done();
                return true;
            });
        });
        // Stalls before any answer is set, so the client sees neither a status nor a byte while it
        // waits.
        http.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            server.stall();
            res.set_content(kPicture, "image/png");
        });
        // Half the body, then silence: nothing of it may stay on disk.
        http.Get("/half", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("image/png", [this](std::size_t, httplib::DataSink& sink) {
                // kPicture has 15 bytes, so 15 / 2 sends the first 7, which end inside the PNG
                // signature.
                sink.write(kPicture.data(), kPicture.size() / 2);
                server.stall();
                // Tells the library that the provider failed, so the body is broken off and not
                // closed as if it were complete.
                return false;
            });
        });
        // A pattern, because the address tests append long runs of letters to /echo and each of
        // those paths needs an answer.
        http.Get(R"(/echo.*)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kPicture, "image/png");
        });
        // Comes after the routes, so that no request can arrive while they are still being added.
        server.start();
    }

    void TearDown() override
    {
        // The server goes first, so no handler is still at work while the folder is removed. The
        // error_code overload keeps a failed removal from throwing out of TearDown.
        server.stop();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // The folder holds nothing: no target and no temporary leftovers.
    bool folderEmpty() const { return fs::is_empty(folder); }

    test::LoopbackServer server;
    fs::path folder;
    // Only named here, not created: a file at this path comes from the download or from the test
    // itself.
    fs::path target;
};

struct AnswerCase {
    const char* name;
    const char* path;
    std::optional<std::string> body;  // the file's content; nullopt: the download fails, no file
    // Rows that leave this out run with the default limits, which is what the two picture limit
    // rows are about.
    DownloadOptions options = {};
    // Without this GoogleTest would describe a failing row by dumping the bytes of the struct.
    friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

// 300 ms for the whole download, so the stalling rows end quickly and stay far below the 10 s
// bound in the test.
DownloadOptions shortWait()
{
    DownloadOptions o;
    o.totalTimeout = 300ms;
    return o;
}

DownloadOptions smallCap()
{
    DownloadOptions o;
    o.maxBytes = 1024;
    return o;
}

class Answers : public Download, public ::testing::WithParamInterface<AnswerCase> {};

// One check for every row: a success leaves exactly the target with the expected bytes, a failure
// leaves an error text and an empty folder.
TEST_P(Answers, FileHoldsTheBodyOrNothingIsWritten)
{
    const AnswerCase& c = GetParam();
    const auto started = std::chrono::steady_clock::now();
    const DownloadResult r = DownloadToFile(server.base() + c.path, target.string(), c.options);
    // Whatever the server does, the call comes back well within its limits.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    // Asks whether a body is expected, not whether it has bytes: EmptyBody holds an empty string,
    // so it takes the success branch and must produce an empty file.
    if (c.body) {
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.error.empty());
        EXPECT_EQ(readAll(target), *c.body);
        // Needed for EmptyBody, where readAll() would return the same empty string if no file had
        // been written.
        EXPECT_TRUE(FileReadable(target.string()));
        // The target is the one entry allowed; a temporary file left beside it would make two.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    } else {
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
        EXPECT_FALSE(FileReadable(target.string()));
        EXPECT_TRUE(folderEmpty());
    }
}

// The two picture limit rows lie one byte apart, so they pin the cap as inclusive:
// kMaxPictureFileBytes passes and one more fails. The lambda turns each name into part of the test
// name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Server, Answers,
    ::testing::Values(AnswerCase{"Picture", "/ok", kPicture}, AnswerCase{"EmptyBody", "/empty", ""},
                      AnswerCase{"Redirect", "/moved", kPicture}, AnswerCase{"NotFound", "/missing", std::nullopt},
                      AnswerCase{"ServerError", "/broken", std::nullopt},
                      AnswerCase{"EndlessRedirects", "/circle", std::nullopt},
                      AnswerCase{"RedirectToLocalFile", "/elsewhere", std::nullopt},
                      AnswerCase{"AboveSizeCap", "/large", std::nullopt, smallCap()},
                      AnswerCase{"AboveSizeCapUnannounced", "/large-chunked", std::nullopt, smallCap()},
                      AnswerCase{"AtPictureFileLimit", "/picture-limit", std::string(kMaxPictureFileBytes, 'x')},
                      AnswerCase{"AbovePictureFileLimit", "/above-picture-limit", std::nullopt},
                      AnswerCase{"SlowServer", "/stall", std::nullopt, shortWait()},
                      AnswerCase{"StopsHalfway", "/half", std::nullopt, shortWait()}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Download, ConnectionRefusedFails)
{
    // The path /ok would succeed on the fixture's server, so the failure here can only come from
    // the connection.
    const test::RefusedAddress nobody;
    const DownloadResult r = DownloadToFile(nobody.base() + "/ok", target.string());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(folderEmpty());
}

// Only the web: an address of another scheme fetches nothing, however it is spelt.
TEST_F(Download, OtherSchemesFetchNothing)
{
    // A folder apart from the download folder, so that folderEmpty() still shows whether the
    // download wrote anything. The file in it exists and can be read, so a missing file cannot be
    // the reason for the failure.
    const fs::path elsewhere = test::MakeTemporaryFolder("pelmora-local-");
    const fs::path local = elsewhere / "local.png";
    { std::ofstream(local, std::ios::binary) << kPicture; }
    // Schemes do not depend on upper or lower case, so a check for the lower-case spelling alone
    // would let the second address through.
    for (const std::string& address : {"file://" + local.string(), "FILE://" + local.string()}) {
        SCOPED_TRACE(address);
        const DownloadResult r = DownloadToFile(address, target.string());
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(folderEmpty());
    }
    // TearDown removes only the fixture's own folder, so this one is removed here.
    fs::remove_all(elsewhere);
}

TEST_F(Download, FailureLeavesAnEarlierFileAsItWas)
{
    { std::ofstream(target, std::ios::binary) << "earlier"; }
    // The 404 answer carries an HTML body, which must not reach the target even for a moment that
    // outlasts the call.
    EXPECT_FALSE(DownloadToFile(server.base() + "/missing", target.string()).ok);
    EXPECT_EQ(readAll(target), "earlier");
}

TEST_F(Download, UnwritableFolderFails)
{
    // The server answers /ok properly, so what fails is the writing. The empty folder afterwards
    // also shows that the missing parent was not created.
    const DownloadResult r = DownloadToFile(server.base() + "/ok", (folder / "no-such-folder" / "trade.png").string());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(folderEmpty());
}

TEST_F(Download, ServerSeesTheTimeAsQuery)
{
    const DateTime at{2024, 3, 3, 14, 5, 9};
    const std::string request = RequestAddress(server.base() + "/echo", at);
    // Month, day, hour, minute and second, two digits each and without the year: 3 March, 14:05:09
    // gives 0303140509.
    EXPECT_EQ(request, server.base() + "/echo?0303140509");
    ASSERT_TRUE(DownloadToFile(request, target.string()).ok);
    ASSERT_EQ(server.targets().size(), 1u);
    EXPECT_EQ(server.targets()[0], "/echo?0303140509");
}

TEST_F(Download, AddressIsCutTo255CharactersBeforeTheQuery)
{
    const DateTime at{2009, 12, 4, 7, 5, 2};
    const std::string head = server.base() + "/echo";
    // Around the limit: 254 and 255 characters stay whole, 256 loses one and 400 loses 145.
    for (const std::size_t length : {254u, 255u, 256u, 400u}) {
        SCOPED_TRACE(length);
        // Pads with letters up to the wanted length. The subtraction is unsigned, so head must
        // stay shorter than the smallest length, 254.
        const std::string address = head + std::string(length - head.size(), 'a');
        const std::string kept = address.substr(0, 255);
        // The cut applies to the address alone and the time is added after it, so a request can
        // have 255 + 11 = 266 characters.
        EXPECT_EQ(RequestAddress(address, at), kept + "?1204070502");
        ASSERT_TRUE(DownloadToFile(RequestAddress(address, at), target.string()).ok);
        // The server records only the path and query, so scheme, host and port are taken off the
        // expected text.
        EXPECT_EQ(server.targets().back(), kept.substr(server.base().size()) + "?1204070502");
    }
}

// A picture of the picture server: its bytes, or the one line that says
// which address failed and why, as the window's box and the recording show it.
TEST_F(Download, PictureFailuresSayWhereAndWhy)
{
    const DateTime at{2024, 3, 3, 14, 5, 9};
    const test::RefusedAddress nobody;
    struct Case {
        std::string address;
        std::string reason;  // empty: the picture comes
    };
    // The reasons are beginnings, not whole messages: the last one stops before the port number,
    // which can differ from run to run. The first row must stay first, because the check after the
    // loop reads the first recorded request.
    const Case cases[] = {
        {server.base() + "/ok", ""},
        {server.base() + "/missing", "the server answered with HTTP status 404"},
        {server.base() + "/broken", "the server answered with HTTP status 500"},
        {server.base() + "/empty", "the answer is empty, no PNG picture"},
        {server.base() + "/large", "the answer is no PNG picture (4096 bytes beginning \"xxxxxxxxxxxxxxxxxxxxxxxx\")"},
        {nobody.base() + "/ok", "Failed to connect to 127.0.0.1 port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // The address goes in without the time; FetchPicture adds it to the request, while the
        // failure text names the address as it was passed.
        const PictureDownload picture = FetchPicture(c.address, at);
        if (c.reason.empty()) {
            EXPECT_EQ(picture.failure, "");
            EXPECT_EQ(std::string(picture.png.begin(), picture.png.end()), kPicture);
        } else {
            EXPECT_TRUE(picture.png.empty());
            // rfind with position 0 looks only at the start, so this tests that the message begins
            // with the expected text.
            EXPECT_EQ(picture.failure.rfind("Download of " + c.address + " failed: " + c.reason, 0), 0u)
                << picture.failure;
        }
    }
    EXPECT_EQ(server.targets().front(), "/ok?0303140509");
    EXPECT_TRUE(folderEmpty());
}

// A server that sends nothing: a cancel from another thread ends the wait
// at once, not at curl's next look at the clock.
TEST_F(Download, CancelEndsASilentDownloadAtOnce)
{
    DownloadWatch watch;
    DownloadOptions options;
    options.watch = &watch;
    // Written by the canceller thread and read here only after join(), which puts the write before
    // the read.
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread canceller([&] {
        // Waits until the request has reached the server. A cancel before that would end the call
        // at its start and would not test the waiting.
        while (server.targets().empty())
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(100ms);
        // Taken before cancel(), so the measured time covers the whole way from the call to the
        // return of the download.
        cancelledAt = std::chrono::steady_clock::now();
        watch.cancel();
    });
    const DownloadResult r = DownloadToMemory(server.base() + "/stall", options);
    // Taken before join(), so the end of the other thread is not counted in.
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "the download was cancelled");
    // Well below curl's own one-second checks and the five-second wait.
    EXPECT_LT(ended - cancelledAt, 500ms);

    // Cancelled stays cancelled until reset; then the watch counts the bytes.
    EXPECT_EQ(DownloadToMemory(server.base() + "/ok", options).error, "the download was cancelled");
    // The same watch and options serve again after this; the count below is that of the one
    // download that follows.
    watch.reset();
    EXPECT_TRUE(DownloadToMemory(server.base() + "/ok", options).ok);
    EXPECT_EQ(watch.bytesReceived(), static_cast<std::int64_t>(kPicture.size()));
}

TEST_F(Download, WrittenFileIsReplacedWhole)
{
    { std::ofstream(target, std::ios::binary) << "earlier"; }
    const std::vector<std::uint8_t> bytes(kPicture.begin(), kPicture.end());
    EXPECT_FALSE(WriteFileReplacing(target.string(), bytes).failed());
    EXPECT_EQ(readAll(target), kPicture);
    // The old file is gone and no temporary file stays beside the new one.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    const std::string missing = (folder / "no-such-folder" / "trade.png").string();
    // The failure carries the system's reason by itself and a full text made of the file name and
    // that reason.
    const WriteFailure failure = WriteFileReplacing(missing, bytes);
#ifdef _WIN32
    // In Windows' own words.
    EXPECT_FALSE(failure.reason.empty());
    EXPECT_EQ(failure.text, "cannot write " + missing + ": " + failure.reason);
#else
    EXPECT_EQ(failure.text, "cannot write " + missing + ": No such file or directory");
    EXPECT_EQ(failure.reason, "No such file or directory");
#endif
}

// Needs no server, so it does without the fixture and removes its folder itself.
TEST(FileReadable, OpensForReadingWithoutReading)
{
    const fs::path folder = test::MakeTemporaryFolder("pelmora-readable-");
    { std::ofstream(folder / "empty.png", std::ios::binary); }
    { std::ofstream(folder / "full.png", std::ios::binary) << kPicture; }
    // On Linux a folder can be opened for reading like a file, so a successful open alone would
    // not give the false expected below.
    fs::create_directory(folder / "folder.png");

    const struct {
        std::string name;
        bool readable;
    } cases[] = {
        {"", false},
        {(folder / "missing.png").string(), false},
        {(folder / "empty.png").string(), true},
        {(folder / "full.png").string(), true},
        {(folder / "folder.png").string(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileReadable(c.name), c.readable) << '"' << c.name << '"';
    fs::remove_all(folder);
}

} // namespace
} // namespace pelmora
