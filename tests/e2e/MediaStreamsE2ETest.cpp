// The client's packet reader and decoder pool against the simulator's streams over loopback:
// each side lays packets out on its own, so a misreading on either side fails here.
#include "SimTimeline.h"
#include "core/LoopbackServer.h"
#include "media/MediaServer.h"
#include "media/SocketIo.h"
#include "media/TestPattern.h"
#include "server/MTData.h"
#include "server/MTDataCodes.h"
#include "server/MTSocket.h"
#include "video/CVideoDecoderPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{

// Whole seconds since the epoch, the fraction cut off. It gives the shared timeline its present.
std::int64_t nowUtc()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Creates the directory on each call, which does no harm when it already exists. With
// ZYN_TEST_OUTPUT unset the dumps and the loop cache land under /tmp/e2e.
std::string outputDir()
{
    const char* root = std::getenv("ZYN_TEST_OUTPUT");
    auto dir = std::filesystem::path(root ? root : "/tmp") / "e2e";
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A ".v" dump as the client lays packets out: header, picture size when called for, payload.
void writePacket(std::ofstream& out, const MTData& p)
{
    std::uint8_t head[MTDataHeader::kBytes];
    p.header.toBytes(head);
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    if (p.header.hasPictureSize()) {
        // Low byte first: a width of 1280 (0x0500) is written as 00 05. readPacket puts the bytes
        // together in the same order.
        const std::uint8_t size[4] = { std::uint8_t(p.width), std::uint8_t(p.width >> 8),
            std::uint8_t(p.height), std::uint8_t(p.height >> 8) };
        out.write(reinterpret_cast<const char*>(size), 4);
    }
    out.write(reinterpret_cast<const char*>(p.data()), p.length());
}

// Reads back what writePacket wrote. False means the file ended, be it between packets or inside
// one, and that ends the caller's loop. A header without a picture size leaves the previous
// packet's width and height in p.
bool readPacket(std::ifstream& in, MTData& p)
{
    std::uint8_t head[MTDataHeader::kBytes];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head))
        return false;
    p.header = MTDataHeader::fromBytes(head);
    if (p.header.hasPictureSize()) {
        std::uint8_t size[4];
        if (!in.read(reinterpret_cast<char*>(size), 4))
            return false;
        p.width = std::uint16_t(size[0] | size[1] << 8);
        p.height = std::uint16_t(size[2] | size[3] << 8);
    }
    // The cap of 16777216 bytes keeps a garbled length from asking for a huge buffer or turning
    // negative in the signed type.
    const auto length = std::int32_t(std::min<std::uint32_t>(p.header.length, 1u << 24));
    p.reserve(length);
    p.setLength(length);
    return length == 0 || bool(in.read(reinterpret_cast<char*>(p.data()), length));
}

// The timeline and the media server are made once and shared by the tests, so the loops are
// prepared a single time. The listening server and the stop flag are new for each test.
class MediaStreamsE2E : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        timeline = new sim::Timeline(5, 3, nowUtc());
        sim::MediaOptions options;
        // Two seconds at 25 frames a second make the 50-frame loop that the frame checks below
        // count in.
        options.loopSeconds = 2;
        options.cacheDir = outputDir() + "/loops";
        media = new sim::MediaServer(*timeline, options);
        std::string error;
        // The order gives the channel numbers 0, 1 and 2. Channel 0 has resolution code 0 and so
        // spells out its size; the tests expect code 21 to mean 704x480 and code 9 to mean
        // 640x480.
        ASSERT_TRUE(media->prepare({ { sim::VideoCodec::H264, 0, 1280, 720, sim::AudioCodec::Aac },
                                       { sim::VideoCodec::Hevc, 21, 0, 0, sim::AudioCodec::None },
                                       { sim::VideoCodec::Mpeg4, 9, 0, 0, sim::AudioCodec::Mulaw } },
            &error))
            << error;
    }
    static void TearDownTestSuite()
    {
        // The media server was built on the timeline, so it goes first.
        delete media;
        delete timeline;
    }

    void SetUp() override
    {
        // Takes just the four header bytes off the connection and leaves a request body, if there
        // is one, on the socket for serve.
        server = std::make_unique<loopback::Server>([this](int fd) {
            std::array<std::uint8_t, 4> header {};
            if (sim::recvExact(fd, header.data(), 4, stop, 5000))
                media->serve(fd, header, stop);
        });
    }
    void TearDown() override
    {
        // Set before the server is destroyed, so that a handler still waiting or streaming can see
        // it and return.
        stop = true;
        server.reset();
    }

    // Opens a stream request as the client does: header, then body, each in one send.
    bool open(
        MTSocket& socket, std::array<std::uint8_t, 4> header, const std::vector<std::uint8_t>& body = {})
    {
        return socket.connect("127.0.0.1", server->port()) && socket.sendBuffer(header.data(), 4)
            && (body.empty() || socket.sendBuffer(body.data(), body.size()));
    }

    // Integers go low byte first: from in bytes 0 to 7, to in bytes 8 to 15, milliseconds in bytes
    // 22 and 23, where 600 (0x0258) becomes 58 02. Bytes not set here stay zero.
    static std::vector<std::uint8_t> playbackBody(std::int64_t from, std::int64_t to, int channel, int ms)
    {
        std::vector<std::uint8_t> b(32, 0);
        for (int i = 0; i < 8; ++i) {
            b[i] = std::uint8_t(std::uint64_t(from) >> (8 * i));
            b[8 + i] = std::uint8_t(std::uint64_t(to) >> (8 * i));
        }
        b[16] = std::uint8_t(channel);
        b[21] = 1;
        b[22] = std::uint8_t(ms);
        b[23] = std::uint8_t(ms >> 8);
        return b;
    }

    static inline sim::Timeline* timeline = nullptr;
    static inline sim::MediaServer* media = nullptr;
    std::atomic<bool> stop { false };
    std::unique_ptr<loopback::Server> server;
};

TEST_F(MediaStreamsE2E, DumpOfALiveRequestDecodesThroughThePoolIntoPicturesOfTheAnnouncedSize)
{
    struct Case {
        int channel, width, height;
    };
    for (Case c : { Case { 0, 1280, 720 }, Case { 1, 704, 480 }, Case { 2, 640, 480 } }) {
        const std::string path = outputDir() + "/live-" + std::to_string(c.channel) + ".v";
        {
            MTSocket socket;
            // Byte 2 is the channel. Byte 3 is 0 to get delta frames as well as key frames; the
            // check for consecutive frame numbers depends on it.
            ASSERT_TRUE(open(socket, { 17, 0, std::uint8_t(c.channel), 0 }));
            std::ofstream out(path, std::ios::binary);
            MTData packet;
            for (int i = 0; i < 40; ++i) {
                ASSERT_TRUE(socket.recvData(packet)) << "channel " << c.channel << " packet " << i;
                writePacket(out, packet);
            }
        }

        // The block above has closed the dump by now, so its last buffered bytes are in the file.
        std::ifstream in(path, std::ios::binary);
        MTData packet;
        std::unique_ptr<CVideoDecoder> decoder;
        int pictures = 0, lastFrame = -1;
        while (readPacket(in, packet)) {
            if (!packet.header.isVideo())
                continue;
            if (packet.header.frameType == MTDataHeader::kKeyFrame) {
                int w = packet.width, h = packet.height;
                // Code 0 keeps the size sent with the packet; another code replaces it with the
                // size from the table.
                if (packet.header.format != 0)
                    resolutionCodeToSize(packet.header.format, w, h);
                EXPECT_EQ(w, c.width);
                EXPECT_EQ(h, c.height);
                // Later key frames go on with the same decoder; their size is still checked above.
                if (!decoder)
                    decoder = CVideoDecoderPool::instance().acquire(
                        videoCodecCodeToAVCodecId(packet.header.codec), w, h, 0);
            }
            ASSERT_TRUE(decoder) << "channel " << c.channel << ": a key frame comes first";
            const std::uint8_t* image = decoder->decodeFrame(packet, true);
            ASSERT_NE(image, nullptr);
            ASSERT_EQ(decoder->toImage().size(), QSize(c.width, c.height));
            int frame = -1, channel = -1;
            ASSERT_TRUE(sim::readPatternStamp(image, c.width * 4, c.width, c.height, frame, channel));
            EXPECT_EQ(channel, c.channel);
            // The picture belongs to the packet's time: frames follow the wall clock through the loop.
            const std::int64_t slot = (packet.header.time * 1000 + packet.header.milliseconds) * 25 / 1000;
            // A frame lasts 40 ms. For 101 s and 480 ms the slot is 101480 * 25 / 1000 = 2537, and
            // 2537 % 50 gives frame 37.
            EXPECT_EQ(frame, int(slot % 50));
            // Skipped for a channel's first picture, which has no predecessor. Frame 49 is
            // followed by 0.
            if (lastFrame >= 0) {
                EXPECT_EQ(frame, (lastFrame + 1) % 50);
            }
            lastFrame = frame;
            ++pictures;
        }
        EXPECT_GT(pictures, 10) << "channel " << c.channel;
        CVideoDecoderPool::instance().release(std::move(decoder));
    }
}

TEST_F(MediaStreamsE2E, PlaybackFromATimeStartsAtAKeyFrameAtOrBeforeItAndAGapGivesATimeZeroPacket)
{
    auto spans = timeline->spans(1, timeline->now() - 2 * 86400, timeline->now());
    const sim::Span* span = nullptr;
    std::int64_t gap = 0;
    // Takes the first recording longer than 20 s that is followed by a gap longer than 20 s. That
    // puts start + 9 well inside the recording and end + 5 well inside the gap.
    for (std::size_t i = 0; i + 1 < spans.size() && !span; ++i) {
        if (spans[i].end - spans[i].start > 20 && spans[i + 1].start - spans[i].end > 20) {
            span = &spans[i];
            gap = spans[i].end + 5;
        }
    }
    ASSERT_NE(span, nullptr);
    const std::int64_t asked = span->start + 9;
    {
        MTSocket socket;
        ASSERT_TRUE(open(socket, { 49, 0, 1, 0 }, playbackBody(asked, asked + 60, 1, 600)));
        MTData packet;
        ASSERT_TRUE(socket.recvData(packet));
        EXPECT_EQ(packet.header.frameType, MTDataHeader::kKeyFrame);
        EXPECT_LE(packet.header.time * 1000 + packet.header.milliseconds, asked * 1000 + 600);
        // Times are whole seconds, so this means asked or later. With the check above, the key
        // frame must lie between 0 and 600 ms into the second asked for.
        EXPECT_GT(packet.header.time, asked - 1);
        auto decoder = CVideoDecoderPool::instance().acquire(
            videoCodecCodeToAVCodecId(packet.header.codec), 704, 480, 0);
        ASSERT_TRUE(decoder);
        const std::uint8_t* image = decoder->decodeFrame(packet, true);
        ASSERT_NE(image, nullptr);
        int frame = -1, channel = -1;
        ASSERT_TRUE(sim::readPatternStamp(image, 704 * 4, 704, 480, frame, channel));
        EXPECT_EQ(channel, 1);
        // Even seconds start at frame 0 and odd ones at frame 25, as the live formula gives for
        // zero milliseconds.
        EXPECT_EQ(frame, int(packet.header.time % 2) * 25) << "the recorded picture of that second";
        CVideoDecoderPool::instance().release(std::move(decoder));
    }
    {
        MTSocket socket;
        // The range of 60 s may reach into the next recording, so the checks look at the first
        // packet alone.
        ASSERT_TRUE(open(socket, { 49, 0, 1, 0 }, playbackBody(gap, gap + 60, 1, 0)));
        MTData packet;
        ASSERT_TRUE(socket.recvData(packet));
        EXPECT_EQ(packet.header.time, 0);
        EXPECT_EQ(packet.length(), 0);
    }
}

} // namespace
