// The container writer: which names it takes, the times and framing it writes, the captions
// beside the video, the HEVC tag patch of AVI files, and that nothing is left under the final
// name before finish().
#include "ExportMediaTestSupport.h"

#include "core/CFEncoding.h"
#include "export/CMediaFileWriter.h"
#include "support/FfprobeSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

using namespace exporttest;
namespace fs = std::filesystem;

namespace
{

std::wstring wide(const fs::path& path) { return utf8ToWide(path.string()); }

// The parameters an audio decoder would hand over.
AVCodecContext* audioContext(AVCodecID codec, int rate, int channels)
{
    AVCodecContext* context = avcodec_alloc_context3(nullptr);
    context->codec_type = AVMEDIA_TYPE_AUDIO;
    context->codec_id = codec;
    context->sample_rate = rate;
    av_channel_layout_default(&context->ch_layout, channels);
    return context;
}

class MediaFileWriter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        folder = scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        encoder.presetIndex = 0; // ultrafast: no B-frames, so copied packets keep their order
        encoder.open(30, 64, 48, 30, true);
        ASSERT_TRUE(encoder.isOpen());
        packets = encodeFrames(encoder, 10);
        ASSERT_EQ(packets.size(), 10u);
    }
    void TearDown() override { fs::remove_all(folder); }

    // A file with the encoded packets copied at the given stamps.
    bool writeCopy(CMediaFileWriter& writer, const fs::path& target, const std::vector<std::uint64_t>& stamps,
        const fs::path& captions = {})
    {
        if (!writer.open(wide(target), captions.empty() ? std::wstring() : wide(captions)))
            return false;
        if (!writer.addVideoStream(encoder.codecContext(), 0, 64, 48, 10) || !writer.openFile())
            return false;
        for (std::size_t i = 0; i < stamps.size(); ++i)
            if (!writer.writeVideoPacket(packets[i].data.data(), int(packets[i].data.size()), stamps[i], packets[i].key))
                return false;
        return true;
    }

    fs::path folder;
    CVideoEncoder encoder;
    std::vector<EncodedPacket> packets;
};

} // namespace

TEST(MediaFileWriterNames, ContainerFromTheLastThreeLettersCaseIgnored)
{
    const struct {
        const wchar_t* path;
        CMediaFileWriter::Container container;
    } cases[] = { { L"/x/Clip.MP4", CMediaFileWriter::Container::Mp4 }, { L"/x/a.avi", CMediaFileWriter::Container::Avi },
        { L"/x/a.mkv", CMediaFileWriter::Container::Mkv }, { L"/x/a.mov", CMediaFileWriter::Container::None },
        { L"mp4", CMediaFileWriter::Container::Mp4 }, { L"p4", CMediaFileWriter::Container::None },
        { L"/x/export.V", CMediaFileWriter::Container::None } };
    for (const auto& c : cases)
        EXPECT_EQ(CMediaFileWriter::containerOf(c.path), c.container) << wideToUtf8(c.path);
}

TEST_F(MediaFileWriter, AdtsOnlyForMkvAndNothingCreatedForARefusedName)
{
    CMediaFileWriter writer;
    ASSERT_TRUE(writer.open(wide(folder / "Clip.MP4"), L""));
    EXPECT_FALSE(writer.adtsEnabled());
    ASSERT_TRUE(writer.open(wide(folder / "clip.avi"), L""));
    EXPECT_FALSE(writer.adtsEnabled());
    ASSERT_TRUE(writer.open(wide(folder / "clip.mkv"), L""));
    EXPECT_TRUE(writer.adtsEnabled());
    writer.abort();
    EXPECT_FALSE(writer.open(wide(folder / "clip.mov"), wide(folder / "clip.srt")));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(MediaFileWriterFraming, AdtsHeaderBytes)
{
    // 48 kHz (index 3), stereo, AAC LC; frame length = payload + 7.
    const struct {
        int payload;
        std::uint8_t bytes[7];
    } cases[] = { { 100, { 0xFF, 0xF1, 0x4C, 0x80, 0x0D, 0x7F, 0xFC } },
        { 2041, { 0xFF, 0xF1, 0x4C, 0x81, 0x00, 0x1F, 0xFC } }, { 0, { 0xFF, 0xF1, 0x4C, 0x80, 0x00, 0xFF, 0xFC } } };
    for (const auto& c : cases) {
        std::uint8_t out[7] = {};
        CMediaFileWriter::adtsHeader(out, 2, CMediaFileWriter::frequencyIndexOf(48000), 2, c.payload);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 7), std::vector<std::uint8_t>(c.bytes, c.bytes + 7)) << c.payload;
    }
    EXPECT_EQ(CMediaFileWriter::frequencyIndexOf(96000), 0);
    EXPECT_EQ(CMediaFileWriter::frequencyIndexOf(7350), 12);
    EXPECT_EQ(CMediaFileWriter::frequencyIndexOf(47999), -1);
    // A payload framed already is recognised (with and without CRC); raw AAC is not.
    const std::uint8_t noCrc[9] = { 0xFF, 0xF1, 0x4C, 0x80, 0x0D, 0x7F, 0xFC, 0x21, 0x00 };
    const std::uint8_t withCrc[9] = { 0xFF, 0xF0, 0x4C, 0x80, 0x0D, 0x7F, 0xFC, 0x21, 0x00 };
    const std::uint8_t raw[9] = { 0x21, 0x10, 0x05, 0x00, 0xA0, 0x1B, 0xFF, 0xF1, 0x00 };
    EXPECT_EQ(CMediaFileWriter::adtsHeaderLength(noCrc, 9), 7);
    EXPECT_EQ(CMediaFileWriter::adtsHeaderLength(withCrc, 9), 9);
    EXPECT_EQ(CMediaFileWriter::adtsHeaderLength(raw, 9), 0);
}

TEST(MediaFileWriterCaptions, SubRipTimes)
{
    const struct {
        float seconds;
        const char* text;
    } cases[] = { { 3725.5f, "01:02:05,500" }, { 0.0f, "00:00:00,000" }, { 1.25f, "00:00:01,250" },
        { 86399.0f, "23:59:59,000" } };
    for (const auto& c : cases)
        EXPECT_EQ(CMediaFileWriter::captionTime(c.seconds), c.text);
}

// The caption file of packets at 10:00:00.000, .500, 10:00:01.000, .500 and 10:00:02.000: two
// captions, the last second without one.
TEST_F(MediaFileWriter, CaptionsPerRecordedSecondAsTheGoldenFile)
{
    constexpr std::int64_t kTen = 1711879200; // 2024-03-31 10:00:00 UTC
    CMediaFileWriter writer;
    ASSERT_TRUE(writeCopy(writer, folder / "clip.mp4", { 0, 5000, 10000, 15000, 20000 }, folder / "clip.srt"));
    const std::pair<std::int64_t, float> times[] = { { kTen, 0.0f }, { kTen, 0.5f }, { kTen + 1, 0.0f },
        { kTen + 1, 0.5f }, { kTen + 2, 0.0f } };
    for (const auto& [seconds, fraction] : times)
        writer.writeSubtitle(seconds, fraction);
    EXPECT_FALSE(fs::exists(folder / "clip.srt"));
    EXPECT_FALSE(fs::exists(folder / "clip.mp4"));
    ASSERT_TRUE(writer.finish(true));
    const char* root = std::getenv("ZYN_SOURCE_DIR");
    const std::string golden = readText(fs::path(root ? root : ".") / "tests/fixtures/export/captions.srt");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(readText(folder / "clip.srt"), golden);
    EXPECT_FALSE(fs::exists(folder / "clip.srt.part"));
}

// Stamps are 1/10000 s: 15000 becomes 135000 in MP4's 1/90000; AVI counts one tick per frame
// and keeps each frame at its own time: over the gap of 1.4 s it repeats the picture.
TEST_F(MediaFileWriter, StampsRescaledToTheContainer)
{
    const std::vector<std::uint64_t> stamps = { 0, 1000, 15000, 16000 };
    {
        CMediaFileWriter writer;
        ASSERT_TRUE(writeCopy(writer, folder / "clip.mp4", stamps));
        ASSERT_TRUE(writer.finish(true));
        const std::vector<ReadPacket> read = readPackets((folder / "clip.mp4").string());
        ASSERT_EQ(read.size(), 4u);
        EXPECT_EQ(read[2].timeBase.num, 1);
        EXPECT_EQ(read[2].timeBase.den, 90000);
        EXPECT_EQ(read[2].pts, 135000);
        EXPECT_EQ(read[3].pts, 144000);
    }
    {
        CMediaFileWriter writer;
        ASSERT_TRUE(writeCopy(writer, folder / "clip.avi", stamps));
        ASSERT_TRUE(writer.finish(true));
        const std::vector<ReadPacket> read = readPackets((folder / "clip.avi").string());
        ASSERT_EQ(read.size(), 4u);
        EXPECT_EQ(read[2].timeBase.den, 10); // the source's rate, here 10 frames a second
        EXPECT_EQ(read[2].dts, 15); // 1.5 s
        EXPECT_EQ(read[3].dts, 16);
        const zyntest::ProbedFile probed = zyntest::ffprobe((folder / "clip.avi").string());
        ASSERT_TRUE(probed.stream("video"));
        EXPECT_EQ(probed.stream("video")->frames, 4);
        EXPECT_NEAR(probed.stream("video")->duration, 1.7, 0.05);
        EXPECT_EQ(zyntest::ffmpegDecodeErrors((folder / "clip.avi").string()), "");
    }
}

// Packets of one millisecond (a camera's clock is that coarse) and a rate the source gives as
// frames over a time: every packet is taken, decoding times strictly rise in every container.
TEST_F(MediaFileWriter, TimesStrictlyRiseInEveryContainer)
{
    const std::vector<std::uint64_t> stamps = { 0, 800, 800, 800, 1600, 2400, 2401, 3200 };
    for (const char* name : { "same.mp4", "same.mkv", "same.avi" }) {
        SCOPED_TRACE(name);
        CMediaFileWriter writer;
        ASSERT_TRUE(writer.open(wide(folder / name), L""));
        writer.setSourceRate(25, 2000); // 12.5 frames a second
        ASSERT_TRUE(writer.addVideoStream(encoder.codecContext(), 0, 64, 48, 13));
        ASSERT_TRUE(writer.openFile());
        for (std::size_t i = 0; i < stamps.size(); ++i)
            EXPECT_TRUE(writer.writeVideoPacket(packets[i].data.data(), int(packets[i].data.size()), stamps[i], packets[i].key)) << i;
        ASSERT_TRUE(writer.finish(true));
        const std::vector<ReadPacket> read = readPackets((folder / name).string());
        ASSERT_EQ(read.size(), stamps.size());
        for (std::size_t i = 1; i < read.size(); ++i)
            EXPECT_LT(read[i - 1].dts, read[i].dts) << i;
        if (std::string(name) == "same.avi") {
            // A tick of 0.08 s: each frame needs one, so the repeats push the next ones on.
            EXPECT_EQ(read[4].timeBase.num, 2);
            EXPECT_EQ(read[4].timeBase.den, 25);
        } else {
            // The frame at 0.16 s stands there.
            EXPECT_NEAR(double(read[4].pts) * read[4].timeBase.num / read[4].timeBase.den, 0.16, 0.001);
        }
    }
}

// G.711 in AVI is a byte stream without times: a gap in the recording is filled with silence,
// so that the sound after it plays with the picture after it.
TEST_F(MediaFileWriter, AviSoundKeepsAGapAsSilence)
{
    AVCodecContext* mulaw = audioContext(AV_CODEC_ID_PCM_MULAW, 8000, 1);
    CMediaFileWriter writer;
    ASSERT_TRUE(writer.open(wide(folder / "gap.avi"), L""));
    ASSERT_TRUE(writer.addVideoStream(encoder.codecContext(), 0, 64, 48, 10));
    ASSERT_TRUE(writer.addAudioStream(mulaw));
    ASSERT_TRUE(writer.openFile());
    // Five frames and their sound, five seconds of nothing, five frames and their sound.
    const std::vector<std::uint8_t> sound(800, 0x55);
    for (int i = 0; i < 10; ++i) {
        const std::int64_t ms = i * 100 + (i >= 5 ? 5000 : 0);
        ASSERT_TRUE(writer.writeVideoPacket(packets[i].data.data(), int(packets[i].data.size()), std::uint64_t(ms * 10), packets[i].key));
        ASSERT_TRUE(writer.writeAudioPacket(sound.data(), int(sound.size()), ms));
    }
    ASSERT_TRUE(writer.finish(true));
    // 8000 one-byte samples a second: the sound's bytes are its length.
    std::int64_t soundBytes = 0;
    double lastPicture = 0;
    for (const ReadPacket& p : readPackets((folder / "gap.avi").string())) {
        if (p.stream == 1)
            soundBytes += p.size;
        else
            lastPicture = double(p.dts) * p.timeBase.num / p.timeBase.den;
    }
    EXPECT_NEAR(lastPicture, 5.9, 0.001);
    EXPECT_EQ(soundBytes, 6 * 8000);
    EXPECT_EQ(zyntest::ffmpegDecodeErrors((folder / "gap.avi").string()), "");
    avcodec_free_context(&mulaw);
}

// A failed or cancelled-and-dropped job leaves nothing, neither under the final name nor as a
// part file; an output folder that does not exist fails at the file's opening.
TEST_F(MediaFileWriter, NothingLeftBehindByAFailedJob)
{
    CMediaFileWriter writer;
    ASSERT_TRUE(writeCopy(writer, folder / "clip.mkv", { 0, 1000 }, folder / "clip.srt"));
    EXPECT_TRUE(fs::exists(folder / "clip.mkv.part"));
    EXPECT_FALSE(writer.finish(false));
    EXPECT_TRUE(fs::is_empty(folder));

    CMediaFileWriter missing;
    ASSERT_TRUE(missing.open(wide(folder / "absent" / "clip.mp4"), L""));
    ASSERT_TRUE(missing.addVideoStream(encoder.codecContext(), 0, 64, 48, 10));
    EXPECT_FALSE(missing.openFile());
    missing.abort();
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(MediaFileWriter, AudioPayloadsBeyondTheScratchBufferAreRefused)
{
    AVCodecContext* aac = audioContext(AV_CODEC_ID_AAC, 48000, 2);
    CMediaFileWriter writer;
    ASSERT_TRUE(writer.open(wide(folder / "clip.mkv"), L""));
    ASSERT_TRUE(writer.addVideoStream(encoder.codecContext(), 0, 64, 48, 10));
    ASSERT_TRUE(writer.addAudioStream(aac));
    ASSERT_TRUE(writer.openFile());
    ASSERT_TRUE(writer.writeVideoPacket(packets[0].data.data(), int(packets[0].data.size()), 0, true));
    std::vector<std::uint8_t> payload(2042, 0x11);
    EXPECT_FALSE(writer.writeAudioPacket(payload.data(), 2042, 0)); // 2049 framed
    EXPECT_TRUE(writer.writeAudioPacket(payload.data(), 2041, 10));
    EXPECT_TRUE(writer.finish(true));
    avcodec_free_context(&aac);
}

TEST_F(MediaFileWriter, G711IsRefusedByMp4)
{
    AVCodecContext* mulaw = audioContext(AV_CODEC_ID_PCM_MULAW, 8000, 1);
    for (const char* name : { "clip.mp4", "clip.avi", "clip.mkv" }) {
        CMediaFileWriter writer;
        ASSERT_TRUE(writer.open(wide(folder / name), L""));
        ASSERT_TRUE(writer.addVideoStream(encoder.codecContext(), 0, 64, 48, 10));
        EXPECT_EQ(writer.addAudioStream(mulaw), std::string(name) != "clip.mp4") << name;
        writer.abort();
    }
    EXPECT_TRUE(fs::is_empty(folder));
    avcodec_free_context(&mulaw);
}

namespace
{
// The head of an AVI file up to the bitmap header: RIFF, hdrl, avih, strl, strh, strf.
std::vector<std::uint8_t> aviHead(const char* handler, const char* compression, const char* strfId = "strf")
{
    std::vector<std::uint8_t> bytes(12 + 12 + 64 + 12 + 64 + 48 + 16, 0);
    auto put = [&](std::size_t at, const char* text) { std::memcpy(&bytes[at], text, 4); };
    put(0, "RIFF");
    put(8, "AVI ");
    put(12, "LIST");
    put(20, "hdrl");
    put(24, "avih");
    put(88, "LIST");
    put(96, "strl");
    put(100, "strh");
    put(108, "vids");
    put(112, handler);
    put(164, strfId);
    put(164 + 24, compression);
    return bytes;
}
} // namespace

TEST_F(MediaFileWriter, HevcTagPatchOnlyOnTheAviLayout)
{
    const struct {
        std::vector<std::uint8_t> bytes;
        bool patched;
    } cases[] = { { aviHead("H265", "H265"), true }, { aviHead("hev1", "x265"), true },
        { aviHead("H265", "H265", "JUNK"), false } };
    for (const auto& c : cases) {
        const fs::path path = folder / "head.avi";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        EXPECT_EQ(AviHevcTagPatch::apply(wide(path)), c.patched);
        const std::string after = readText(path);
        ASSERT_EQ(after.size(), c.bytes.size());
        if (c.patched) {
            EXPECT_EQ(after.substr(112, 4), "HEVC");
            EXPECT_EQ(after.substr(188, 4), "HEVC");
            // Nothing else moved.
            std::string expected(c.bytes.begin(), c.bytes.end());
            expected.replace(112, 4, "HEVC");
            expected.replace(188, 4, "HEVC");
            EXPECT_EQ(after, expected);
        } else {
            EXPECT_EQ(after, std::string(c.bytes.begin(), c.bytes.end()));
        }
    }
}
