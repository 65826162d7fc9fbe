/*
 * Feeds hand-built packets through a loopback connection and checks what MTSocket::recvData makes
 * of them. Feed sends one byte string to the socket and then lets the connection end, so a test
 * controls both where packets begin and where the stream stops. The first test reads five packets
 * in a row into one MTData, which shows what carries over between reads; the second gives each
 * broken stream a new connection and expects the first read to fail.
 */
#include "server/MTSocket.h"
#include "core/LoopbackServer.h"
#include "server/MTData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// `length` is passed apart from `payload` so that a header can claim more bytes than follow it, as
// the cut-short cases need. A negative width leaves the picture size out.
std::string packetBytes(std::uint8_t frameType, std::uint8_t format, const std::string& payload,
    std::uint32_t length, int width = -1, int height = -1)
{
    MTDataHeader h;
    h.frameType = frameType;
    h.format = format;
    h.codec = 2;
    h.length = length;
    h.time = 1700000000;
    std::uint8_t head[MTDataHeader::kBytes];
    h.toBytes(head);
    std::string out(reinterpret_cast<const char*>(head), sizeof head);
    if (width >= 0) {
        // Both sizes go out low byte first: 1920 is 0x0780, sent as 80 07.
        out += char(width & 0xFF);
        out += char(width >> 8);
        out += char(height & 0xFF);
        out += char(height >> 8);
    }
    return out + payload;
}

// Serves `bytes` to the first connection, then closes it.
struct Feed {
    explicit Feed(std::string bytes)
        : server([bytes](int fd) {
            loopback::writeAll(fd, bytes);
            loopback::pauseMs(50);
        })
    {
        EXPECT_TRUE(socket.connect("127.0.0.1", server.port()));
    }
    // The server must be declared before the socket: members are built in this order, and the
    // constructor body needs its port.
    loopback::Server server;
    MTSocket socket;
};

} // namespace

TEST(MTSocket, PictureSizeFollowsOnlyKeyFramesWithResolutionCodeZero)
{
    // Key frame with code 0 (28 header bytes), key frame with code 18 and a delta frame with
    // code 0 (24 each), an empty packet: each payload must land exactly.
    Feed feed(packetBytes(1, 0, "key0", 4, 1920, 1080) + packetBytes(1, 18, "key18", 5)
        + packetBytes(2, 0, "delta", 5) + packetBytes(244, 0, "", 0) + packetBytes(3, 1, "pcm", 3));
    MTData p;
    ASSERT_TRUE(feed.socket.recvData(p));
    EXPECT_EQ(p.width, 1920);
    EXPECT_EQ(p.height, 1080);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p.data()), p.length()), "key0");

    // Taking a picture size here by mistake would swallow "key1" and shift every later packet by
    // four bytes.
    ASSERT_TRUE(feed.socket.recvData(p));
    EXPECT_EQ(p.header.format, 18);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p.data()), p.length()), "key18");
    EXPECT_EQ(p.width, 1920) << "a packet without a picture size keeps the old one";

    ASSERT_TRUE(feed.socket.recvData(p));
    EXPECT_EQ(p.header.frameType, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p.data()), p.length()), "delta");

    const auto capacity = p.capacity();
    ASSERT_TRUE(feed.socket.recvData(p));
    EXPECT_EQ(p.header.frameType, 244);
    EXPECT_EQ(p.length(), 0);
    EXPECT_EQ(p.capacity(), capacity) << "the block is kept for the next packet";

    ASSERT_TRUE(feed.socket.recvData(p));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p.data()), p.length()), "pcm");
    EXPECT_EQ(p.header.time, 1700000000);
}

TEST(MTSocket, ShortPacketsAndImpossibleLengthsEndTheConnection)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        { "header cut short", packetBytes(2, 18, "", 0).substr(0, 10) },
        { "picture size cut short", packetBytes(1, 0, "", 0).substr(0, 26) },
        { "payload cut short", packetBytes(2, 18, "abc", 100) },
        { "length beyond any picture", packetBytes(2, 18, "abc", 0xFFFFFFF0u) },
        { "audio length beyond any sound", packetBytes(3, 0, "abc", MTSocket::kMaxAudioPayloadBytes + 1) },
    };
    for (const Case& c : cases) {
        Feed feed(c.bytes);
        MTData p;
        EXPECT_FALSE(feed.socket.recvData(p)) << c.name;
        EXPECT_FALSE(feed.socket.isConnected()) << c.name;
        EXPECT_TRUE(feed.socket.hasHandle()) << c.name << ": only the owner closes the handle";
        EXPECT_EQ(p.length(), 0) << c.name;
        EXPECT_LE(p.capacity(), 256) << c.name << ": nothing allocated for what the length claims";
        // This second read shows that the failure lasts.
        EXPECT_FALSE(feed.socket.recvData(p)) << c.name << ": later reads fail at once";
    }
}
