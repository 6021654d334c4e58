// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A session bus that stops answering, for the tests of delivery with a bound.
// Windows has no session bus.
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace pelmora::test {

// A bus that takes connections and answers as far as `answers` goes: not at
// all, or the greeting and then nothing.
class SilentBus {
public:
    enum class Answers { Nothing, GreetingOnly };

    SilentBus(const std::filesystem::path& socket, Answers answers) : answers_(answers)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::strncpy(where.sun_path, socket.c_str(), sizeof where.sun_path - 1);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0 && ::listen(fd_, 8) == 0;
        address_ = "unix:path=" + socket.string();
        if (answers_ == Answers::GreetingOnly)
            server_ = std::thread([this] { serve(); });
    }
    ~SilentBus()
    {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (server_.joinable())
            server_.join();
        for (const int c : clients_)
            ::close(c);
    }
    bool bound() const { return bound_; }
    const std::string& address() const { return address_; }

private:
    void serve()
    {
        while (!stop_) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[512];
            if (::recv(client, buffer, sizeof buffer, 0) > 0)
                ::send(client, "OK 0123456789abcdef0123456789abcdef\r\n", 37, MSG_NOSIGNAL);
            clients_.push_back(client);  // then silence
        }
    }

    Answers answers_;
    int fd_ = -1;
    bool bound_ = false;
    std::string address_;
    std::atomic<bool> stop_{false};
    std::thread server_;
    std::vector<int> clients_;
};

} // namespace pelmora::test
#endif
