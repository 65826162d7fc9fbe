#pragma once
// A bare loopback client for talking to the simulator byte by byte, independent of the client's
// own socket and record code.
#include <arpa/inet.h>
#include <array>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace simtest {

class RawClient {
public:
    explicit RawClient(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_fd >= 0; }

    bool send(const std::vector<std::uint8_t>& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t r = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (r <= 0)
                return false;
            sent += std::size_t(r);
        }
        return true;
    }

    // Exactly n bytes, or an empty vector when the peer closed or stayed silent for timeoutMs
    // (by default a ceiling against a hang, far above what a loaded machine takes).
    std::vector<std::uint8_t> receive(std::size_t n, int timeoutMs = 20000)
    {
        std::vector<std::uint8_t> out(n);
        std::size_t got = 0;
        while (got < n) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return {};
            ssize_t r = ::recv(m_fd, out.data() + got, n - got, 0);
            if (r <= 0)
                return {};
            got += std::size_t(r);
        }
        return out;
    }

    // True when the server closed the connection (nothing more arrives) within timeoutMs.
    bool closedByPeer(int timeoutMs = 20000)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char c;
        return ::recv(m_fd, &c, 1, 0) == 0;
    }

private:
    int m_fd = -1;
};

inline std::vector<std::uint8_t> le32(std::uint32_t v)
{
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

inline std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

inline std::vector<std::uint8_t> loginBody(const std::string& user, const std::string& password)
{
    std::vector<std::uint8_t> b = le32(16);
    b.resize(4 + 256, 0);
    std::copy(user.begin(), user.end(), b.begin() + 4);
    std::copy(password.begin(), password.end(), b.begin() + 132);
    return b;
}

inline std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace simtest
