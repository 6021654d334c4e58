// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real HTTP server on 127.0.0.1 for download tests: routes are added to
// http() before start(); stop() (or the destructor) releases any stalled
// answer and waits for the server thread.
#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelmora::test {

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& http() { return server_; }

    // Listens on a port the system picks.
    void start();
    void stop();

    // "http://127.0.0.1:<port>"
    std::string base() const;
    int port() const { return port_; }

    // The request targets (path and query as sent), in the order they came.
    std::vector<std::string> targets() const;

    // Called from a handler: holds the answer back until stop().
    void stall();

    // Answers GET /resources/trastats/... with the body held under its path,
    // looked up under the mutex so a test may change them meanwhile; 404
    // for a path it does not hold.
    void servePictures(const std::map<std::string, std::string>& bodies, std::mutex& mutex);

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    std::vector<std::string> targets_;
};

// An address on 127.0.0.1 where a connection is refused for as long as the
// object lives: its port is bound but never listened on, so no other server
// (another test running beside this one) can take it over meanwhile.
class RefusedAddress {
public:
    RefusedAddress();
    ~RefusedAddress();
    RefusedAddress(const RefusedAddress&) = delete;
    RefusedAddress& operator=(const RefusedAddress&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base() const;

#ifdef _WIN32
    using Socket = SOCKET;
#else
    using Socket = int;
#endif

private:
    Socket socket_{};
    int port_ = -1;
};

} // namespace pelmora::test
