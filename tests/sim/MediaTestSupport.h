#pragma once
// Drives the media server over a socket pair the way a client would, reading whole packets.
#include "SimWire.h"
#include "media/MediaServer.h"
#include "media/SimPacket.h"
#include "media/SocketIo.h"

#include <atomic>
#include <functional>
#include <poll.h>
#include <cstdint>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace simtest
{

struct Packet {
    sim::PacketHeader header;
    std::uint16_t width = 0, height = 0;
    std::vector<std::uint8_t> payload;
    std::int64_t timeMs() const { return header.time * 1000 + header.milliseconds; }
};

class StreamClient
{
public:
    // socketBytes > 0 shrinks both socket buffers, so that a reader that pauses holds the server up.
    StreamClient(sim::MediaServer& server, std::array<std::uint8_t, 4> header,
        const std::vector<std::uint8_t>& body = {}, int socketBytes = 0)
    {
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds);
        if (socketBytes > 0) {
            ::setsockopt(m_fds[0], SOL_SOCKET, SO_SNDBUF, &socketBytes, sizeof socketBytes);
            ::setsockopt(m_fds[1], SOL_SOCKET, SO_RCVBUF, &socketBytes, sizeof socketBytes);
        }
        m_thread = std::thread([this, &server, header] {
            server.serve(m_fds[0], header, m_stop);
            ::shutdown(m_fds[0], SHUT_RDWR);
        });
        if (!body.empty())
            sim::sendAll(m_fds[1], body.data(), body.size(), m_never);
    }
    ~StreamClient()
    {
        m_stop = true;
        ::shutdown(m_fds[1], SHUT_RDWR);
        m_thread.join();
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }

    // The silence a read waits through by default only guards against a hang: a stream that
    // is meant to stay silent is read with a short silence of its own.
    static constexpr int kHangMs = 20000;

    bool readBytes(std::uint8_t* out, std::size_t n, int silenceMs = kHangMs)
    {
        const bool read = sim::recvExact(m_fds[1], out, n, m_never, silenceMs);
        m_heard = m_heard || read;
        return read;
    }
    // True once anything came (a live stream starts with a status packet when the server took it).
    bool heard() const { return m_heard; }

    // True when bytes wait to be read now.
    bool waiting() const
    {
        pollfd p { m_fds[1], POLLIN, 0 };
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
    }

    // False when the stream ended or stayed silent for `silenceMs`.
    bool next(Packet& p, int silenceMs = kHangMs)
    {
        std::uint8_t head[sim::kPacketHeaderBytes];
        if (!readBytes(head, sizeof head, silenceMs))
            return false;
        p.header = sim::readHeader(head);
        if (p.header.hasPictureSize()) {
            std::uint8_t size[4];
            if (!readBytes(size, 4))
                return false;
            p.width = sim::wire::u16At(size, 0);
            p.height = sim::wire::u16At(size, 2);
        }
        if (p.header.length > (64u << 20))
            return false;
        p.payload.resize(p.header.length);
        return readBytes(p.payload.data(), p.payload.size());
    }

    // Next video packet (types 1 and 2), skipping audio and status packets.
    bool nextVideo(Packet& p, int silenceMs = kHangMs)
    {
        while (next(p, silenceMs)) {
            if (p.header.frameType == sim::kFrameKey || p.header.frameType == sim::kFrameDelta)
                return true;
        }
        return false;
    }

    void closeClient() { ::shutdown(m_fds[1], SHUT_RDWR); }

private:
    int m_fds[2] = { -1, -1 };
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_never { false };
    bool m_heard = false;
    std::thread m_thread;
};

// The live clock of a media server that a test moves by hand (milliseconds since 1970).
class HandClock
{
public:
    explicit HandClock(std::int64_t ms)
        : m_ms(ms)
    {
    }
    std::function<std::int64_t()> source()
    {
        return [this] { return m_ms.load(); };
    }
    std::int64_t now() const { return m_ms.load(); }
    void advance(std::int64_t ms) { m_ms += ms; }

private:
    std::atomic<std::int64_t> m_ms;
};

// Moves the clock on and lets the server send what came due.
inline bool step(sim::MediaServer& server, HandClock& clock, std::int64_t ms)
{
    clock.advance(ms);
    return server.settleLive();
}

// The next packet of a live stream on a hand clock: what was sent is read first; once nothing
// waits, the clock moves on by stepMs (up to maxSteps times) until the server sends something.
// The clock never runs ahead of the reader, so a slow machine does not make it fall behind.
inline bool nextOnClock(
    StreamClient& client, sim::MediaServer& server, HandClock& clock, Packet& p, int stepMs = 40, int maxSteps = 250)
{
    if (!client.heard())
        return client.next(p); // the server has not taken the stream on yet
    for (int steps = 0; !client.waiting(); ++steps) {
        if (steps == maxSteps || !step(server, clock, stepMs))
            return false;
    }
    return client.next(p);
}

inline bool nextVideoOnClock(StreamClient& client, sim::MediaServer& server, HandClock& clock, Packet& p)
{
    while (nextOnClock(client, server, clock, p)) {
        if (p.header.frameType == sim::kFrameKey || p.header.frameType == sim::kFrameDelta)
            return true;
    }
    return false;
}

inline std::vector<std::uint8_t> playbackBody(
    std::int64_t from, std::int64_t to, int channel, int blockFlag = 0, int ms = -1)
{
    std::vector<std::uint8_t> b(32, 0);
    sim::putI64(b.data(), from);
    sim::putI64(b.data() + 8, to);
    sim::putU32(b.data() + 16, std::uint32_t(channel));
    if (ms >= 0) {
        b[21] = 1;
        sim::putU16(b.data() + 22, std::uint16_t(ms));
    }
    sim::putU32(b.data() + 24, std::uint32_t(blockFlag));
    return b;
}

} // namespace simtest
