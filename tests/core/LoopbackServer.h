#pragma once
// A tiny TCP server on 127.0.0.1 and a free port for socket and HTTP tests. Connections are
// handled one after another on the server's own thread by the handler given.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace loopback
{

inline bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data.remove_prefix(std::size_t(sent));
    }
    return true;
}

// Reads until the peer closes, or until nothing arrives for idleMs.
inline std::string readAll(int fd, int idleMs = 3000)
{
    std::string out;
    char buffer[4096];
    for (;;) {
        pollfd entry { fd, POLLIN, 0 };
        if (::poll(&entry, 1, idleMs) <= 0)
            break;
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        out.append(buffer, std::size_t(got));
    }
    return out;
}

// Reads up to and including the first empty line (an HTTP request head), at most 64 KiB.
inline std::string readHead(int fd)
{
    std::string out;
    char c;
    while (out.size() < 65536 && out.find("\r\n\r\n") == std::string::npos) {
        pollfd entry { fd, POLLIN, 0 };
        if (::poll(&entry, 1, 3000) <= 0 || ::recv(fd, &c, 1, 0) != 1)
            break;
        out += c;
    }
    return out;
}

inline void pauseMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class Server
{
public:
    using Handler = std::function<void(int fd)>;

    // backlog < 0 leaves the server listening without ever accepting.
    explicit Server(Handler handler, int backlog = 8)
        : m_handler(std::move(handler))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, backlog < 0 ? 0 : backlog);
        socklen_t size = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        if (backlog >= 0)
            m_thread = std::thread([this] { run(); });
    }

    ~Server()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }

    int port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    void run()
    {
        while (!m_stop) {
            pollfd entry { m_listen, POLLIN, 0 };
            if (::poll(&entry, 1, 20) <= 0)
                continue;
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++m_connections;
            m_handler(fd);
            ::close(fd);
        }
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_connections { 0 };
    std::thread m_thread;
};

// A port on which nothing listens: bound once to learn a free number, then closed.
inline int closedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace loopback
