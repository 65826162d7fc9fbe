#pragma once
// The simulator's side of a TCP connection: a plain POSIX socket with exact sends and receives.
// Server-side code lives here rather than in the client's socket class, which only ever connects.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class SimSocket {
public:
    SimSocket() = default;
    explicit SimSocket(int fd) : m_fd(fd) {}
    ~SimSocket();
    SimSocket(const SimSocket&) = delete;
    SimSocket& operator=(const SimSocket&) = delete;
    SimSocket(SimSocket&& other) noexcept;
    SimSocket& operator=(SimSocket&& other) noexcept;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Receives exactly `length` bytes; false on close, error or when nothing arrives for timeoutMs
    // (negative waits without limit).
    bool receiveExact(void* data, std::size_t length, int timeoutMs = -1);
    // Sends every byte (MSG_NOSIGNAL: a client that went away gives false, not a signal).
    bool sendAll(const void* data, std::size_t length);
    bool sendAll(const std::vector<std::uint8_t>& bytes) { return sendAll(bytes.data(), bytes.size()); }
    // Above 0: sendAll sends one byte at a time with this pause between bytes (a peer that
    // trickles its replies); 0 sends normally.
    void setTricklePause(int ms) { m_trickleMs = ms; }
    // Above 0: each sendAll waits this long before its first byte, then sends at a little above
    // the client's floor rate (a peer that answers every reply just inside its deadline).
    void setEdgePause(int ms) { m_edgeMs = ms; }
    // True when data (or the peer's close) is waiting, within timeoutMs.
    bool waitReadable(int timeoutMs);
    // Wakes any thread blocked on this socket; the descriptor stays valid until close().
    void shutdownBoth();
    void close();

private:
    int m_fd = -1;
    int m_trickleMs = 0;
    int m_edgeMs = 0;
};

// A listening socket on 127.0.0.1. Port 0 picks a free port.
class SimListener {
public:
    SimListener() = default;
    ~SimListener();
    SimListener(const SimListener&) = delete;
    SimListener& operator=(const SimListener&) = delete;

    bool listen(int port, std::string* error);
    int port() const { return m_port; }
    // Blocks until a client connects or shutdown() is called; an invalid socket after shutdown.
    SimSocket accept();
    void shutdown();

private:
    std::atomic<int> m_fd{-1};
    int m_port = 0;
};

} // namespace sim
