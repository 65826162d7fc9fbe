/*
 * Gives the fuzz targets a per-process scratch folder, message boxes that answer themselves,
 * checks that abort, and a loopback TCP server. The server's constructor binds, listens and starts
 * a detached accept thread, which copies the current reply under the lock and hands it to a new
 * thread for that connection. A reply set later therefore reaches only connections whose copy is
 * taken after it.
 */
#include "FuzzSupport.h"

#include "core/CFEncoding.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace fuzz
{

namespace
{

class SilentBoxes : public CFMessageBoxSink
{
public:
    int show(const std::wstring&, std::uint32_t) override { return kMessageBoxIdOk; }
};

} // namespace

const std::string& scratchFolder()
{
    // Runs once, on the first call, so code that reads the two environment variables needs that
    // call before it. With TMPDIR unset or empty and process 42, the folder is
    // "/tmp/zyn-fuzz-42/"; writeInput relies on the trailing slash.
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string path
            = std::string(tmp && *tmp ? tmp : "/tmp") + "/zyn-fuzz-" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(path + "home");
        ::setenv("ZYNCLIENT_HOME", (path + "home").c_str(), 1);
        ::setenv("ZYNCLIENT_CIPHER_KEY", "fuzzKeyLetts", 1);
        return path;
    }();
    return folder;
}

std::wstring writeInput(const std::uint8_t* data, std::size_t size, const char* name)
{
    const std::string path = scratchFolder() + name;
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        // An empty input still leaves an empty file, since opening with "wb" has already cut the
        // old content.
        if (size)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    return utf8ToWide(path);
}

void silenceMessageBoxes()
{
    setMessageBoxSink(std::make_shared<SilentBoxes>());
}

void require(bool holds, const char* property)
{
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

bool sameAsWritten(float a, float b, int decimals)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // Half the last written digit, and the float's own rounding of a large value.
    const double step = 0.5 * std::pow(10.0, -decimals);
    // Equality comes first because equal infinities differ by NaN, which fails the comparison.
    // With 4 decimals and a = 1, the tolerance is 0.000051 + 0.000001: 1.00004 passes, 1.0001 does
    // not.
    return a == b || std::fabs(double(a) - double(b)) <= step * 1.02 + 1e-6 * std::fabs(double(a));
}

// The lock guards only the reply; listener and port are written before the accept thread starts
// and stay unchanged afterwards.
struct ScriptedPeer::State {
    int listener = -1;
    int port = 0;
    std::mutex lock;
    std::string reply;
    std::atomic<int> served { 0 };
};

ScriptedPeer& ScriptedPeer::instance()
{
    static ScriptedPeer peer;
    return peer;
}

ScriptedPeer::ScriptedPeer()
    : m_state(new State)
{
    // The detached threads hold this pointer rather than the peer, and the state is never deleted,
    // so it outlives the static peer at exit.
    State* s = m_state;
    s->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(s->listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The port stays 0, so the system picks a free one and parallel fuzz processes do not collide;
    // getsockname then tells which.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s->listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(s->listener, 64);
    socklen_t length = sizeof address;
    ::getsockname(s->listener, reinterpret_cast<sockaddr*>(&address), &length);
    s->port = ntohs(address.sin_port);
    std::thread([s] {
        for (;;) {
            const int fd = ::accept4(s->listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::string reply;
            {
                std::lock_guard guard(s->lock);
                reply = s->reply;
            }
            // Each connection on a thread of its own: a client may hold two at once (HTTP after
            // a challenge, the event feed beside the command connection).
            std::thread([s, fd, reply = std::move(reply)] {
                // send may take only part of the reply. MSG_NOSIGNAL turns a client that has
                // already closed into an error instead of a SIGPIPE that would end the process.
                for (std::size_t sent = 0; sent < reply.size();) {
                    const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += std::size_t(n);
                }
                ::shutdown(fd, SHUT_WR);
                char sink[4096];
                // Reads away what the client sends, because closing with unread data can reset the
                // connection and lose the reply's tail. The 3000 ms limit applies to each wait,
                // not to the whole connection.
                pollfd entry { fd, POLLIN, 0 };
                while (::poll(&entry, 1, 3000) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) { }
                ::close(fd);
                ++s->served;
            }).detach();
        }
    }).detach();
}

int ScriptedPeer::served() const
{
    return m_state->served.load();
}

int ScriptedPeer::port() const
{
    return m_state->port;
}

void ScriptedPeer::setReply(const std::uint8_t* data, std::size_t size)
{
    std::lock_guard guard(m_state->lock);
    m_state->reply.assign(reinterpret_cast<const char*>(data), size);
}

} // namespace fuzz
