/*
 * Checks a simulated media server from its encoded loops to the packets a client reads. One
 * timeline and one server are made for the whole suite, and their loops are kept in a cache folder
 * that further servers load from. Tests about live timing make a server of their own on a
 * HandClock and step it, so what is sent follows from that clock and not from the machine's speed.
 * A StreamClient sends a request of four bytes, with a body for recorded data, and the packets'
 * headers, times and order are then compared with the timeline and the formats.
 */
#include "MediaTestSupport.h"

#include "SimMediaCommands.h"
#include "SimTimeline.h"
#include "SimWire.h"
#include "media/LiveStreams.h"
#include "media/MediaLoop.h"
#include "media/TestPattern.h"
#include "media/VDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

using namespace simtest;
using sim::AudioCodec;
using sim::ChannelFormat;
using sim::VideoCodec;

namespace
{

// A fixed present in whole seconds; live times are this times 1000. It is a multiple of 4, so
// loops of 1, 2 and 4 seconds all start over exactly here, and offsets such as + 200 ms are also
// offsets into the loop.
constexpr std::int64_t kNow = 1'765'000'000;

// The folder outlives the run, so files from an earlier run may already be in it. The loop cache
// gains from that; a test that needs an empty folder has to clear it first.
std::string testDir(const char* leaf)
{
    const char* root = std::getenv("ZYN_TEST_OUTPUT");
    auto dir = std::filesystem::path(root ? root : "/tmp") / "sim" / leaf;
    std::filesystem::create_directories(dir);
    return dir.string();
}

// NAL unit types of an Annex B buffer (H.264: 5 bits, HEVC: 6 bits after the start code).
std::vector<int> nalTypes(const std::vector<std::uint8_t>& d, bool hevc)
{
    std::vector<int> types;
    // The bound keeps the byte after the start code inside the buffer. A four-byte start code 00
    // 00 00 01 is found at its second zero, so both lengths work.
    for (std::size_t i = 0; i + 3 < d.size(); ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            // The HEVC type sits above the lowest bit of the first header byte: 0x40 gives 32. In
            // H.264 it is the low five bits: 0x67 gives 7.
            types.push_back(hevc ? (d[i + 3] >> 1) & 0x3F : d[i + 3] & 0x1F);
            // With the loop's own increment this lands on the header byte, so the start code just
            // found is not looked at again.
            i += 2;
        }
    }
    return types;
}

bool contains(const std::vector<int>& v, int x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Decodes one loop in order with libavcodec and reads each picture's stamp back.
void expectLoopDecodesInOrder(const sim::MediaLoop& loop)
{
    const char* name = loop.format.codec == VideoCodec::H264 ? "h264"
        : loop.format.codec == VideoCodec::Hevc              ? "hevc"
                                                             : "mpeg4";
    const AVCodec* codec = avcodec_find_decoder_by_name(name);
    ASSERT_NE(codec, nullptr);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<std::uint8_t> bgrx(std::size_t(loop.width) * loop.height * 4);
    int decoded = 0;
    for (int f = 0; f < loop.frameCount(); ++f) {
        // The packet only borrows the loop's bytes: it has no buffer reference of its own, so
        // libavcodec copies what it keeps and freeing the packet leaves the loop alone. The cast
        // is needed because the field is not const.
        pkt->data = const_cast<std::uint8_t*>(loop.video[f].data.data());
        pkt->size = int(loop.video[f].data.size());
        ASSERT_EQ(avcodec_send_packet(ctx, pkt), 0) << name << " frame " << f;
        // No B-frames: each packet gives its own picture at once.
        ASSERT_EQ(avcodec_receive_frame(ctx, frame), 0) << name << " frame " << f;
        ASSERT_EQ(frame->width, loop.width);
        ASSERT_EQ(frame->height, loop.height);
        // The stamp is read from four-byte pixels, while the decoder gives its own planar format,
        // hence the conversion. The context is released before the next assertion, which may leave
        // the function.
        SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
            loop.width, loop.height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
        std::uint8_t* dst[4] = { bgrx.data() };
        int stride[4] = { loop.width * 4 };
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        sws_freeContext(sws);
        // Start values that no frame or channel has, so a stamp that was not filled in cannot
        // match by chance.
        int index = -1, channel = -1;
        ASSERT_TRUE(
            sim::readPatternStamp(bgrx.data(), loop.width * 4, loop.width, loop.height, index, channel))
            << name << " frame " << f;
        // The stamp holds the frame's number in the loop, so a swapped, repeated or dropped
        // picture shows here even though every packet decoded.
        EXPECT_EQ(index, f) << name;
        EXPECT_EQ(channel, loop.channel) << name;
        ++decoded;
    }
    EXPECT_EQ(decoded, loop.frameCount());
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
}

class MediaServerTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, because encoding the loops is the slow part.
    // Two seconds at 25 frames a second give the 50-frame loops that the tests count on.
    static void SetUpTestSuite()
    {
        timeline = new sim::Timeline(11, 4, kNow);
        sim::MediaOptions options;
        options.loopSeconds = 2;
        options.cacheDir = testDir("loops");
        server = new sim::MediaServer(*timeline, options);
        std::string error;
        ASSERT_TRUE(server->prepare(formats(), &error)) << error;
    }
    static void TearDownTestSuite()
    {
        // The server was built on the timeline, so it goes first.
        delete server;
        delete timeline;
        server = nullptr;
        timeline = nullptr;
    }
    // The position in this list is the channel number, and the tests rely on it: channel 1 is
    // expected to be HEVC of code 34, channel 2 MPEG-4 with mu-law sound. A resolution code of 0
    // means that width and height are given instead.
    static std::vector<ChannelFormat> formats()
    {
        return {
            { VideoCodec::H264, 8, 0, 0, AudioCodec::Aac }, // 352 x 288
            { VideoCodec::Hevc, 34, 0, 0, AudioCodec::None }, // 320 x 240
            { VideoCodec::Mpeg4, 20, 0, 0, AudioCodec::Mulaw }, // 176 x 144
            { VideoCodec::H264, 0, 320, 176, AudioCodec::Alaw }, // size sent with key frames
        };
    }
    // A server of these channels whose live streams keep to `clock` (the loops come from the
    // suite's cache unless the options make others).
    static std::unique_ptr<sim::MediaServer> handClocked(
        HandClock& clock, const std::vector<ChannelFormat>& channels, sim::MediaOptions options = server->options())
    {
        // The options come by value, so the suite's own are not changed. The default is read from
        // the shared server at each call, which is why these servers find their loops in its
        // cache. Callers declare the clock before the server, so that it is destroyed after it.
        options.liveClockMs = clock.source();
        auto made = std::make_unique<sim::MediaServer>(*timeline, options);
        std::string error;
        if (!made->prepare(channels, &error)) {
            ADD_FAILURE() << error;
            // ADD_FAILURE does not end the test, so callers must check the pointer before they use
            // it.
            return nullptr;
        }
        return made;
    }
    // Reads what the stream has sent by now.
    static std::vector<Packet> waitingPackets(StreamClient& client)
    {
        // Stops as soon as nothing is waiting and does not block for a later packet. Call it after
        // settleLive or a step; otherwise packets still on their way would be counted in the next
        // round.
        std::vector<Packet> out;
        Packet p;
        while (client.waiting() && client.next(p))
            out.push_back(p);
        return out;
    }
    static bool isVideo(const Packet& p)
    {
        return p.header.frameType == sim::kFrameKey || p.header.frameType == sim::kFrameDelta;
    }

    // A recorded span of `channel` followed by a gap, both at least 30 s long.
    static std::pair<sim::Span, sim::Span> spanAndGap(int channel)
    {
        // Looks through the last three days for two neighbouring spans. The gap comes back as a
        // span too, from the end of the first recording to the start of the next. Because both are
        // longer than 30 s, tests can use offsets such as start + 7 or gap start + 10 without
        // running over an edge.
        auto spans = timeline->spans(channel, kNow - 3 * 86400, kNow);
        for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
            if (spans[i].end - spans[i].start > 30 && spans[i + 1].start - spans[i].end > 30)
                return { spans[i], { spans[i].end, spans[i + 1].start } };
        }
        ADD_FAILURE() << "no span with a gap after it";
        return {};
    }

    // Shared by the tests of the suite: what one test changes on this server is seen by those
    // after it unless it is set back.
    static sim::Timeline* timeline;
    static sim::MediaServer* server;
};

sim::Timeline* MediaServerTest::timeline = nullptr;
sim::MediaServer* MediaServerTest::server = nullptr;

// The box's colour covers exactly the square patternBoxAt names, on frames across the bounces.
TEST(TestPatternBox, TheDrawnBoxIsWherePatternBoxAtSays)
{
    constexpr int kW = 320, kH = 240;
    // The two colour planes have half the width and half the height, so a quarter of the samples
    // each.
    std::vector<std::uint8_t> y(kW * kH), u(kW * kH / 4), v(kW * kH / 4);
    const sim::YuvPlanes planes { y.data(), u.data(), v.data(), kW, kW / 2 };
    // Frames whose box lies clear of the stamp row along the top edge.
    for (int frame : { 17, 33, 49, 60 }) {
        sim::drawTestPattern(planes, kW, kH, { 0, frame, 5 });
        // The box's chroma (U 60) stands out from the channel's tint.
        int left = kW, top = kH, right = -1, bottom = -1;
        for (int row = 0; row < kH / 2; ++row)
            for (int col = 0; col < kW / 2; ++col)
                if (u[std::size_t(row) * (kW / 2) + col] == 60) {
                    // One colour sample covers 2 x 2 pixels, so column 10 stands for pixels 20 and
                    // 21. The + 2 on the far sides makes right and bottom the first pixel past the
                    // box, which is what x + side gives.
                    left = std::min(left, col * 2);
                    top = std::min(top, row * 2);
                    right = std::max(right, col * 2 + 2);
                    bottom = std::max(bottom, row * 2 + 2);
                }
        const sim::PatternBox box = sim::patternBoxAt(kW, kH, frame);
        EXPECT_EQ(box.side, 40) << frame;
        EXPECT_EQ(left, box.x) << frame;
        EXPECT_EQ(top, box.y) << frame;
        EXPECT_EQ(right, box.x + box.side) << frame;
        EXPECT_EQ(bottom, box.y + box.side) << frame;
    }
}

TEST_F(MediaServerTest, LoopsOfEveryCodecHaveAKeyFrameEachSecondWithParameterSetsAndDecodeInOrder)
{
    for (int ch = 0; ch < server->channelCount(); ++ch) {
        auto loop = server->loop(ch);
        ASSERT_TRUE(loop);
        // 2 seconds at 25 frames a second.
        ASSERT_EQ(loop->frameCount(), 50);
        for (int f = 0; f < loop->frameCount(); ++f) {
            const auto& frame = loop->video[f];
            EXPECT_EQ(frame.key, f % 25 == 0) << "channel " << ch << " frame " << f;
            switch (loop->format.codec) {
            case VideoCodec::H264:
            case VideoCodec::XarDual: {
                auto types = nalTypes(frame.data, false);
                // Types 7, 8 and 5 are the sequence and picture parameter sets and the key
                // picture. The comparison works both ways: a key frame must hold all three, so
                // that a client can start there, and no other frame may hold the full set.
                EXPECT_EQ(contains(types, 7) && contains(types, 8) && contains(types, 5), frame.key) << f;
                break;
            }
            case VideoCodec::Hevc: {
                auto types = nalTypes(frame.data, true);
                // Both kinds of IDR picture count. Types 32, 33 and 34 below are HEVC's three
                // parameter sets, again required together on key frames and not elsewhere.
                bool idr = contains(types, 19) || contains(types, 20);
                EXPECT_EQ(contains(types, 32) && contains(types, 33) && contains(types, 34) && idr, frame.key)
                    << f;
                break;
            }
            case VideoCodec::Mpeg4: {
                // A video object layer header (00 00 01 2x) opens every key frame.
                bool hasVol = false;
                // The low four bits of the last byte are the layer's number, so 20 to 2F are all
                // accepted.
                for (std::size_t i = 0; i + 3 < frame.data.size(); ++i)
                    hasVol |= frame.data[i] == 0 && frame.data[i + 1] == 0 && frame.data[i + 2] == 1
                        && (frame.data[i + 3] & 0xF0) == 0x20;
                EXPECT_EQ(hasVol, frame.key) << f;
                break;
            }
            }
        }
        expectLoopDecodesInOrder(*loop);
    }
}

TEST_F(MediaServerTest, AudioLoopsAreAdtsAacAndG711Packets)
{
    auto aac = server->loop(0);
    EXPECT_EQ(aac->audioCodec, 5);
    EXPECT_EQ(aac->audioFormat, 3); // 16000 Hz mono
    // 32000 samples make 31.25 frames, and an encoder may add or hold back one at the ends, so 30
    // to 32 pass.
    EXPECT_NEAR(double(aac->audio.size()), 2 * 16000 / 1024.0, 1.5); // 2 s of 1024-sample frames
    for (const auto& p : aac->audio) {
        // The fixed ADTS header is 7 bytes; without them the reads below would run past the
        // packet.
        ASSERT_GE(p.size(), 7u);
        EXPECT_EQ(p[0], 0xFF);
        // The mask leaves out the MPEG version bit and the bit that says there is no checksum,
        // since either value is valid.
        EXPECT_EQ(p[1] & 0xF6, 0xF0); // sync, layer 0
        EXPECT_EQ((p[2] >> 2) & 0xF, 8); // 16000 Hz
        // The 13-bit length is spread over three bytes: 2 bits, 8 bits and 3 bits. For 300 these
        // are 0, 37 and 4, as 37 * 8 + 4 = 300. It counts the header too, so equality means one
        // whole frame to a packet.
        std::size_t length = ((p[3] & 3u) << 11) | (p[4] << 3) | (p[5] >> 5);
        EXPECT_EQ(length, p.size());
    }
    auto mulaw = server->loop(2);
    EXPECT_EQ(mulaw->audioCodec, 3);
    EXPECT_EQ(mulaw->audioFormat, 1); // 8000 Hz mono
    EXPECT_EQ(mulaw->audio.size(), 50u); // 2 s of 40 ms packets
    for (const auto& p : mulaw->audio)
        EXPECT_EQ(p.size(), 320u);
    EXPECT_TRUE(server->loop(1)->audio.empty());
}

TEST_F(MediaServerTest, CachedLoopsComeBackIdenticalAndADamagedCacheIsEncodedAgain)
{
    sim::MediaOptions options = server->options();
    // Write times by file path. Comparing two of these maps notices a rewritten file as well as
    // one that was added or removed.
    auto stamps = [&] {
        std::map<std::string, std::filesystem::file_time_type> out;
        for (auto& entry : std::filesystem::directory_iterator(options.cacheDir))
            out[entry.path().string()] = entry.last_write_time();
        return out;
    };
    const auto before = stamps();
    sim::MediaServer again(*timeline, options);
    ASSERT_TRUE(again.prepare(formats()));
    EXPECT_EQ(stamps(), before) << "loaded, not encoded and written again";
    for (int ch = 0; ch < 4; ++ch) {
        ASSERT_EQ(again.loop(ch)->video.size(), server->loop(ch)->video.size());
        for (std::size_t f = 0; f < server->loop(ch)->video.size(); ++f)
            EXPECT_EQ(again.loop(ch)->video[f].data, server->loop(ch)->video[f].data);
        EXPECT_EQ(again.loop(ch)->audio, server->loop(ch)->audio);
    }

    // Cut every cached file short: the loops are made afresh and still whole.
    std::string dir = testDir("loops-damaged");
    // Leftovers of an earlier run would spoil the count of files below, which must be exactly one
    // for the one format.
    std::filesystem::remove_all(dir);
    options.cacheDir = dir;
    {
        // In a block of its own, so that this server is gone before its file is cut.
        sim::MediaServer first(*timeline, options);
        ASSERT_TRUE(first.prepare({ formats()[2] }));
    }
    int damaged = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir)) {
        // Half a file still begins like a good one, so only a check of the whole can tell that it
        // is damaged.
        std::filesystem::resize_file(entry.path(), std::filesystem::file_size(entry.path()) / 2);
        ++damaged;
    }
    ASSERT_EQ(damaged, 1);
    sim::MediaServer second(*timeline, options);
    ASSERT_TRUE(second.prepare({ formats()[2] }));
    EXPECT_EQ(second.loop(0)->frameCount(), 50);
    expectLoopDecodesInOrder(*second.loop(0));
}

TEST_F(MediaServerTest, LiveStreamStartsWithStatusAndKeyFrameThenKeepsToItsClock)
{
    // Half a second into a second: the stream opens with that second's key frame and the frames
    // since, then sends each frame when the clock reaches it, never before.
    HandClock clock(kNow * 1000 + 520);
    auto live = handClocked(clock, { formats()[0] });
    ASSERT_TRUE(live);
    sim::LiveMarks marks;
    marks.preset = 0x83;
    marks.rotation = 1;
    // Set before the client connects, so that the very first video packet already carries them.
    live->setMarks(0, marks);
    StreamClient client(*live, { 17, 0, 0, 0 });
    Packet p;
    ASSERT_TRUE(client.next(p));
    EXPECT_EQ(p.header.frameType, sim::kFrameStatus);
    // This bit says there is a picture; the test of video loss expects it to be clear.
    EXPECT_EQ(p.header.flags2 & 2, 2);
    EXPECT_EQ(p.timeMs(), clock.now());

    ASSERT_TRUE(client.nextVideo(p));
    EXPECT_EQ(p.header.frameType, sim::kFrameKey);
    EXPECT_EQ(p.timeMs(), kNow * 1000);
    EXPECT_EQ(p.header.codec, 2);
    EXPECT_EQ(p.header.format, 8);
    EXPECT_EQ(p.header.marker, 255);
    EXPECT_EQ(p.header.preset, 0x83);
    EXPECT_EQ(p.header.rotation, 1);

    // Video 40 ms apart and never ahead of the clock; audio at most 40 ms ahead of it.
    std::int64_t lastMs = p.timeMs(), lastAudioMs = -1;
    int video = 1, audio = 0, keys = 1;
    auto take = [&](const Packet& q) {
        if (q.header.frameType == sim::kFrameAudio) {
            EXPECT_EQ(q.header.codec, 5);
            EXPECT_LE(q.timeMs(), clock.now() + 40);
            EXPECT_GT(q.timeMs(), lastAudioMs);
            lastAudioMs = q.timeMs();
            ++audio;
            return;
        }
        // An assertion in a lambda leaves only the lambda, so the rest of a failed packet is
        // skipped and the test goes on.
        ASSERT_TRUE(isVideo(q));
        EXPECT_EQ(q.timeMs() - lastMs, 40);
        // The two sides must agree: a key frame at each whole second and at no other time.
        EXPECT_EQ(q.header.frameType == sim::kFrameKey, q.header.milliseconds == 0);
        EXPECT_LE(q.timeMs(), clock.now()) << "a frame ahead of the clock";
        lastMs = q.timeMs();
        keys += q.header.frameType == sim::kFrameKey;
        ++video;
    };
    // Waits for the stream to send what is due at the present clock; without it the count of 14
    // would depend on the server's threads.
    ASSERT_TRUE(live->settleLive());
    for (const Packet& q : waitingPackets(client))
        take(q);
    EXPECT_EQ(video, 14) << "the frames from the key frame up to the clock, at once";
    // Two seconds of the clock in steps of one frame: one frame each.
    for (int step = 0; step < 50; ++step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(simtest::step(*live, clock, 40));
        const int before = video;
        for (const Packet& q : waitingPackets(client))
            take(q);
        EXPECT_EQ(video - before, 1);
    }
    // The clock ends at 2520 ms into the run, having passed the key frames at 0, 1000 and 2000.
    EXPECT_EQ(keys, 3);
    // A lower bound only, rounded down to 31: the packets' 64 ms do not line up with the clock's
    // 40 ms steps.
    EXPECT_GE(audio, 2000 / 64); // 64 ms packets
    live->setMarks(0, {});
}

TEST_F(MediaServerTest, LiveKeyFramesOnlyAndPictureSizeWithResolutionCodeZero)
{
    // The third byte of a live request is the channel, here the one with resolution code 0, whose
    // size travels with the packet.
    StreamClient client(*server, { 17, 3, 3, 1 });
    Packet p;
    int keys = 0;
    std::int64_t last = 0;
    while (keys < 3 && client.next(p)) {
        if (p.header.frameType == sim::kFrameAudio || p.header.frameType == sim::kFrameStatus)
            continue;
        ASSERT_EQ(p.header.frameType, sim::kFrameKey);
        EXPECT_EQ(p.header.format, 0);
        EXPECT_EQ(p.width, 320);
        EXPECT_EQ(p.height, 176);
        // Zero until the first key frame is read, so spacing is checked from the second one on.
        if (last) {
            EXPECT_EQ(p.timeMs() - last, 1000);
        }
        last = p.timeMs();
        ++keys;
    }
    EXPECT_EQ(keys, 3);
}

TEST_F(MediaServerTest, LiveFormatChangeTakesEffectAtAKeyFrame)
{
    // The stream is opened before the change, since it is the switch inside a running stream that
    // is tested.
    StreamClient client(*server, { 17, 0, 2, 0 });
    Packet p;
    ASSERT_TRUE(client.nextVideo(p));
    ASSERT_EQ(p.header.codec, 1);
    ChannelFormat changed { VideoCodec::H264, 0, 240, 136, AudioCodec::Mulaw };
    ASSERT_TRUE(server->changeFormat(2, changed));
    bool sawChange = false;
    // 80 frames are 3.2 seconds, enough to pass several key frames; the limit ends the test if the
    // change never comes.
    for (int i = 0; i < 80 && !sawChange && client.nextVideo(p); ++i) {
        if (p.header.codec == 2) {
            sawChange = true;
            EXPECT_EQ(p.header.frameType, sim::kFrameKey);
            EXPECT_EQ(p.header.format, 0);
            EXPECT_EQ(p.width, 240);
            EXPECT_EQ(p.height, 136);
        } else {
            EXPECT_EQ(p.header.codec, 1);
        }
    }
    EXPECT_TRUE(sawChange);
    // Put back because later tests use the shared server and expect MPEG-4 on channel 2.
    ASSERT_TRUE(server->changeFormat(2, formats()[2]));
}

TEST_F(MediaServerTest, LiveStallsThenResumesAtAKeyFrame)
{
    HandClock clock(kNow * 1000 + 200);
    auto live = handClocked(clock, { formats()[1] });
    ASSERT_TRUE(live);
    StreamClient client(*live, { 17, 0, 0, 0 });
    Packet p;
    ASSERT_TRUE(client.nextVideo(p));
    ASSERT_TRUE(live->settleLive());
    // Follows the newest picture sent. At 200 ms, a multiple of 40, it must equal the clock, which
    // shows that nothing is left over from before the stall.
    std::int64_t last = p.timeMs();
    for (const Packet& q : waitingPackets(client))
        last = isVideo(q) ? q.timeMs() : last;
    ASSERT_EQ(last, clock.now());
    live->stall(0, 700);
    const std::int64_t stallEnd = clock.now() + 700;
    // Nothing while the clock is inside the stall; then the stream waits for its next key frame.
    std::int64_t resumedAt = -1;
    bool resumedWithKey = false;
    for (int step = 0; step < 60; ++step) {
        ASSERT_TRUE(simtest::step(*live, clock, 40));
        for (const Packet& q : waitingPackets(client)) {
            if (!isVideo(q))
                continue;
            EXPECT_GE(q.timeMs(), stallEnd) << "a frame inside the stall";
            // Only the first video frame after the stall is noted; the check above still covers
            // each of them.
            if (resumedAt < 0) {
                resumedAt = q.timeMs();
                resumedWithKey = q.header.frameType == sim::kFrameKey;
            }
        }
    }
    // Rounds up to a whole second. The stall ends at 200 + 700 = 900 ms, so the first key frame is
    // the one at 1000 ms; an end exactly on a second would stay as it is.
    EXPECT_EQ(resumedAt, (stallEnd + 999) / 1000 * 1000) << "the first key frame after the stall";
    EXPECT_TRUE(resumedWithKey);
}

TEST_F(MediaServerTest, LiveVideoLossSendsNoVideoStatusAndAudioStopSendsOneStopPacket)
{
    HandClock clock(kNow * 1000 + 200);
    auto live = handClocked(clock, { formats()[0] });
    ASSERT_TRUE(live);
    StreamClient client(*live, { 17, 0, 0, 0 });
    Packet p;
    ASSERT_TRUE(client.nextVideo(p));
    ASSERT_TRUE(live->settleLive());
    // Throws away what was sent before the switches, so that each packet read below was sent after
    // them.
    waitingPackets(client);
    live->setAudioStopped(0, true);
    live->setVideoLost(0, true);
    // From the next step on: one stop packet, "no video" statuses, and neither video nor audio.
    int stops = 0, lost = 0;
    // 1.6 seconds of the clock take it past the key frame at 1000 ms, so video that merely waited
    // for a key frame would be noticed.
    for (int step = 0; step < 40; ++step) {
        ASSERT_TRUE(simtest::step(*live, clock, 40));
        for (const Packet& q : waitingPackets(client)) {
            // The stop is itself an audio packet, told from sound by this flag and by having no
            // payload. It has to be tested first, or it would count as sound after the loss.
            if (q.header.frameType == sim::kFrameAudio && (q.header.flags2 & 1)) {
                EXPECT_EQ(q.header.length, 0u);
                ++stops;
            } else if (q.header.frameType == sim::kFrameStatus) {
                EXPECT_EQ(q.header.flags2 & 2, 0);
                ++lost;
            } else {
                ADD_FAILURE() << "video or audio after the loss, type " << int(q.header.frameType) << " at step " << step;
            }
        }
    }
    EXPECT_EQ(stops, 1) << "one stop packet only";
    EXPECT_GE(lost, 1);
    // With both switches back, the picture must return at a key frame, as the decoder has lost the
    // frames in between.
    live->setVideoLost(0, false);
    live->setAudioStopped(0, false);
    ASSERT_TRUE(nextVideoOnClock(client, *live, clock, p));
    EXPECT_EQ(p.header.frameType, sim::kFrameKey);
}

TEST_F(MediaServerTest, LiveReaderThatFallsBehindLosesFramesAndResumesAtAKeyFrame)
{
    HandClock clock(kNow * 1000 + 200);
    auto live = handClocked(clock, { formats()[0] });
    ASSERT_TRUE(live);
    // The last argument makes the client's socket small, so that it fills within the 1.5 seconds.
    StreamClient client(*live, { 17, 0, 0, 0 }, {}, 4096);
    Packet p;
    ASSERT_TRUE(client.nextVideo(p));
    // The reader takes nothing while 1.5 s of the clock go by: the small socket fills up.
    for (int step = 0; step < 38; ++step)
        ASSERT_TRUE(simtest::step(*live, clock, 40));
    // The time of the first video packet, a key frame. The frames that still fitted in the socket
    // come first, 40 ms apart, and only then the jump.
    std::int64_t last = p.timeMs();
    bool skipped = false;
    for (int frames = 0; frames < 100 && !skipped; ++frames) {
        ASSERT_TRUE(nextVideoOnClock(client, *live, clock, p));
        if (p.timeMs() - last > 40) {
            skipped = true;
            EXPECT_EQ(p.header.frameType, sim::kFrameKey) << "after a skip the stream goes on at a key frame";
        }
        last = p.timeMs();
    }
    EXPECT_TRUE(skipped);
    // Within a second of the clock: a reader still 1.5 s behind would not have caught up.
    EXPECT_LE(clock.now() - last, 1000) << "caught up with the clock";
}

TEST_F(MediaServerTest, LiveDropsEndTheStreamCleanlyMidPacketOrWithAnOversizedLength)
{
    for (sim::DropKind kind :
        { sim::DropKind::Clean, sim::DropKind::MidPacket, sim::DropKind::OversizedLength }) {
        // A new client for each kind, since a drop ends the stream it was made for.
        StreamClient client(*server, { 17, 0, 1, 0 });
        Packet p;
        ASSERT_TRUE(client.nextVideo(p));
        server->drop(1, kind);
        // Read raw: the last header seen tells how the stream ended.
        std::uint8_t head[sim::kPacketHeaderBytes];
        sim::PacketHeader last;
        bool cutInside = false;
        while (client.readBytes(head, sizeof head, 2000)) {
            last = sim::readHeader(head);
            // Packets here are far below 64 MiB, so a larger length is the deliberately wrong one.
            // It must end the loop before a buffer of that size is made.
            if (last.length > (64u << 20))
                break;
            // The picture size, where there is one, comes as 4 bytes after the header and is not
            // counted in the length.
            std::vector<std::uint8_t> rest((last.hasPictureSize() ? 4 : 0) + last.length);
            if (!client.readBytes(rest.data(), rest.size(), 2000)) {
                // The header came whole but its data did not. A stream that ends between packets
                // fails at the header read instead and leaves this false, which is how a clean end
                // is told apart.
                cutInside = true;
                break;
            }
        }
        switch (kind) {
        case sim::DropKind::Clean:
            EXPECT_FALSE(cutInside);
            EXPECT_LE(last.length, 64u << 20);
            break;
        case sim::DropKind::MidPacket:
            EXPECT_TRUE(cutInside);
            break;
        case sim::DropKind::OversizedLength:
            EXPECT_EQ(last.length, 0xFFFFFFF0u);
            break;
        }
    }
}

TEST_F(MediaServerTest, PlaybackStartsAtTheKeyFrameAtOrBeforeTheAskedTime)
{
    auto [span, gap] = spanAndGap(0);
    // A whole second inside the span, where a key frame lies, so the stream must start at exactly
    // this time.
    const std::int64_t asked = span.start + 7;
    StreamClient client(*server, { 49, 0, 0, 0 }, playbackBody(asked, asked + 3, 0, 0, 500));
    Packet p;
    ASSERT_TRUE(client.next(p));
    // Sound may come before the first picture.
    while (p.header.frameType == sim::kFrameAudio)
        ASSERT_TRUE(client.next(p));
    EXPECT_EQ(p.header.frameType, sim::kFrameKey);
    EXPECT_EQ(p.header.time, asked);
    EXPECT_EQ(p.header.milliseconds, 0);
    // Every video frame of the four seconds asked for, in order, then the end marker.
    int frames = 1;
    std::int64_t last = p.timeMs();
    // Ends at a packet of time 0 or when nothing more comes. The checks after the loop tell the
    // two apart.
    while (client.next(p) && p.header.time != 0) {
        if (p.header.frameType == sim::kFrameAudio)
            continue;
        EXPECT_EQ(p.timeMs() - last, 40);
        last = p.timeMs();
        ++frames;
    }
    // The end second is included: asked to asked + 3 is four seconds of 25 frames.
    EXPECT_EQ(frames, 4 * 25);
    EXPECT_EQ(p.header.time, 0);
    EXPECT_EQ(p.header.length, 0u);
}

TEST_F(MediaServerTest, PlaybackInsideAGapSendsATimeZeroPacketThenTheNextSpan)
{
    auto [span, gap] = spanAndGap(1);
    // Starts 10 seconds into the gap and asks for 60 seconds past its end, so the answer must
    // first tell of the gap and then go on with the next recording.
    StreamClient client(*server, { 49, 0, 1, 0 }, playbackBody(gap.start + 10, gap.end + 60, 1));
    Packet p;
    ASSERT_TRUE(client.next(p));
    EXPECT_EQ(p.header.time, 0);
    EXPECT_EQ(p.header.length, 0u);
    ASSERT_TRUE(client.nextVideo(p));
    EXPECT_EQ(p.header.frameType, sim::kFrameKey);
    EXPECT_EQ(p.header.time, gap.end);
    // The codec and size code of channel 1, which shows that the right channel was served.
    EXPECT_EQ(p.header.codec, 3);
    EXPECT_EQ(p.header.format, 34);
}

TEST_F(MediaServerTest, PlaybackBlockSaysWhetherTheOldestRecordingIsStillThere)
{
    auto [span, gap] = spanAndGap(0);
    struct Case {
        std::int64_t start;
        std::uint32_t first;
    };
    // The first case starts inside a recording, the second an hour before the oldest one, where
    // the block's first number must be 0.
    for (Case c : { Case { span.start, 1 }, Case { timeline->firstRecorded() - 3600, 0 } }) {
        // The last argument of the body asks for the 56-byte block; requests without it get
        // packets at once. The block has to be read first, or its bytes would be taken for a
        // packet header.
        StreamClient client(*server, { 49, 0, 0, 0 }, playbackBody(c.start, c.start + 1, 0, 1));
        std::uint8_t block[56];
        ASSERT_TRUE(client.readBytes(block, sizeof block));
        EXPECT_EQ(sim::wire::u32At(block, 0), c.first);
        Packet p;
        ASSERT_TRUE(client.next(p)); // packets follow the block
    }
}

TEST_F(MediaServerTest, SingleFrameAndPreviewFramesAnswerFromTheSameTimeline)
{
    auto [span, gap] = spanAndGap(2);
    server->setRecordedRotation(2, 1); // this channel's recorded frames are turned by 90 degrees
    // Sixteen bytes: the time in the first 8, the channel in the next 4, and zeros.
    auto frameBody = [](std::int64_t t, int ch) {
        std::vector<std::uint8_t> b(16, 0);
        sim::putI64(b.data(), t);
        sim::putU32(b.data() + 8, std::uint32_t(ch));
        return b;
    };
    {
        StreamClient client(*server, { 48, 0, 2, 0 }, frameBody(span.start + 3, 2));
        // A 16-byte reply comes before the frame and must be read off first.
        std::uint8_t reply[16];
        ASSERT_TRUE(client.readBytes(reply, sizeof reply));
        EXPECT_NE(reply[12], 2);
        Packet p;
        ASSERT_TRUE(client.next(p));
        EXPECT_EQ(p.header.frameType, sim::kFrameKey);
        EXPECT_EQ(p.header.time, span.start + 3);
        EXPECT_EQ(p.header.rotation, 1);
        EXPECT_EQ(p.header.marker, 255);
    }
    {
        // Inside a gap the answer is the next recorded key frame, after the asked time.
        StreamClient client(*server, { 48, 0, 2, 0 }, frameBody(gap.start + 1, 2));
        std::uint8_t reply[16];
        ASSERT_TRUE(client.readBytes(reply, sizeof reply));
        Packet p;
        ASSERT_TRUE(client.next(p));
        EXPECT_EQ(p.header.time, gap.end);
    }
    std::vector<std::uint8_t> body(16, 0);
    sim::putI64(body.data(), span.start);
    sim::putU32(body.data() + 8, 2);
    // The last offset is 2 seconds into the gap. Unlike a single frame request, which moves on to
    // the next recording, a preview answers such an offset with a packet of time 0.
    const std::vector<std::int32_t> offsets { 0, 5, std::int32_t(gap.start - span.start + 2) };
    sim::putU32(body.data() + 12, std::uint32_t(offsets.size()));
    for (std::int32_t o : offsets) {
        body.resize(body.size() + 4);
        // The address is taken after the resize, which may have moved the vector's storage.
        sim::putU32(body.data() + body.size() - 4, std::uint32_t(o));
    }
    StreamClient client(*server, { 50, 0, 0, 0 }, body);
    Packet p;
    ASSERT_TRUE(client.next(p));
    EXPECT_EQ(p.header.time, span.start);
    EXPECT_EQ(p.header.frameType, sim::kFrameKey);
    EXPECT_EQ(p.header.rotation, 1);
    ASSERT_TRUE(client.next(p));
    EXPECT_EQ(p.header.time, span.start + 5);
    ASSERT_TRUE(client.next(p));
    EXPECT_EQ(p.header.time, 0);
    // Three offsets, three answers, and then nothing for half a second.
    EXPECT_FALSE(client.next(p, 500));
}

TEST_F(MediaServerTest, RequestsForChannelsThatDoNotExistGetNothing)
{
    // Channel 9 on a server of four. Silence for 500 ms is the expected answer to all three
    // requests here.
    StreamClient live(*server, { 17, 0, 9, 0 });
    Packet p;
    EXPECT_FALSE(live.next(p, 500));
    StreamClient playback(*server, { 49, 0, 0, 0 }, playbackBody(kNow - 100, kNow, 9));
    EXPECT_FALSE(playback.next(p, 500));
    std::vector<std::uint8_t> preview(16, 0);
    // The count claims over two thousand million offsets while none follow, so the request has to
    // be refused by its count alone.
    sim::putU32(preview.data() + 12, 0x7FFFFFFF); // more offsets than anyone sends
    StreamClient tooMany(*server, { 50, 0, 0, 0 }, preview);
    EXPECT_FALSE(tooMany.next(p, 500));
}

TEST_F(MediaServerTest, DumpsOfLiveRequestsReadBackPacketForPacket)
{
    // One dump per channel, recorded side by side; tests/fixtures/video holds copies of these.
    const int channels = server->channelCount();
    // Sized before the threads start: each thread writes only the elements of its own channel, and
    // nothing is moved meanwhile.
    std::vector<std::string> paths(channels), errors(channels);
    // char and not bool, because vector<bool> packs its elements into shared bytes and threads
    // writing neighbouring ones would race.
    std::vector<char> recorded(channels, 0);
    std::vector<std::thread> threads;
    for (int ch = 0; ch < channels; ++ch) {
        paths[ch] = testDir("dumps") + "/live-ch" + std::to_string(ch) + ".v";
        // The channel is captured by value since the loop goes on changing it. The rest may be
        // taken by reference because the threads are joined before any of it goes away.
        threads.emplace_back([&, ch] {
            recorded[ch] = sim::recordStream(
                *server, { 17, 0, std::uint8_t(ch), 0 }, {}, 20, 60000, paths[ch], &errors[ch]);
        });
    }
    for (auto& t : threads)
        t.join();
    // Checked only after all joins: an assertion that left the test with a thread still joinable
    // would end the whole program.
    for (int ch = 0; ch < channels; ++ch) {
        ASSERT_TRUE(recorded[ch]) << errors[ch];
        sim::VDumpReader reader;
        ASSERT_TRUE(reader.open(paths[ch]));
        sim::DumpPacket p;
        int packets = 0, keys = 0;
        sim::VDumpReader::Result r;
        while ((r = reader.next(p)) == sim::VDumpReader::Result::Packet) {
            ++packets;
            if (p.header.frameType == sim::kFrameKey) {
                ++keys;
                EXPECT_EQ(p.header.codec, std::uint8_t(formats()[ch].codec));
            }
            EXPECT_EQ(p.payload.size(), p.header.length);
        }
        // The end must be a proper one; a reader that merely stopped at damage would return
        // something else.
        EXPECT_EQ(r, sim::VDumpReader::Result::End);
        EXPECT_EQ(packets, 20);
        EXPECT_GE(keys, 1);
    }

    // A dump cut inside a packet is damaged.
    std::string cut = testDir("dumps") + "/cut.v";
    std::filesystem::copy_file(paths[0], cut, std::filesystem::copy_options::overwrite_existing);
    // Three bytes less cut into the last packet only, so those before it still read well and the
    // result must then be Damaged, not End.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 3);
    sim::VDumpReader reader;
    ASSERT_TRUE(reader.open(cut));
    sim::DumpPacket p;
    sim::VDumpReader::Result r;
    while ((r = reader.next(p)) == sim::VDumpReader::Result::Packet) { }
    EXPECT_EQ(r, sim::VDumpReader::Result::Damaged);
}

} // namespace

TEST_F(MediaServerTest, ControlCommandsReachTheKnobsAndRefuseWhatTheyCannotRead)
{
    // Channels are counted from 1 in commands, so 0 and 5 are refused on a server of four.
    // Arguments that cannot be read bring back the command's usage line, and a line that belongs
    // to no media command brings back an empty reply.
    struct Case {
        const char* line;
        const char* reply;
    } cases[] = {
        { "stall 1 100", "ok" }, { "stall 5 100", "bad channel" }, { "stall 0 100", "bad channel" },
        { "stall 1 -4", "stall CH MS" }, { "drop 2 sideways", "drop CH clean|mid|oversized" },
        { "video-lost 2 on", "ok" }, { "video-lost 2 off", "ok" },
        { "audio-stopped 1 maybe", "audio-stopped CH on|off" }, { "marks 1 131 1 0 3", "ok" },
        { "marks 1 131 1 0 300", "marks CH PRESET ROTATION FLAGS TILESTATE" },
        { "format 1 vp9:320x240", "format CH CODEC:WxH[:AUDIO]" },
        { "status all 1", "" }, // not a media command
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim::runMediaCommand(*server, c.line), c.reply) << c.line;
    // Undoes the marks that the table set on channel 0 of the shared server.
    server->setMarks(0, {});
    EXPECT_EQ(sim::LiveMarks {}.tileState, 1); // live packets say "video" unless told otherwise
}

TEST(SimFormats, ChannelFormatsFromTheCommandLine)
{
    std::vector<ChannelFormat> formats;
    ASSERT_TRUE(sim::applyFormatSpec("all:h264:1920x1080", 16, formats));
    ASSERT_EQ(formats.size(), 16u);
    EXPECT_EQ(formats[15].codec, VideoCodec::H264);
    EXPECT_EQ(formats[15].resolutionCode, 18); // a known size travels as its code
    EXPECT_EQ(formats[15].audio, AudioCodec::None);
    // Replaces one entry and leaves the others, which the check of entry 1 below confirms. Channel
    // 3 on the command line is index 2 here.
    ASSERT_TRUE(sim::applyFormatSpec("3:mpeg4:1000x562:aac", 16, formats));
    EXPECT_EQ(formats[2].codec, VideoCodec::Mpeg4);
    EXPECT_EQ(formats[2].resolutionCode, 0); // others with their picture size
    EXPECT_EQ(formats[2].width, 1000);
    EXPECT_EQ(formats[2].audio, AudioCodec::Aac);
    EXPECT_EQ(formats[1].resolutionCode, 18);
    EXPECT_EQ(sim::wireCodecByte(formats[2]), 1);
    // "unknown": H.264 data under a codec byte no client decoder knows.
    ASSERT_TRUE(sim::applyFormatSpec("4:unknown:640x360", 16, formats));
    EXPECT_EQ(formats[3].codec, VideoCodec::H264);
    EXPECT_EQ(sim::wireCodecByte(formats[3]), sim::kUnknownCodecByte);
    // Refused in turn: a channel above 16, channel 0, no height, an odd width, two codec names
    // that are not known, no channel, and a width that is too large.
    for (const char* bad : { "17:h264:640x360", "0:h264:640x360", "all:h264:640", "all:h264:641x360",
             "all:h264:640x360:opus", "all:vp8:640x360", "h264:640x360", "all:h264:99999x360" })
        EXPECT_FALSE(sim::applyFormatSpec(bad, 16, formats)) << bad;
}

TEST_F(MediaServerTest, CameraLikePacingSendsFramesLateAndInBursts)
{
    sim::MediaOptions options;
    options.loopSeconds = 2;
    options.cacheDir = testDir("loops");
    options.liveJitterMs = 20;
    options.liveBurstFrames = 3;
    // The schedule: frames leave three at a time, at the due time of a group's last frame plus
    // up to the jitter, the same lateness for every frame of a group, not the same for all groups.
    const sim::LivePacing pacing { 20, 3 };
    std::set<std::int64_t> latenesses;
    // 300 frame numbers make about a hundred groups, enough for many different latenesses to turn
    // up.
    for (std::int64_t slot = 44'000'000'000; slot < 44'000'000'300; ++slot) {
        // The division rounds down to the group's first frame. Frame 7 belongs to 6, 7 and 8, so
        // its group is due at 8 * 40 = 320 ms and is sent between 320 and 340 ms.
        const std::int64_t lastOfGroup = (slot / 3 * 3 + 2) * 40;
        const std::int64_t at = sim::LiveStreams::sendTimeMs(slot, 25, pacing);
        EXPECT_GE(at, lastOfGroup) << slot;
        EXPECT_LE(at, lastOfGroup + 20) << slot;
        // Asking for the group's first frame must give the same time, or the group would not leave
        // as one.
        EXPECT_EQ(at, sim::LiveStreams::sendTimeMs(slot / 3 * 3, 25, pacing)) << "one burst: " << slot;
        latenesses.insert(at - lastOfGroup);
    }
    EXPECT_GE(latenesses.size(), 10u);

    // On the wire, with the clock moved in 5 ms steps: each group of frames leaves at the first
    // step that reaches its send time, all three at once, never before.
    HandClock clock(kNow * 1000 + 200);
    auto camera = handClocked(clock, { formats()[2] }, options);
    ASSERT_TRUE(camera);
    StreamClient client(*camera, { 17, 0, 0, 0 });
    Packet p;
    ASSERT_TRUE(client.next(p));
    ASSERT_TRUE(camera->settleLive());
    // Drops the frames sent to catch up from the key frame, which did not follow the schedule.
    waitingPackets(client);
    int frames = 0;
    for (int step = 0; step < 400 && frames < 30; ++step) {
        ASSERT_TRUE(simtest::step(*camera, clock, 5));
        std::set<std::int64_t> groups;
        int arrived = 0;
        for (const Packet& q : waitingPackets(client)) {
            if (!isVideo(q))
                continue;
            // The packet carries the time of its picture, not of its sending, so the frame number
            // and the planned send time can both be worked out from it.
            const std::int64_t slot = q.timeMs() / 40;
            const std::int64_t at = sim::LiveStreams::sendTimeMs(slot, 25, pacing);
            EXPECT_LE(at, clock.now()) << "sent before its time, slot " << slot;
            // With the check above, the send time must lie within the last 5 ms step.
            EXPECT_GT(at, clock.now() - 5) << "held back past its time, slot " << slot;
            groups.insert(slot / 3);
            ++arrived;
        }
        if (arrived > 0) {
            // Groups are due 120 ms apart and at most 20 ms late, so at least 100 ms lie between
            // two of them and one step cannot hold both.
            EXPECT_EQ(arrived, 3) << "step " << step;
            EXPECT_EQ(groups.size(), 1u) << "step " << step;
        }
        frames += arrived;
    }
    EXPECT_GE(frames, 30);
}

TEST_F(MediaServerTest, CameraLikeLiveFormatChangeStartsAtTheNewFormatsNextKeyFrame)
{
    // Key frames every 37 frames against the new format's 25 meet only at the 100-frame loop's
    // start; the change waits for the old loop's next key frame and then the new one's.
    sim::MediaOptions options;
    options.loopSeconds = 4;
    options.cacheDir = testDir("loops");
    options.liveKeyFrames = 37;
    HandClock clock(kNow * 1000 + 200);
    auto camera = handClocked(clock, { formats()[0], formats()[2] }, options);
    ASSERT_TRUE(camera);
    StreamClient client(*camera, { 17, 0, 0, 0 });
    Packet p;
    // Reads up to a key frame of the old format, so that the codec and the frame count below start
    // from a known place.
    do
        ASSERT_TRUE(nextVideoOnClock(client, *camera, clock, p));
    while (p.header.frameType != sim::kFrameKey);
    const auto h264 = p.header.codec;
    // Making the new loop takes a while: the stream is read on meanwhile (its clock goes on only
    // as fast as this reader takes the frames, so none is skipped), and the frame times show
    // where the change came.
    auto change = std::async(std::launch::async, [&] { return camera->changeFormat(0, formats()[2]); });
    std::int64_t lastOld = p.timeMs() / 40;
    int framesAfterMade = 0;
    for (;;) {
        // Asked before the next frame is read, so that only frames read after the loop was
        // finished count towards the limit of 200.
        const bool made = change.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
        ASSERT_TRUE(nextVideoOnClock(client, *camera, clock, p));
        if (made) {
            ASSERT_LT(++framesAfterMade, 200) << "the format never changed";
        }
        if (p.header.codec != h264)
            break;
        ASSERT_EQ(p.timeMs() / 40, lastOld + 1) << "old frames in a row";
        lastOld = p.timeMs() / 40;
    }
    ASSERT_TRUE(change.get());
    EXPECT_EQ(p.header.frameType, sim::kFrameKey);
    // The old stream ends just before one of its key frames (at 0, 37 and 74 of the 100-frame
    // loop); the new one starts at its own first key frame (one a second) from there.
    const std::int64_t oldKey = lastOld + 1, newKey = p.timeMs() / 40;
    EXPECT_EQ(oldKey % 100 % 37, 0) << "old stream ended before frame " << oldKey % 100;
    EXPECT_GE(newKey, oldKey);
    // The frames from the old key frame to the next multiple of 25. From 37 it is 25 - 12 = 13, so
    // the new stream starts at 50; from 74 it is 1, at 75. The outer remainder turns 25 into 0
    // when the old one ends at 0.
    EXPECT_EQ(newKey - oldKey, (25 - oldKey % 25) % 25) << "from " << oldKey % 100 << " to " << newKey % 100;
}

TEST_F(MediaServerTest, CameraLikeLiveH264HasBFramesAndKeyFramesOffTheSecond)
{
    sim::MediaOptions options;
    options.loopSeconds = 4;
    options.cacheDir = testDir("loops");
    options.liveKeyFrames = 37;
    options.liveBFrames = 2;
    HandClock clock(kNow * 1000 + 200);
    auto camera = handClocked(clock, { formats()[0], formats()[1] }, options);
    ASSERT_TRUE(camera);
    // Recorded streams keep a key frame at every second; only the live loop of H.264 differs.
    EXPECT_EQ(camera->loop(0)->keyInterval, 0);
    for (int f = 0; f < camera->loop(0)->frameCount(); ++f)
        EXPECT_EQ(camera->loop(0)->video[std::size_t(f)].shows, f);

    StreamClient client(*camera, { 17, 0, 0, 0 });
    Packet p;
    int keys = 0, offSecondKeys = 0, backwards = 0;
    std::int64_t lastMs = -1, lastKeyMs = -1;
    // Picture times seen so far, kept sorted, although the packets do not come in that order.
    std::set<std::int64_t> times;
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(nextVideoOnClock(client, *camera, clock, p));
        if (p.header.frameType == sim::kFrameKey) {
            ++keys;
            offSecondKeys += p.header.milliseconds != 0;
            // 37 frames apart, except where the 100-frame loop starts over with a key frame.
            if (lastKeyMs >= 0) {
                const std::int64_t gap = p.timeMs() - lastKeyMs;
                // The loop has key frames at 0, 37 and 74, so the last one is followed after 100 -
                // 74 = 26 frames.
                EXPECT_TRUE(gap == 37 * 40 || gap == 26 * 40) << gap;
            }
            lastKeyMs = p.timeMs();
        }
        // With two B-frames the pictures go out as 0, 3, 1, 2, 6, 4, 5, so the time falls once in
        // three packets, about 40 times in 120. Half of that is asked for, as an encoder may use
        // fewer.
        backwards += lastMs >= 0 && p.timeMs() < lastMs;
        EXPECT_TRUE(times.insert(p.timeMs()).second) << "each picture once";
        lastMs = p.timeMs();
    }
    EXPECT_GE(keys, 3);
    EXPECT_GE(offSecondKeys, 1);
    EXPECT_GE(backwards, 20) << "B-frames come after the later picture they refer to";
    // Sent in decoding order, the pictures still cover every frame time without a hole (the
    // last ones read may still wait for the B-frames before them).
    const std::vector<std::int64_t> sorted(times.begin(), times.end());
    // Leaves out the last two distances, where a picture may have been read before the B-frames
    // that belong in front of it.
    for (std::size_t k = 1; k + 2 < sorted.size(); ++k)
        EXPECT_EQ(sorted[k] - sorted[k - 1], 40) << k;
}

// Recordings that change format at set seconds: every recorded request sees the loop of the
// second it serves, a playback stream switches at the exact second with a key frame, and the
// change can be set from the command line or a control command.
TEST_F(MediaServerTest, RecordedChangesHoldForEveryRequest)
{
    sim::MediaOptions options;
    options.loopSeconds = 1;
    options.cacheDir = testDir("loops");
    // A server of its own, so that the changes do not reach the other tests. It shares the
    // timeline, and so has the same spans.
    sim::MediaServer own(*timeline, options);
    ASSERT_TRUE(own.prepare({ { VideoCodec::H264, 34, 0, 0, AudioCodec::None } }));
    auto [span, gap] = spanAndGap(0);
    const std::int64_t t0 = span.start;
    // Given out of order on purpose: the later change first. Each must hold from its own second,
    // whichever was set before.
    ASSERT_TRUE(own.setRecordedChange(0, t0 + 4, { VideoCodec::H264, 20, 0, 0, AudioCodec::Mulaw }));
    ASSERT_TRUE(own.setRecordedChange(0, t0 + 2, { VideoCodec::Hevc, 8, 0, 0, AudioCodec::Aac }));
    // This server has a single channel, so index 1 is refused.
    EXPECT_FALSE(own.setRecordedChange(1, t0, { VideoCodec::H264, 34, 0, 0, AudioCodec::None }));

    struct Second {
        std::uint8_t codec, format, audio; // audio 0: none
    };
    // One entry for each second from t0: the first format for two seconds, then HEVC with AAC,
    // then the smaller H.264 with mu-law.
    const Second expected[] = { { 2, 34, 0 }, { 2, 34, 0 }, { 3, 8, 5 }, { 3, 8, 5 }, { 2, 20, 3 }, { 2, 20, 3 } };
    // Starting at 0 crosses both changes. Starting at 3 begins between them, so the first packet
    // must already come from the changed loop.
    for (int from : { 0, 3 }) {
        SCOPED_TRACE(from);
        StreamClient client(own, { 49, 0, 0, 0 }, playbackBody(t0 + from, t0 + 5, 0));
        std::map<std::int64_t, std::set<int>> codecs, formats, audio;
        std::map<std::int64_t, bool> keyFirst;
        Packet p;
        while (client.next(p) && p.header.time != 0) {
            const std::int64_t s = p.header.time - t0;
            if (p.header.frameType == sim::kFrameAudio) {
                audio[s].insert(p.header.codec);
                continue;
            }
            // Only the first video packet of each second decides, since a switch is of use to a
            // decoder only if it begins with a key frame.
            if (!keyFirst.count(s))
                keyFirst[s] = p.header.frameType == sim::kFrameKey;
            codecs[s].insert(p.header.codec);
            formats[s].insert(p.header.format);
        }
        EXPECT_EQ(p.header.time, 0); // the stream ended with its marker, not a silence
        for (int s = from; s < 6; ++s) {
            SCOPED_TRACE(s);
            EXPECT_EQ(codecs[s], std::set<int> { expected[s].codec });
            EXPECT_EQ(formats[s], std::set<int> { expected[s].format });
            EXPECT_EQ(audio[s], expected[s].audio ? std::set<int> { expected[s].audio } : std::set<int> {});
            EXPECT_TRUE(keyFirst[s]);
        }
        // Nothing from before the asked second. The loop above looks up only seconds from there
        // on, so it cannot have added an earlier entry itself.
        EXPECT_EQ(codecs.begin()->first, from);
    }

    // A single frame and preview frames after a change come from the changed loop.
    std::vector<std::uint8_t> frame(16, 0);
    sim::putI64(frame.data(), t0 + 4);
    {
        StreamClient client(own, { 48, 0, 0, 0 }, frame);
        std::uint8_t reply[16];
        ASSERT_TRUE(client.readBytes(reply, sizeof reply));
        Packet p;
        ASSERT_TRUE(client.nextVideo(p));
        EXPECT_EQ(p.header.format, 20);
    }
    std::vector<std::uint8_t> preview(16, 0);
    sim::putI64(preview.data(), t0);
    // The count of offsets, which then follow as 4 bytes each. They fall before the first change,
    // exactly on it, and after the second.
    sim::putU32(preview.data() + 12, 3);
    for (std::int32_t offset : { 1, 2, 5 }) {
        preview.resize(preview.size() + 4);
        sim::putU32(preview.data() + preview.size() - 4, std::uint32_t(offset));
    }
    StreamClient client(own, { 50, 0, 0, 0 }, preview);
    std::vector<int> shown;
    Packet p;
    while (shown.size() < 3 && client.nextVideo(p))
        shown.push_back(p.header.codec * 100 + p.header.format);
    // Codec times 100 plus size code: 2 and 34, then 3 and 8, then 2 and 20, one for each format
    // in turn.
    EXPECT_EQ(shown, (std::vector<int> { 234, 308, 220 }));

    // From outside: "CH:SECOND:FORMAT", the second absolute or counted back from the start.
    const struct {
        const char* spec;
        bool ok;
        int channel;
        std::int64_t second;
        bool beforeStart;
    } specs[] = {
        { "1:1765000000:hevc:640x360:aac", true, 0, 1765000000, false },
        { "3:-300:h264:176x144", true, 2, 300, true },
        { "0:5:h264:320x240", false, 0, 0, false }, { "1:x:h264:320x240", false, 0, 0, false },
        { "1:5:vp9:320x240", false, 0, 0, false }, { "1:5", false, 0, 0, false },
        { "1:5:h264:320x240:opus", false, 0, 0, false }, { "1:5:h264", false, 0, 0, false },
    };
    for (const auto& c : specs) {
        SCOPED_TRACE(c.spec);
        sim::SimOptions::RecordChange change;
        ASSERT_EQ(sim::parseRecordChange(c.spec, change), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(change.channel, c.channel);
        EXPECT_EQ(change.second, c.second);
        EXPECT_EQ(change.beforeStart, c.beforeStart);
    }
    // The last argument is the present, so -100 means t0 + 100. The lookups below check both sides
    // of that second, and that the older changes still stand.
    EXPECT_EQ(sim::runMediaCommand(own, "record-change 1 -100 mpeg4:176x144", t0 + 200), "ok");
    EXPECT_EQ(own.recordedLoop(0, t0 + 99)->format.resolutionCode, 20);
    EXPECT_EQ(own.recordedLoop(0, t0 + 100)->format.codec, VideoCodec::Mpeg4);
    EXPECT_EQ(own.recordedLoop(0, t0 + 1)->format.resolutionCode, 34);
    // A second that is not a number is refused; the wording of the reply is left open.
    EXPECT_NE(sim::runMediaCommand(own, "record-change 1 soon mpeg4:176x144", t0), "ok");
}
