// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopback_server.h"
#include "test_system.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

// httplib.h has brought in the system's socket API (Winsock on Windows).
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace pelmora::test {

// An HTTP server runs on its own thread and records each request target before routing, while the
// test thread starts it, reads the targets and stops it. One mutex guards both the targets and the
// stop flag that stalled handlers wait for. Routes go in first, then start(), and base() is useful
// only after that. RefusedAddress is independent: it holds a bound port without listening.
LoopbackServer::LoopbackServer()
{
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        const std::lock_guard lock(mutex_);
        targets_.push_back(request.target);
        // Unhandled lets the request go on to its route.
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

LoopbackServer::~LoopbackServer()
{
    stop();
}

void LoopbackServer::start()
{
    // A proxy set in the environment would take the requests away from us.
    SetEnv("no_proxy", "127.0.0.1");
    SetEnv("NO_PROXY", "127.0.0.1");
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("loopback server: no port to bind");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server that runs: wait for the accept loop.
    while (!server_.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop()
{
    {
        // Setting the flag under the lock keeps stall() from missing the wake-up between its check
        // and its wait.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Stalled handlers must be released before the join, or the server thread would wait for them
    // forever.
    released_.notify_all();
    // Not joinable if never started or already stopped, so the destructor may follow an explicit
    // stop().
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

std::string LoopbackServer::base() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> LoopbackServer::targets() const
{
    const std::lock_guard lock(mutex_);
    return targets_;
}

void LoopbackServer::stall()
{
    std::unique_lock lock(mutex_);
    // The flag is never reset, so a stall() after stop() returns at once.
    released_.wait(lock, [this] { return stopping_; });
}

void LoopbackServer::servePictures(const std::map<std::string, std::string>& bodies, std::mutex& mutex)
{
    // Both are captured by reference and must outlive the serving.
    server_.Get(R"(/resources/trastats/.*)", [&bodies, &mutex](const httplib::Request& req, httplib::Response& res) {
        const std::lock_guard lock(mutex);
        const auto body = bodies.find(req.path);
        if (body == bodies.end()) {
            res.status = 404;
            return;
        }
        res.set_content(body->second, "image/png");
    });
}

namespace {

void closeSocket(RefusedAddress::Socket socket)
{
#ifdef _WIN32
    ::closesocket(socket);
#else
    ::close(socket);
#endif
}

} // namespace

RefusedAddress::RefusedAddress()
{
#ifdef _WIN32
    // httplib's server has started Winsock in this process only once one is
    // made; a RefusedAddress may come first.
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        throw std::runtime_error("refused address: no Winsock");
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket_ == INVALID_SOCKET)
        throw std::runtime_error("refused address: no socket");
    // Nobody else may bind the port while we hold it (Windows would let
    // another socket share it otherwise).
    const BOOL exclusive = TRUE;
    ::setsockopt(socket_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive);
#else
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0)
        throw std::runtime_error("refused address: no socket");
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closeSocket(socket_);
        throw std::runtime_error("refused address: no port to bind");
    }
    port_ = ntohs(address.sin_port);
}

RefusedAddress::~RefusedAddress()
{
    closeSocket(socket_);
#ifdef _WIN32
    ::WSACleanup();
#endif
}

std::string RefusedAddress::base() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

} // namespace pelmora::test
