/*
 * Wraps blocking POSIX sockets so that a caller sees a whole message sent or received, or a plain
 * failure. A descriptor of -1 means closed throughout, so closing twice is harmless. Receives
 * bound their waits with poll, while sends can be slowed on purpose by two pauses that imitate a
 * sluggish peer. The listener keeps its descriptor in an atomic, because a thread blocked in
 * accept is ended by a shutdown from another thread.
 */
#include "SimSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace sim {

SimSocket::~SimSocket()
{
    close();
}

// Only the descriptor moves; the trickle and edge pauses start at 0 in the new socket, so set them
// after the move.
SimSocket::SimSocket(SimSocket&& other) noexcept : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

SimSocket& SimSocket::operator=(SimSocket&& other) noexcept
{
    // Without this test, moving a socket onto itself would close its own connection.
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool SimSocket::waitReadable(int timeoutMs)
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        // A hang-up or socket error also counts as readable; the recv that follows tells it apart
        // from data.
        return r > 0;
    }
}

bool SimSocket::receiveExact(void* data, std::size_t length, int timeoutMs)
{
    auto* out = static_cast<std::uint8_t*>(data);
    std::size_t got = 0;
    while (got < length) {
        if (m_fd < 0)
            return false;
        // The timeout starts afresh for each piece, so it limits the silence between pieces and
        // not the whole message.
        if (timeoutMs >= 0 && !waitReadable(timeoutMs))
            return false;
        ssize_t r = ::recv(m_fd, out + got, length - got, 0);
        if (r < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed. Bytes already received stay in the buffer, but the message
        // is incomplete.
        if (r <= 0)
            return false;
        got += std::size_t(r);
    }
    return true;
}

bool SimSocket::sendAll(const void* data, std::size_t length)
{
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::size_t sent = 0;
    // The edge pace: 54 KiB every 100 ms, about 540 KiB/s.
    constexpr std::size_t kEdgeChunk = 54u << 10;
    if (m_edgeMs > 0 && length > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_edgeMs));
    while (sent < length) {
        if (m_fd < 0)
            return false;
        if (m_trickleMs > 0 && sent > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_trickleMs));
        if (m_edgeMs > 0 && sent > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Trickling takes precedence and sends one byte per pass. At the edge pace a 120 KiB reply
        // goes out as 54, 54 and 12 KiB, with a pause before the second and third.
        const std::size_t step
            = m_trickleMs > 0 ? 1 : m_edgeMs > 0 ? std::min(kEdgeChunk, length - sent) : length - sent;
        ssize_t r = ::send(m_fd, in + sent, step, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        sent += std::size_t(r);
    }
    return true;
}

void SimSocket::shutdownBoth()
{
    // The descriptor is not closed here, since its number could be reused while another thread
    // still waits on it.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void SimSocket::close()
{
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_fd = -1;
    }
}

SimListener::~SimListener()
{
    shutdown();
}

bool SimListener::listen(int port, std::string* error)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // Lets a restarted server bind its port while old connections linger in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(std::uint16_t(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        if (error)
            *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // For port 0 the system picks the number at bind, so the real one is read back.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_fd = fd;
    return true;
}

SimSocket SimListener::accept()
{
    for (;;) {
        int fd = m_fd;
        if (fd < 0)
            return SimSocket();
        int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            // Sends small writes at once; otherwise the system could merge trickled bytes into
            // larger packets.
            int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return SimSocket(client);
        }
        // A client that gave up before being accepted does not end the listener.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        return SimSocket();
    }
}

void SimListener::shutdown()
{
    // The exchange hands the descriptor to one caller only, so repeated or simultaneous shutdowns
    // close it once.
    int fd = m_fd.exchange(-1);
    if (fd >= 0) {
        // shutdown() wakes a thread blocked in accept(); the close follows.
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

} // namespace sim
