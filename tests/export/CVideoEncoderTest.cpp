// The H.264 encoder: its preset names, and pictures that come back from a decoder as they went in.
#include "ExportMediaTestSupport.h"

#include "video/CVideoDecoderFFMPEG.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace exporttest;

TEST(CVideoEncoder, PresetNamesInDialogOrderAndMediumOutside)
{
    const struct {
        int index;
        const char* name;
    } cases[] = { { 0, "ultrafast" }, { 1, "superfast" }, { 2, "veryfast" }, { 3, "faster" }, { 4, "fast" },
        { 5, "medium" }, { 6, "slow" }, { 7, "slower" }, { 8, "veryslow" }, { 9, "medium" }, { -1, "medium" } };
    for (const auto& c : cases)
        EXPECT_STREQ(CVideoEncoder::presetName(c.index), c.name) << c.index;
}

// Encoded pictures decode to the colours drawn, at their own size (odd sizes included), with a
// key frame every GOP and the preset the creator chose.
TEST(CVideoEncoder, PicturesSurviveEncodingAtTheirOwnSize)
{
    const struct {
        int width, height, preset;
    } sizes[] = { { 64, 48, 0 }, { 33, 17, 5 } };
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        CVideoEncoder encoder;
        encoder.presetIndex = s.preset;
        encoder.open(30, s.width, s.height, 30);
        ASSERT_TRUE(encoder.isOpen());
        const std::vector<EncodedPacket> packets = encodeFrames(encoder, 61);
        ASSERT_EQ(packets.size(), 61u);
        int keys = 0;
        for (const EncodedPacket& p : packets)
            keys += p.key ? 1 : 0;
        EXPECT_EQ(keys, 3); // frames 0, 30, 60

        CVideoDecoderFFMPEG decoder;
        ASSERT_TRUE(decoder.open(AV_CODEC_ID_H264, s.width & ~1, s.height & ~1));
        decoder.setOutputSize(0, 0);
        std::uint8_t* picture = nullptr;
        for (const EncodedPacket& p : packets)
            if ((picture = decoder.decode(p.data.data(), int(p.data.size()), true)))
                break;
        ASSERT_NE(picture, nullptr);
        // Odd sizes are coded at the even size below them.
        ASSERT_EQ(decoder.outputWidth(), s.width & ~1);
        ASSERT_EQ(decoder.outputHeight(), s.height & ~1);
        // Away from the edge and the bar: left blue-ish, right red-ish, within a codec's tolerance.
        auto near = [](int a, int b) { return std::abs(a - b) <= 24; };
        const int w = decoder.outputWidth();
        const std::uint8_t* left = picture + (std::size_t(s.height / 2) * w + w / 4 - 1) * 4;
        const std::uint8_t* right = picture + (std::size_t(s.height / 2) * w + 3 * w / 4 + 1) * 4;
        EXPECT_TRUE(near(left[0], 200) && near(left[2], 30)) << int(left[0]) << "," << int(left[2]);
        EXPECT_TRUE(near(right[0], 30) && near(right[2], 200)) << int(right[0]) << "," << int(right[2]);
    }
}

TEST(CVideoEncoder, UnopenedEncoderRefusesPictures)
{
    CVideoEncoder encoder;
    encoder.open(30, 0, 48, 30);
    EXPECT_FALSE(encoder.isOpen());
    const std::vector<std::uint8_t> picture = quadrantPicture(64, 48, 0);
    EXPECT_FALSE(encoder.convertFrame(picture.data()));
}
