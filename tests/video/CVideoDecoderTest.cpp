/*
 * Feeds encoded streams to the FFmpeg video decoder and its pool, then judges what comes back by
 * picture colours, sizes and packet times. A stream supplies a codec id and packets, a decoder is
 * opened with that id and a size, and packets go in one at a time in stream order. The returned
 * pointer is read as tightly packed four-byte pixels. Decoders keep state between calls, such as
 * the scale mode, the last picture and whether they were drained, so the order of calls inside a
 * test matters. The mpeg4 streams from the cache are shared between tests and handed out as const.
 */
#include "VideoTestStreams.h"

#include "server/MTDataCodes.h"
#include "video/CVideoDecoderFFMPEG.h"
#include "video/CVideoDecoderPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

using videotest::encodeFrames;
using videotest::paddingIsOpaque;

namespace
{

// Encoded streams are made once per size for the whole suite.
const videotest::Encoded& mpeg4Stream(int width, int height)
{
    static std::map<std::pair<int, int>, videotest::Encoded> streams;
    // References into a std::map survive later insertions, so a test can hold the streams of two
    // sizes at once.
    auto& s = streams[{ width, height }];
    // An encode that gave no frames leaves the entry empty, so the next caller tries again instead
    // of getting a remembered failure.
    if (s.frames.empty())
        s = encodeFrames("mpeg4", width, height, 3);
    return s;
}

// Blue, green, red of the picture's pixel.
std::array<int, 3> pixel(const std::uint8_t* bgrx, int width, int x, int y)
{
    // Rows are taken to be width * 4 bytes with no padding. At width 320, pixel (80, 120) starts
    // at byte (120 * 320 + 80) * 4 = 153920. The cast widens the product before it can overflow
    // int.
    const std::uint8_t* p = bgrx + (std::size_t(y) * width + x) * 4;
    return { p[0], p[1], p[2] };
}

// Samples at a quarter and three quarters of the width stay clear of the colour edge in the
// middle, which scaling blurs. The wide limits leave room for lossy coding, while a mirrored
// picture or swapped red and blue still fails.
void expectRedLeftBlueRight(const std::uint8_t* image, int width, int height)
{
    auto left = pixel(image, width, width / 4, height / 2);
    auto right = pixel(image, width, width * 3 / 4, height / 2);
    EXPECT_GT(left[2], 200);
    EXPECT_LT(left[0], 60);
    EXPECT_GT(right[0], 200);
    EXPECT_LT(right[2], 60);
}

} // namespace

struct ScaleCase {
    // The first pair is both the encoded and the opened size; the box is what setOutputSize()
    // receives.
    int width, height, boxWidth, boxHeight;
    // Expected results. A negative mode skips the mode check but not the size checks.
    int mode, outputWidth, outputHeight;
};

class ScaleModeTable : public ::testing::TestWithParam<ScaleCase>
{
};

// The output size must be known from the box alone, before a packet is decoded. A 1920 x 1080
// picture in a 640 x 360 box converts at 960 x 540, yet 704 x 480 in the same box stays 704 x 480
// although the mode is also 1: that mode does not enlarge. An empty box means full size.
TEST_P(ScaleModeTable, BoxPicksTheModeAndTheConvertedPictureHasItsSize)
{
    const ScaleCase c = GetParam();
    const auto& stream = mpeg4Stream(c.width, c.height);
    ASSERT_FALSE(stream.frames.empty());
    CVideoDecoderFFMPEG decoder;
    ASSERT_TRUE(decoder.open(stream.codecId, c.width, c.height));
    decoder.setOutputSize(c.boxWidth, c.boxHeight);
    EXPECT_EQ(decoder.outputWidth(), c.outputWidth);
    EXPECT_EQ(decoder.outputHeight(), c.outputHeight);
    if (c.mode >= 0) {
        EXPECT_EQ(decoder.scaleMode(), c.mode);
    }
    const std::uint8_t* image = decoder.decode(stream.frames[0].data(), int(stream.frames[0].size()), true);
    ASSERT_NE(image, nullptr);
    // No padding between rows: pixel() and the colour checks below index by width alone and would
    // read the wrong place otherwise.
    EXPECT_EQ(decoder.outputStride(), c.outputWidth * 4);
    EXPECT_TRUE(paddingIsOpaque(image, c.outputWidth, c.outputHeight));
    expectRedLeftBlueRight(image, c.outputWidth, c.outputHeight);
    QImage wrapped = decoder.toImage();
    EXPECT_EQ(wrapped.size(), QSize(c.outputWidth, c.outputHeight));
    EXPECT_EQ(wrapped.format(), QImage::Format_RGB32);
    // constBits() leaves the data where it is, whereas bits() may detach into a copy and spoil the
    // comparison. Equal pointers mean the QImage borrows the decoder's memory.
    EXPECT_EQ(wrapped.constBits(), image) << "wrapped, not copied";
    EXPECT_EQ(wrapped.pixel(c.outputWidth / 4, c.outputHeight / 2) >> 24, 0xFFu);
}

// mode -1: pictures up to 480 x 270 always convert at full size and keep the stored mode.
INSTANTIATE_TEST_SUITE_P(Decoder, ScaleModeTable,
    ::testing::Values(ScaleCase { 1920, 1080, 640, 360, 1, 960, 540 },
        ScaleCase { 1920, 1080, 400, 200, 2, 480, 270 }, ScaleCase { 1920, 1080, 1280, 720, 0, 1920, 1080 },
        ScaleCase { 1920, 1080, 0, 0, 0, 1920, 1080 }, ScaleCase { 704, 480, 640, 360, 1, 704, 480 },
        ScaleCase { 704, 480, 400, 200, 2, 480, 270 }, ScaleCase { 320, 240, 400, 200, -1, 320, 240 },
        ScaleCase { 320, 240, 640, 360, -1, 320, 240 }));

// Larger pictures get lower class numbers, and one side over a limit is enough to stay in the
// larger class: 961 x 540 fails on width only, 480 x 271 on height only.
TEST(CVideoDecoder, SizeClasses)
{
    EXPECT_EQ(CVideoDecoder::sizeClassOf(1920, 1080), 1);
    EXPECT_EQ(CVideoDecoder::sizeClassOf(961, 540), 1);
    EXPECT_EQ(CVideoDecoder::sizeClassOf(960, 540), 2);
    EXPECT_EQ(CVideoDecoder::sizeClassOf(704, 480), 2);
    EXPECT_EQ(CVideoDecoder::sizeClassOf(480, 271), 2);
    EXPECT_EQ(CVideoDecoder::sizeClassOf(480, 270), 3);
}

TEST(CVideoDecoder, ThumbnailsNativeAndSourceSizeConversions)
{
    {
        const auto& s = mpeg4Stream(1280, 720);
        CVideoDecoderFFMPEG d;
        ASSERT_TRUE(d.open(s.codecId, 1280, 720));
        const std::uint8_t* image = d.decodeThumbnail(s.frames[0].data(), int(s.frames[0].size()));
        ASSERT_NE(image, nullptr);
        // Thumbnails are 320 wide and the height follows the picture: 720 * 320 / 1280 = 180.
        EXPECT_EQ(d.thumbnailWidth(), 320);
        EXPECT_EQ(d.thumbnailHeight(), 180);
        // toImage() wraps the latest conversion, here the thumbnail.
        EXPECT_EQ(d.toImage().size(), QSize(320, 180));
        expectRedLeftBlueRight(image, 320, 180);

        // Reduced output, then the picture again at the opened size.
        d.setOutputSize(400, 200);
        // The second frame may refer to the first, so it goes to the decoder that has already
        // decoded that one.
        ASSERT_NE(d.decode(s.frames[1].data(), int(s.frames[1].size()), true), nullptr);
        EXPECT_EQ(d.outputWidth(), 480);
        // No packet is passed: the frame decoded just above is converted a second time, now at
        // 1280 x 720 instead of the reduced 480.
        const std::uint8_t* full = d.convertToSourceSize();
        ASSERT_NE(full, nullptr);
        expectRedLeftBlueRight(full, 1280, 720);
        EXPECT_TRUE(paddingIsOpaque(full, 1280, 720));
        // After a native conversion the reported output size is the frame's own, no longer the 480
        // chosen by the box.
        ASSERT_NE(d.convertNative(), nullptr);
        EXPECT_EQ(d.outputWidth(), 1280);
        EXPECT_EQ(d.outputHeight(), 720);
    }
    {
        // Narrower than a thumbnail: the picture grows to fit instead of running past its buffer.
        const auto& s = mpeg4Stream(176, 144);
        CVideoDecoderFFMPEG d;
        ASSERT_TRUE(d.open(s.codecId, 176, 144));
        const std::uint8_t* image = d.decodeThumbnail(s.frames[0].data(), int(s.frames[0].size()));
        ASSERT_NE(image, nullptr);
        // Integer division rounds down: 46080 / 176 gives 261.
        EXPECT_EQ(d.thumbnailHeight(), 144 * 320 / 176);
        expectRedLeftBlueRight(image, 320, d.thumbnailHeight());
    }
    {
        // A native conversion takes the frame's own size, even larger than the decoder was opened for.
        const auto& s = mpeg4Stream(704, 480);
        CVideoDecoderFFMPEG d;
        ASSERT_TRUE(d.open(s.codecId, 352, 240));
        const std::uint8_t* image = d.decodeNative(s.frames[0].data(), int(s.frames[0].size()));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(d.outputWidth(), 704);
        EXPECT_EQ(d.outputHeight(), 480);
        expectRedLeftBlueRight(image, 704, 480);
    }
}

// Plain decode() holds to the opened size, unlike decodeNative(). A frame of another height yields
// no picture, but a frame that differs only in width is stretched to fit.
TEST(CVideoDecoder, FrameOfAnotherHeightIsDecodedButNotConverted)
{
    const auto& s = mpeg4Stream(352, 288);
    CVideoDecoderFFMPEG d;
    ASSERT_TRUE(d.open(s.codecId, 704, 480));
    EXPECT_EQ(d.decode(s.frames[0].data(), int(s.frames[0].size()), true), nullptr);
    EXPECT_TRUE(d.toImage().isNull());
    int lineSize = 0;
    EXPECT_NE(d.rawPlane(lineSize), nullptr) << "the frame itself was decoded";
    // Only a lower bound can be checked, because FFmpeg may pad each row of a plane for alignment.
    EXPECT_GE(lineSize, 352);
    // Same height, other width: converted to the opened size with a scaler made for the frame.
    const auto& narrow = mpeg4Stream(320, 288);
    CVideoDecoderFFMPEG e;
    ASSERT_TRUE(e.open(narrow.codecId, 352, 288));
    const std::uint8_t* image = e.decode(narrow.frames[0].data(), int(narrow.frames[0].size()), true);
    ASSERT_NE(image, nullptr);
    expectRedLeftBlueRight(image, 352, 288);
}

// Planar 4:4:4 carries chroma planes at full size, 4:2:0 at half size each way, so a scaler set up
// for one misreads the other even though width and height are equal.
TEST(CVideoDecoder, ScalerIsRebuiltWhenThePixelFormatChanges)
{
    auto yuv420 = encodeFrames("libx264", 320, 240, 2, "yuv420p");
    auto yuv444 = encodeFrames("libx264", 320, 240, 2, "yuv444p");
    ASSERT_FALSE(yuv420.frames.empty());
    ASSERT_FALSE(yuv444.frames.empty());
    CVideoDecoderFFMPEG d;
    ASSERT_TRUE(d.open(yuv420.codecId, 320, 240));
    // Going back to the first format at the end also catches a scaler that is rebuilt once and
    // then kept.
    for (const auto* s : { &yuv420, &yuv444, &yuv420 }) {
        const std::uint8_t* image = d.decode(s->frames[0].data(), int(s->frames[0].size()), true);
        ASSERT_NE(image, nullptr);
        expectRedLeftBlueRight(image, 320, 240);
    }
}

TEST(CVideoDecoder, OnlyVideoPacketsReachTheDecoderAndBadSizesAreRefused)
{
    const auto& s = mpeg4Stream(352, 288);
    CVideoDecoderFFMPEG d;
    ASSERT_TRUE(d.open(s.codecId, 352, 288));
    MTData packet;
    packet.set(s.frames[0].data(), std::int32_t(s.frames[0].size()));
    // The payload size is stored twice, in the packet by set() and in the header; further down the
    // two are made to disagree.
    packet.header.length = std::uint32_t(s.frames[0].size());
    packet.header.time = 1234;
    packet.header.milliseconds = 560;
    for (std::uint8_t type :
        { MTDataHeader::kAudio, MTDataHeader::kData, MTDataHeader::kStatus, std::uint8_t(0) }) {
        packet.header.frameType = type;
        EXPECT_EQ(d.decodeFrame(packet, true), nullptr) << int(type);
        // A refused packet must not leave its time behind: the header already says 1234, yet the
        // decoder still reports 0.
        EXPECT_EQ(d.frameTime(), 0);
    }
    packet.header.frameType = MTDataHeader::kKeyFrame;
    EXPECT_NE(d.decodeFrame(packet, true), nullptr);
    EXPECT_EQ(d.frameTime(), 1234);
    EXPECT_EQ(d.frameMilliseconds(), 560);
    // A header that claims more than the packet holds reads no further than the packet.
    packet.header.length = 1u << 30;
    packet.header.frameType = MTDataHeader::kKeyFrame;
    EXPECT_NE(d.decodeFrame(packet, true), nullptr);

    CVideoDecoderFFMPEG bad;
    // Zero, a negative value on either side, and either side above the limit are tried separately,
    // so a check that covers just one side fails.
    for (auto [w, h] : { std::pair { 0, 0 }, { -16, 16 }, { 16, -16 },
             { CVideoDecoder::kMaxPictureSide + 2, 16 }, { 16, CVideoDecoder::kMaxPictureSide + 2 } })
        EXPECT_FALSE(bad.open(s.codecId, w, h)) << w << "x" << h;
    // With no successful open() behind it, decode() has to return null instead of using a codec
    // that does not exist.
    EXPECT_EQ(bad.decode(s.frames[0].data(), int(s.frames[0].size()), true), nullptr);
    // Id 0 is FFmpeg's "no codec".
    EXPECT_FALSE(bad.open(0, 352, 288));
}

TEST(CVideoDecoderPool, ReusesPerKeyAndRefusesCodecZero)
{
    CVideoDecoderPool pool;
    const auto& s = mpeg4Stream(352, 288);
    auto first = pool.acquire(s.codecId, 352, 288, 0);
    ASSERT_TRUE(first);
    // Kept to compare identity after ownership has moved to the pool.
    CVideoDecoder* raw = first.get();
    ASSERT_NE(first->decode(s.frames[0].data(), int(s.frames[0].size()), true), nullptr);
    first->setOutputSize(400, 200); // the scale mode persists across reuse
    pool.release(std::move(first));
    EXPECT_EQ(pool.idleCount(s.codecId, 352, 288, 0), 1);

    auto again = pool.acquire(s.codecId, 352, 288, 0);
    EXPECT_EQ(again.get(), raw);
    EXPECT_EQ(again->scaleMode(), CVideoDecoder::kScale480);
    // The one idle decoder is already out, so the same key has to produce a new one.
    auto second = pool.acquire(s.codecId, 352, 288, 0);
    ASSERT_TRUE(second);
    EXPECT_NE(second.get(), raw);
    // The preview strip's tag keeps its own decoders.
    auto preview = pool.acquire(s.codecId, 352, 288, 1);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->poolTag(), 1);
    pool.release(std::move(again));
    pool.release(std::move(second));
    pool.release(std::move(preview));
    EXPECT_EQ(pool.idleCount(s.codecId, 352, 288, 0), 2);
    EXPECT_EQ(pool.idleCount(s.codecId, 352, 288, 1), 1);

    // A reopened decoder comes back under a key nobody asked for: it is deleted, not kept.
    auto reopened = pool.acquire(s.codecId, 352, 288, 0);
    // Two decoders were idle and one was just taken. Opening it at 176 x 144 changes its key, so
    // releasing it leaves one idle at 352 x 288 instead of two.
    ASSERT_TRUE(reopened->open(s.codecId, 176, 144));
    pool.release(std::move(reopened));
    // -1 marks a key that was never asked for; a key that was asked for but has nothing idle
    // counts 0.
    EXPECT_EQ(pool.idleCount(s.codecId, 176, 144, 0), -1);
    EXPECT_EQ(pool.idleCount(s.codecId, 352, 288, 0), 1);

    EXPECT_EQ(pool.acquire(0, 352, 288, 0), nullptr);
    EXPECT_EQ(pool.idleCount(0, 352, 288, 0), 0);
    EXPECT_EQ(pool.acquire(s.codecId, 0, 0, 0), nullptr);
    pool.release(nullptr);
}

// Recorded packets take the size and codec from the first key frame, as the stream announces them,
// and each video packet must give its picture at once. These dumps therefore have to be free of
// reordering.
TEST(CVideoDecoderPool, LiveDumpsDecodeThroughThePoolIntoPicturesOfTheAnnouncedSize)
{
    struct Case {
        const char* file;
        int width, height;
    };
    for (Case c : { Case { "live-h264-352x288-aac.v", 352, 288 }, Case { "live-hevc-320x240.v", 320, 240 },
             Case { "live-mpeg4-176x144-mulaw.v", 176, 144 },
             Case { "live-h264-320x176-size-alaw.v", 320, 176 } }) {
        auto packets = videotest::readDump(c.file);
        ASSERT_FALSE(packets.empty()) << c.file;
        std::unique_ptr<CVideoDecoder> decoder;
        int pictures = 0, video = 0, audio = 0;
        for (const auto& p : packets) {
            if (p->header.frameType == MTDataHeader::kAudio)
                ++audio;
            if (!p->header.isVideo())
                continue;
            ++video;
            if (p->header.frameType == MTDataHeader::kKeyFrame && !decoder) {
                int w = p->width, h = p->height;
                // A nonzero format code takes precedence over the width and height carried by the
                // packet; zero leaves those two in force.
                if (p->header.format != 0)
                    resolutionCodeToSize(p->header.format, w, h);
                EXPECT_EQ(w, c.width) << c.file;
                EXPECT_EQ(h, c.height) << c.file;
                // The shared instance is used here, not a local pool, so the decoder is returned
                // after each file.
                decoder = CVideoDecoderPool::instance().acquire(
                    videoCodecCodeToAVCodecId(p->header.codec), w, h, 0);
                ASSERT_TRUE(decoder) << c.file;
            }
            ASSERT_TRUE(decoder) << c.file << ": the stream must open with a key frame";
            if (const std::uint8_t* image = decoder->decodeFrame(*p, true)) {
                ++pictures;
                EXPECT_EQ(decoder->toImage().size(), QSize(c.width, c.height));
                EXPECT_TRUE(paddingIsOpaque(image, c.width, c.height));
            }
        }
        EXPECT_EQ(pictures, video) << c.file;
        EXPECT_GT(video, 5) << c.file;
        // Only the HEVC dump is excused from carrying audio.
        if (std::string(c.file).find("hevc") == std::string::npos) {
            EXPECT_GT(audio, 0) << c.file;
        }
        CVideoDecoderPool::instance().release(std::move(decoder));
    }
}

namespace
{

// A packet of the numbered stream, stamped with one second per picture.
constexpr std::int64_t kBaseTime = 1'700'000'000;

void fillPacket(MTData& packet, const std::vector<std::uint8_t>& bytes, bool key, std::int64_t pts)
{
    packet.header.frameType = key ? MTDataHeader::kKeyFrame : MTDataHeader::kDeltaFrame;
    packet.header.time = kBaseTime + pts;
    // Pictures are 40 ms apart within the millisecond part, which wraps at 1000: picture 11 gets
    // kBaseTime + 11 seconds and 440 ms. Packets of a reordered stream therefore arrive with times
    // that jump back.
    packet.header.milliseconds = std::uint16_t(pts * 40 % 1000);
    packet.header.length = std::uint32_t(bytes.size());
    packet.set(bytes.data(), std::int32_t(bytes.size()));
}

// The picture number a grey picture shows (its blue level back to the luma it was made of).
int pictureIndexOf(const std::uint8_t* bgrx, int width, int height)
{
    const int blue = pixel(bgrx, width, width / 2, height / 2)[0];
    // Full-range 0..255 goes back to video-range luma 16..235, with 127 added to round. Blue 100
    // gives 16 + 22027 / 255 = 102.
    const int luma = 16 + (blue * 219 + 127) / 255;
    // Neighbouring pictures are 15 luma steps apart and adding 7 rounds to the nearest: 37 above
    // the first picture's luma still reads as picture 2, 38 reads as 3. Coding errors of up to 7
    // steps are absorbed.
    return (luma - videotest::Numbered::lumaOf(0) + 7) / 15;
}

} // namespace

// With B-frames a packet in does not give its own picture out: every picture still comes out,
// in presentation order, stamped with its own packet's time, the last ones by draining.
TEST(CVideoDecoder, ReorderedStreamsKeepTimesAndDrainAtTheEnd)
{
    for (const char* encoder : { "mpeg4", "libx264" }) {
        const int count = 12;
        const auto s = videotest::encodeNumbered(encoder, 320, 240, count, 2);
        ASSERT_EQ(int(s.packets.size()), count) << encoder;
        // Without this the rest could pass on a stream that never reorders and would prove
        // nothing.
        ASSERT_FALSE(std::is_sorted(s.pts.begin(), s.pts.end())) << encoder << ": the encoder must reorder";
        CVideoDecoderFFMPEG d;
        ASSERT_TRUE(d.open(s.codecId, 320, 240)) << encoder;
        std::vector<int> shown;
        std::vector<std::int64_t> times;
        bool waited = false;
        MTData packet;
        // The time is read from the decoder right after the picture comes out, because it belongs
        // to that picture and not to the packet just passed in.
        auto record = [&](const std::uint8_t* image) {
            shown.push_back(pictureIndexOf(image, 320, 240));
            times.push_back(d.frameTime() * 1000 + d.frameMilliseconds());
        };
        for (std::size_t i = 0; i < s.packets.size(); ++i) {
            fillPacket(packet, s.packets[i], i == 0, s.pts[i]);
            if (const std::uint8_t* image = d.decodeFrame(packet, true)) {
                EXPECT_EQ(d.status(), CVideoDecoder::Status::Picture);
                record(image);
            } else {
                // Null alone does not mean failure; the status tells a picture held back from an
                // error.
                EXPECT_EQ(d.status(), CVideoDecoder::Status::NeedsInput) << encoder << " packet " << i;
                waited = true;
            }
        }
        EXPECT_TRUE(waited) << encoder << ": a reordering stream holds pictures back";
        // Each call gives one held picture until null, and leaves the decoder in the drained state
        // tested below.
        while (const std::uint8_t* image = d.drain(true))
            record(image);
        std::vector<int> expectedShown;
        std::vector<std::int64_t> expectedTimes;
        for (int i = 0; i < count; ++i) {
            expectedShown.push_back(i);
            expectedTimes.push_back((kBaseTime + i) * 1000 + i * 40 % 1000);
        }
        EXPECT_EQ(shown, expectedShown) << encoder;
        EXPECT_EQ(times, expectedTimes) << encoder;

        // Drained, the decoder refuses packets until it is flushed; then it decodes again.
        fillPacket(packet, s.packets[0], true, 0);
        EXPECT_EQ(d.decodeFrame(packet, true), nullptr);
        EXPECT_EQ(d.status(), CVideoDecoder::Status::Error) << encoder;
        d.flush();
        // The return value is ignored because a reordering decoder may hold even the first picture
        // back; only an error would be wrong.
        d.decodeFrame(packet, true);
        EXPECT_NE(d.status(), CVideoDecoder::Status::Error) << encoder;
    }
}

// A picture decoded without conversion is converted when the source size is asked for; a
// decoder that decoded nothing has no picture to give.
TEST(CVideoDecoder, SourceSizeConversionIsNeverStale)
{
    // With zero B-frames each packet gives its own picture, which the loop below relies on.
    const auto s = videotest::encodeNumbered("mpeg4", 320, 240, 10, 0);
    ASSERT_EQ(s.packets.size(), 10u);
    CVideoDecoderFFMPEG d;
    ASSERT_TRUE(d.open(s.codecId, 320, 240));
    EXPECT_EQ(d.convertToSourceSize(), nullptr);
    ASSERT_NE(d.decode(s.packets[0].data(), int(s.packets[0].size()), true), nullptr);
    // Conversion is off here, so the only picture converted so far is number 0. A stale buffer
    // would show 0 below instead of 9.
    for (std::size_t i = 1; i < s.packets.size(); ++i)
        ASSERT_NE(d.decode(s.packets[i].data(), int(s.packets[i].size()), false), nullptr);
    const std::uint8_t* image = d.convertToSourceSize();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(pictureIndexOf(image, 320, 240), 9);
    EXPECT_EQ(d.toImage().size(), QSize(320, 240));
}

// Every payload handed to the codec ends right before a page that cannot be read: the codec reads
// only its own padded copy.
TEST(CVideoDecoder, PayloadsEndingAtAnUnreadablePageDecode)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    for (const char* file :
        { "live-h264-352x288-aac.v", "live-hevc-320x240.v", "live-mpeg4-176x144-mulaw.v" }) {
        auto packets = videotest::readDump(file);
        ASSERT_FALSE(packets.empty()) << file;
        std::unique_ptr<CVideoDecoder> decoder;
        int pictures = 0, video = 0;
        for (const auto& p : packets) {
            // An empty payload would need no data page and has nothing to decode.
            if (!p->header.isVideo() || p->length() == 0)
                continue;
            if (!decoder) {
                int w = p->width, h = p->height;
                if (p->header.format != 0)
                    resolutionCodeToSize(p->header.format, w, h);
                decoder = std::make_unique<CVideoDecoderFFMPEG>();
                ASSERT_TRUE(decoder->open(videoCodecCodeToAVCodecId(p->header.codec), w, h)) << file;
            }
            // Rounds up to whole pages, then adds one as the guard. With 4096-byte pages a
            // 5000-byte payload takes two pages, the region spans three, and the payload starts at
            // 8192 - 5000 = 3192 so that its last byte touches the guard.
            const std::size_t pages = (std::size_t(p->length()) + page - 1) / page;
            const std::size_t span = (pages + 1) * std::size_t(page);
            auto* region = static_cast<std::uint8_t*>(
                ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            ASSERT_NE(region, MAP_FAILED);
            // Any access to this last page faults. FFmpeg's bitstream readers may run past the end
            // of their input, so passing the payload on without a padded copy could crash the
            // test.
            ASSERT_EQ(::mprotect(region + pages * page, std::size_t(page), PROT_NONE), 0);
            std::uint8_t* payload = region + pages * page - p->length();
            std::memcpy(payload, p->data(), std::size_t(p->length()));
            ++video;
            pictures += decoder->decode(payload, p->length(), true) != nullptr;
            ::munmap(region, span);
        }
        EXPECT_EQ(pictures, video) << file;
    }
}

TEST(CVideoDecoderPool, IdleDecodersAreCappedAndHoldNoPictureOfTheirLastOwner)
{
    CVideoDecoderPool pool;
    const auto& s = mpeg4Stream(176, 144);
    std::vector<std::unique_ptr<CVideoDecoder>> taken;
    // All six are held at once, so none can be a reuse of another.
    for (int i = 0; i < 6; ++i)
        taken.push_back(pool.acquire(s.codecId, 176, 144, 0));
    ASSERT_NE(taken[0]->decode(s.frames[0].data(), int(s.frames[0].size()), true), nullptr);
    CVideoDecoder* last = taken[0].get();
    // Returned in reverse, so the decoder that holds a picture goes back last and is the one
    // handed out next.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        pool.release(std::move(*it));
    EXPECT_EQ(pool.idleCount(s.codecId, 176, 144, 0), CVideoDecoderPool::kMaxIdlePerKey);

    // The most recently returned is handed out again, without its last owner's picture.
    auto again = pool.acquire(s.codecId, 176, 144, 0);
    EXPECT_EQ(again.get(), last);
    int lineSize = 0;
    EXPECT_TRUE(again->toImage().isNull());
    EXPECT_EQ(again->rawPlane(lineSize), nullptr);
    EXPECT_EQ(again->convertToSourceSize(), nullptr);
    pool.release(std::move(again));

    // A stream changing sizes: the pool keeps the newest decoders only.
    for (int i = 0; i < 24; ++i) {
        // Widths run from 160 to 528 in steps of 16, a new key each round. The second round lands
        // on 176, the key used above.
        const int width = 160 + 16 * i;
        auto d = pool.acquire(s.codecId, width, 144, 0);
        ASSERT_TRUE(d);
        pool.release(std::move(d));
        EXPECT_LE(pool.idleTotal(), CVideoDecoderPool::kMaxIdle);
    }
    EXPECT_EQ(pool.idleTotal(), CVideoDecoderPool::kMaxIdle);
    EXPECT_EQ(pool.idleCount(s.codecId, 160 + 16 * 23, 144, 0), 1);
    // The evicted key counts 0 and not -1, since it had been asked for.
    EXPECT_EQ(pool.idleCount(s.codecId, 176, 144, 0), 0);
}
