/*
 * Moves bytes over a socket with non-blocking calls and does its waiting in poll, one short step
 * at a time, looking at the stop flag before each round. sendAll tries the call before it waits,
 * while the two readers wait first.
 */
#include "SocketIo.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace sim
{
namespace
{
constexpr int kPollStepMs = 50;
}

bool sendAll(int fd, const std::uint8_t* data, std::size_t size, const std::atomic<bool>& stop)
{
    // Send first and wait only when the socket is full: one system call per packet when the
    // reader keeps up.
    while (size > 0) {
        if (stop.load())
            return false;
        // MSG_NOSIGNAL turns a vanished peer into an error return here; without it SIGPIPE could
        // end the process.
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data += sent;
            size -= std::size_t(sent);
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        pollfd p { fd, POLLOUT, 0 };
        if (::poll(&p, 1, kPollStepMs) < 0 && errno != EINTR)
            return false;
        // A poll that timed out or was interrupted leaves revents at 0, so the loop goes round and
        // tries the send again.
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            return false;
    }
    return true;
}

bool recvExact(int fd, std::uint8_t* data, std::size_t size, const std::atomic<bool>& stop, int silenceMs)
{
    int silent = 0;
    while (size > 0) {
        if (stop.load() || silent >= silenceMs)
            return false;
        pollfd p { fd, POLLIN, 0 };
        int ready = ::poll(&p, 1, kPollStepMs);
        if (ready < 0 && errno != EINTR)
            return false;
        // Silence is counted in poll steps, and an interrupted poll counts as a whole one. With a
        // silenceMs of 5000 the wait ends after 100 such steps in a row, since arriving data
        // resets the count.
        if (ready <= 0) {
            silent += kPollStepMs;
            continue;
        }
        ssize_t got = ::recv(fd, data, size, MSG_DONTWAIT);
        if (got == 0)
            return false;
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return false;
        }
        silent = 0;
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

void drainUntilClosed(int fd, const std::atomic<bool>& stop)
{
    std::uint8_t scratch[512];
    while (!stop.load()) {
        pollfd p { fd, POLLIN, 0 };
        int ready = ::poll(&p, 1, kPollStepMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        ssize_t got = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return;
    }
}

} // namespace sim
