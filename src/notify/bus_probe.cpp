// SPDX-License-Identifier: GPL-3.0-or-later
#include "notify/bus_probe.h"

#ifndef _WIN32
#include <cerrno>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace pelmora {

#ifdef _WIN32

// Finds out within a time bound whether the session bus at an address answers. An empty string
// means that a byte of an answer came, or that the address is of a kind not probed here; other
// results are a reason to show. Outside Windows the probe connects to the Unix socket,
// authenticates, sends a Hello call and waits for the first byte. One deadline, passed to waitFor
// at each step, covers the whole exchange.
std::string SessionBusSilence(const std::string&, std::chrono::milliseconds)
{
    return {};  // no session bus on Windows: the tray does not hang
}

#else

namespace {

using Clock = std::chrono::steady_clock;

// The value of KEY= in the first address of a D-Bus address list.
std::string addressValue(const std::string& address, const std::string& key, bool& found)
{
    const std::string first = address.substr(0, address.find(';'));
    const std::size_t colon = first.find(':');
    const std::string params = colon == std::string::npos ? std::string() : first.substr(colon + 1);
    std::size_t at = 0;
    while (at <= params.size()) {
        // Without a further comma, find gives npos; the end of the text stands in, and the next
        // start then lies past it and ends the loop.
        const std::size_t end = std::min(params.find(',', at), params.size());
        const std::string pair = params.substr(at, end - at);
        if (pair.starts_with(key + "=")) {
            found = true;
            // %XX escapes, as D-Bus addresses have them.
            std::string value;
            for (std::size_t i = key.size() + 1; i < pair.size(); ++i) {
                // An escape needs two characters after the sign; a cut-off one at the end is
                // copied as it stands. "a%2db" becomes "a-b".
                if (pair[i] == '%' && i + 2 < pair.size()) {
                    value += static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    value += pair[i];
                }
            }
            return value;
        }
        at = end + 1;
    }
    found = false;
    return {};
}

int remainingMs(Clock::time_point until)
{
    // Never negative, because poll takes a negative timeout as no limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool waitFor(int fd, short events, Clock::time_point until)
{
    pollfd p{fd, events, 0};
    while (true) {
        // The time left is worked out anew each round, so interrupting signals do not stretch the
        // deadline.
        const int n = ::poll(&p, 1, remainingMs(until));
        // poll also reports errors and hang-ups this way; the caller's next socket call tells them
        // apart.
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

bool sendAll(int fd, const std::string& bytes, Clock::time_point until)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A stream socket may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into
        // an error instead of a SIGPIPE that could end the process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && waitFor(fd, POLLOUT, until))
            continue;
        return false;
    }
    return true;
}

void pad(std::string& m, std::size_t to)
{
    // Counts from the start of this string, so a part built on its own must later be placed at a
    // multiple of its alignment.
    while (m.size() % to != 0)
        m += '\0';
}

void put32(std::string& m, std::uint32_t v)
{
    pad(m, 4);
    m.append(reinterpret_cast<const char*>(&v), 4);  // little endian: the 'l' below
}

// org.freedesktop.DBus.Hello, the first call of every client.
std::string helloMessage()
{
    // Built apart from the message, since its length has to be written before it.
    std::string fields;
    const auto field = [&](char code, char type, const std::string& value) {
        // Padding goes before each struct, so the length taken below leaves out the padding after
        // the last one.
        pad(fields, 8);
        fields += code;
        // The value's signature: length 1, the type letter, a closing zero.
        fields += '\1';
        fields += type;
        fields += '\0';
        put32(fields, static_cast<std::uint32_t>(value.size()));
        fields += value;
        fields += '\0';
    };
    field(1, 'o', "/org/freedesktop/DBus");
    field(6, 's', "org.freedesktop.DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    // The length is given because the text holds a zero byte. The bytes mean little endian, method
    // call, no flags, protocol version 1.
    std::string m("l\1\0\1", 4);
    put32(m, 0);  // no body
    put32(m, 1);  // serial
    put32(m, static_cast<std::uint32_t>(fields.size()));
    m += fields;  // starts at 16: aligned to 8 as the array's structs must be
    pad(m, 8);
    return m;
}

} // namespace

std::string SessionBusSilence(const std::string& address, std::chrono::milliseconds bound)
{
    // Fixed once, so that slow steps share the bound rather than each getting its own.
    const auto until = Clock::now() + bound;
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    socklen_t length = 0;
    bool found = false;
    if (!address.starts_with("unix:"))
        return {};
    if (std::string path = addressValue(address, "path", found); found) {
        // Leaves room for the closing zero, which the zeroed structure supplies.
        if (path.size() >= sizeof where.sun_path)
            return "the bus's socket name is too long";
        std::memcpy(where.sun_path, path.data(), path.size());
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    } else if (std::string name = addressValue(address, "abstract", found); found) {
        if (name.size() + 1 >= sizeof where.sun_path)
            return "the bus's socket name is too long";
        std::memcpy(where.sun_path + 1, name.data(), name.size());
        // An abstract name starts with a zero byte and has no closing one. The length must be
        // exact, as further zeros would count as part of the name.
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    } else {
        return {};
    }
    // Non-blocking, so that the waiting happens in poll, under the deadline.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::strerror(errno);
    // Closes the socket on each return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const std::string seconds = bound.count() % 1000 == 0 ? std::to_string(bound.count() / 1000) + " s"
                                                          : std::to_string(bound.count()) + " ms";
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), length) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return std::string("the session bus cannot be reached: ") + std::strerror(errno);
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t size = sizeof error;
        if (!waitFor(fd, POLLOUT, until) || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return "the session bus did not take the connection within " + seconds;
    }
    // EXTERNAL wants the user id as hex of its decimal digits: 1000 becomes 31303030.
    std::string uid;
    for (const char c : std::to_string(::getuid())) {
        static constexpr char kHex[] = "0123456789abcdef";
        uid += kHex[static_cast<unsigned char>(c) >> 4];
        uid += kHex[static_cast<unsigned char>(c) & 0xF];
    }
    // The protocol starts with a single zero byte; the length 15 counts it with the 14 characters
    // after it.
    if (!sendAll(fd, std::string("\0AUTH EXTERNAL ", 15) + uid + "\r\n", until))
        return "the session bus did not take the greeting within " + seconds;
    std::string answer;
    // The line may come in pieces, so it is gathered up to its end.
    while (answer.find("\r\n") == std::string::npos) {
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            answer.append(buffer, static_cast<std::size_t>(n));
            // Bounds what a peer that sends no line end can make this hold.
            if (answer.size() > 4096)
                return "the session bus answered no D-Bus greeting";
            continue;
        }
        if (n == 0)
            return "the session bus closed the connection";
        if ((errno != EAGAIN && errno != EINTR) || !waitFor(fd, POLLIN, until))
            return "the session bus did not answer within " + seconds;
    }
    if (!answer.starts_with("OK "))
        return "the session bus refused this user";
    // BEGIN gets no reply of its own, so the call can follow in the same write.
    if (!sendAll(fd, "BEGIN\r\n" + helloMessage(), until))
        return "the session bus did not take a call within " + seconds;
    // One byte is enough: it is not parsed, so an error reply counts as an answer too.
    char byte = 0;
    while (true) {
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n > 0)
            return {};
        if (n == 0)
            return "the session bus closed the connection";
        if ((errno != EAGAIN && errno != EINTR) || !waitFor(fd, POLLIN, until))
            return "the session bus did not answer within " + seconds;
    }
}

#endif

} // namespace pelmora
