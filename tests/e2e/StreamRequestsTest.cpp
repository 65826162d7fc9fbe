// Stream requests reach zynsim's media plane on fresh connections: code 17 opening a connection
// is a live stream (the same code after the login fetched the setup file), 48 a single frame.
#include "E2eSupport.h"

#include "server/MTData.h"
#include "server/MTOneShotRequests.h"
#include "server/MTSocket.h"

#include <cstdlib>

using namespace e2e;

namespace {
class StreamRequests : public SimFixture {
protected:
    // Logs in once so that currentServerEndpoint() has a session index to give, which the tests
    // put into the headers they send on their own sockets. An ASSERT that fails in here keeps
    // gtest from running the test body.
    void SetUp() override
    {
        SimFixture::SetUp();
        sim::SimOptions o = options();
        o.media = true;
        o.channels.resize(1);
        o.groups.clear();
        o.mediaOptions.fps = 5;
        o.mediaOptions.loopSeconds = 1;
        o.formats = {{sim::VideoCodec::Mpeg4, 34, 0, 0, sim::AudioCodec::None}}; // 320 x 240
        startSim(o);
        RemoteConnMngr& m = newManager();
        ASSERT_TRUE(connectSequence(m, "operator", "op-pass"));
        server = currentServerEndpoint();
    }
    MTServerEndpoint server;
};
} // namespace

TEST_F(StreamRequests, LiveStreamOnAFreshConnectionWithKeyFramesOnly)
{
    MTSocket socket;
    ASSERT_TRUE(socket.connect(server.host, server.port));
    // These arguments come back as the header bytes 17, 1, 0, 1 that the log is searched for at
    // the end, with the session index as the second byte.
    const MTCommandHeader header = MTCommandHeader::make(REQ_LIVE_STREAM, server.sessionIndex, 0, 1);
    ASSERT_TRUE(socket.sendBuffer(&header, sizeof header));
    MTData packet;
    int keyFrames = 0;
    // Stops at the second key frame and gives up after twenty packets, so a stream without key
    // frames ends in a failed count, not in an endless loop.
    for (int i = 0; i < 20 && keyFrames < 2; ++i) {
        ASSERT_TRUE(socket.recvData(packet));
        EXPECT_NE(packet.header.frameType, MTDataHeader::kDeltaFrame); // key frames only
        if (packet.header.frameType == MTDataHeader::kKeyFrame) {
            ++keyFrames;
            EXPECT_EQ(packet.header.codec, 1);
            EXPECT_EQ(packet.header.format, 34);
            EXPECT_GT(packet.length(), 0);
        }
    }
    EXPECT_EQ(keyFrames, 2);
    EXPECT_TRUE(sim->log().faults().empty());
    EXPECT_TRUE(sim->log().waitFor(
        [](const sim::LogEntry& e) {
            return e.role == sim::Role::Fresh && e.header == std::array<std::uint8_t, 4>{17, 1, 0, 1};
        },
        1000));
}

TEST_F(StreamRequests, SingleFrameByTime)
{
    const std::int64_t t = sim->recordings().lastRecorded() - 30;
    ASSERT_TRUE(sim->timeline().isRecorded(0, t));
    MTSocket socket;
    ASSERT_TRUE(socket.connect(server.host, server.port));
    const MTCommandHeader header = MTCommandHeader::make(REQ_FRAME, server.sessionIndex, 0);
    ASSERT_TRUE(socket.sendBuffer(&header, sizeof header));
    ASSERT_TRUE(MTSocket::sendTimeRequest(socket, 0, t, 0));
    std::uint8_t reply[kFrameReplyBytes];
    // The fixed-size reply comes before the packet and must be read whole, or recvData() would
    // take its remaining bytes for the start of a packet.
    ASSERT_TRUE(socket.receiveBuffer(reply, sizeof reply));
    EXPECT_NE(reply[kFrameReplySecondPacketAt], 2);
    MTData packet;
    ASSERT_TRUE(socket.recvData(packet));
    EXPECT_EQ(packet.header.frameType, MTDataHeader::kKeyFrame);
    // The header time is in whole seconds, and the frame may lie one second to either side of the
    // time asked for.
    EXPECT_LE(std::llabs(packet.header.time - t), 1);
}
