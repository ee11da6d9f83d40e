/*
 * Ends an HTTP connection after its current answer by acting on the raw socket beneath the
 * library. Both entry points set the close header, then look the descriptor up by the request's
 * addresses; without a match they return and leave the answer to the library.
 * answerAndEndConnection() writes the answer itself and lingers at once, while
 * endConnectionAfterAnswer() swaps the body for a content provider that lingers after its last
 * slice. The descriptor is borrowed: it is shut down here but left for its owner to close.
 */
#include "ConnectionEnd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace devcloud {

namespace {

constexpr auto kLinger = std::chrono::seconds(1);

struct Address
{
    std::string host;
    int port = -1;
};

std::optional<Address> addressOf(const sockaddr_storage& address)
{
    std::array<char, INET6_ADDRSTRLEN> host{};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        if (inet_ntop(AF_INET, &in.sin_addr, host.data(), host.size()))
            return Address{host.data(), ntohs(in.sin_port)};
    } else if (address.ss_family == AF_INET6) {
        const auto& in = reinterpret_cast<const sockaddr_in6&>(address);
        if (inet_ntop(AF_INET6, &in.sin6_addr, host.data(), host.size()))
            return Address{host.data(), ntohs(in.sin6_port)};
    }
    return std::nullopt;
}

// The library hands a handler no socket: the connection's socket is the one
// whose two ends are the request's local and remote addresses. The thread that
// serves the request owns that socket, so it cannot close meanwhile.
std::optional<int> connectionSocket(const httplib::Request& req)
{
    // With an error code, a directory that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc())
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        // Descriptors that are not connected sockets drop out here: plain files fail the first
        // call, and a listening socket has no peer.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0
            || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
            continue;
        const auto localAddress = addressOf(local);
        const auto peerAddress = addressOf(peer);
        if (localAddress && peerAddress && localAddress->port == req.local_port && peerAddress->port == req.remote_port
            && localAddress->host == req.local_addr && peerAddress->host == req.remote_addr)
            return fd;
    }
    return std::nullopt;
}

// After the answer: no more is written, what the peer still sends for a while
// is dropped, and then the connection reads its end, which closes it.
void linger(int fd)
{
    shutdown(fd, SHUT_WR);
    // One deadline for the whole loop, so a peer that keeps sending cannot extend it with each
    // chunk.
    const auto until = std::chrono::steady_clock::now() + kLinger;
    std::array<char, 64 * 1024> dropped;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, int(left.count())) <= 0)
            break;
        if (recv(fd, dropped.data(), dropped.size(), 0) <= 0)
            break;
    }
    shutdown(fd, SHUT_RD);
}

std::string reasonPhrase(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    }
    return {}; // the phrase may be empty
}

bool sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // send() may take part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error return instead of a SIGPIPE.
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(std::size_t(sent));
    }
    return true;
}

} // namespace

void answerAndEndConnection(const httplib::Request& req, httplib::Response& res)
{
    res.set_header("Connection", "close");
    const auto fd = connectionSocket(req);
    if (!fd)
        return;
    std::string answer = "HTTP/1.1 " + std::to_string(res.status) + " " + reasonPhrase(res.status) + "\r\n";
    for (const auto& [name, value] : res.headers)
        answer += name + ": " + value + "\r\n";
    answer += "Content-Length: " + std::to_string(res.body.size()) + "\r\n\r\n";
    answer += res.body;
    if (sendAll(*fd, answer))
        linger(*fd);
    else
        shutdown(*fd, SHUT_RDWR);
}

void endConnectionAfterAnswer(const httplib::Request& req, httplib::Response& res)
{
    res.set_header("Connection", "close");
    const auto fd = connectionSocket(req);
    if (!fd)
        return;
    if (res.body.empty()) {
        // With no body there is no last byte to linger after, so reading ends now; the sending
        // side stays open for the answer's head.
        shutdown(*fd, SHUT_RD);
        return;
    }
    // The answer is written by a provider, which lingers once the last byte is out.
    std::string body = std::move(res.body);
    res.body.clear();
    // Read and then erased, because set_content_provider() adds the type itself and the header
    // would otherwise appear twice.
    const std::string type = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    // Taken before the call, since the lambda's capture moves the body away and the order in which
    // arguments are evaluated is not fixed.
    const std::size_t size = body.size();
    res.set_content_provider(size, type, [fd = *fd, body = std::move(body)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (!sink.write(body.data() + offset, length))
            return false;
        // The library may ask for the body in slices. For 100 bytes, a slice at 0 of 60 does not
        // linger, while one at 60 of 40 does.
        if (offset + length == body.size())
            linger(fd);
        return true;
    });
}

} // namespace devcloud
