/*
 * Checks the packet type, its 24-byte header, the registry of named packets and the tables that
 * translate code bytes. A header is read from wire bytes and written back to show that both
 * directions agree, and packets are copied to see which parts follow the source. The code tables
 * are sampled at their ends and just outside them, where a wrong bound would show. The video codes
 * are also tried against the linked FFmpeg.
 */
#include "server/MTData.h"
#include "server/MTDataCodes.h"

#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

TEST(MTDataHeader, ReadsAndWritesTheWireLayout)
{
    // Numbers are little endian: 0x10, 0x20, 0x30, 0x00 reads as 0x302010. In the second byte,
    // 0x83, bit 7 says that a preset is given and the low bits hold its number, 3.
    const std::uint8_t wire[24] = {
        7, 0x83, 2, 255, // marker 0, preset 3, rotation 2, marker
        0x10, 0x20, 0x30, 0x00, // length 0x302010
        0x00, 0xE1, 0xF5, 0x05, 0x00, 0x00, 0x00, 0x00, // time 100000000
        0xE7, 0x03, // 999 ms
        1, 1, 2, 0, 2, 0x44, // flags, key frame, H.264, code 0, flags 2, tile state
    };
    MTDataHeader h = MTDataHeader::fromBytes(wire);
    EXPECT_EQ(h.marker0, 7);
    EXPECT_EQ(h.presetNumber(), 3);
    EXPECT_EQ(h.rotation, 2);
    EXPECT_EQ(h.marker, 255);
    EXPECT_EQ(h.length, 0x302010u);
    EXPECT_EQ(h.time, 100000000);
    EXPECT_EQ(h.milliseconds, 999);
    EXPECT_EQ(h.flags, 1);
    EXPECT_EQ(h.frameType, MTDataHeader::kKeyFrame);
    EXPECT_EQ(h.codec, 2);
    EXPECT_EQ(h.format, 0);
    EXPECT_EQ(h.flags2, 2);
    EXPECT_EQ(h.tileState, 0x44);
    EXPECT_TRUE(h.hasPictureSize());
    // The target starts as zeros, so a nonzero field that is read but not written back makes the
    // comparison fail.
    std::uint8_t back[24] = {};
    h.toBytes(back);
    EXPECT_EQ(std::memcmp(back, wire, 24), 0);

    // Preset code 255 means no preset, as does a code without bit 7.
    h.presetCode = 255;
    EXPECT_EQ(h.presetNumber(), -1);
    h.presetCode = 5;
    EXPECT_EQ(h.presetNumber(), -1);
    // Only key frames with code 0 carry the picture size.
    h.frameType = MTDataHeader::kDeltaFrame;
    EXPECT_FALSE(h.hasPictureSize());
    h.frameType = MTDataHeader::kKeyFrame;
    h.format = 18;
    EXPECT_FALSE(h.hasPictureSize());
}

TEST(MTData, NewPacketIsEmptyWithMarkerBytesSet)
{
    MTData p;
    std::uint8_t bytes[24];
    p.header.toBytes(bytes);
    // The bytes not listed are zero, so the marker at index 3 is the one nonzero byte of a new
    // header.
    const std::uint8_t expected[24] = { 0, 0, 0, 255 };
    EXPECT_EQ(std::memcmp(bytes, expected, 24), 0);
    EXPECT_EQ(p.length(), 0);
    EXPECT_EQ(p.capacity(), 0);
    EXPECT_EQ(p.granularity(), 256);
}

TEST(MTData, CopyFromCopiesPayloadAndEveryFieldAndHonoursTheMinimum)
{
    MTData source;
    source.set("abcdef", 6);
    source.header.frameType = MTDataHeader::kKeyFrame;
    source.header.length = 6;
    source.header.time = 42;
    source.singleFrame = 1;
    source.width = 1920;
    source.height = 1080;
    source.spare = 9;

    MTData copy;
    // The second argument is a minimum capacity: 6 bytes are copied, yet the block must hold at
    // least 1000. The length still follows the source.
    copy.copyFrom(source, 1000);
    EXPECT_EQ(copy.length(), 6);
    EXPECT_GE(copy.capacity(), 1000);
    EXPECT_EQ(std::memcmp(copy.data(), "abcdef", 6), 0);
    EXPECT_EQ(copy.header.time, 42);
    EXPECT_EQ(copy.singleFrame, 1);
    EXPECT_EQ(copy.width, 1920);
    EXPECT_EQ(copy.height, 1080);
    EXPECT_EQ(copy.spare, 9);

    // A source without payload empties the copy but leaves its block.
    MTData empty;
    // The other fields are still taken from the empty source, so the width falls back to 0 while
    // the block stays ready for reuse.
    copy.copyFrom(empty);
    EXPECT_EQ(copy.length(), 0);
    EXPECT_GE(copy.capacity(), 1000);
    EXPECT_EQ(copy.width, 0);
}

TEST(MTDataRegistry, SameNameSamePacketAndNamesAreCaseSensitive)
{
    // Addresses are compared because the registry must hand out the same object again, not an
    // equal copy. The width set here therefore stays visible to later callers using this name, and
    // a test that needs an untouched packet has to pick a name of its own.
    MTData& a = MTDataRegistry::get("bufExport:Video");
    a.width = 77;
    EXPECT_EQ(&MTDataRegistry::get("bufExport:Video"), &a);
    EXPECT_EQ(MTDataRegistry::get("bufExport:Video").width, 77);
    EXPECT_NE(&MTDataRegistry::get("bufexport:video"), &a);
    EXPECT_EQ(MTDataRegistry::get("fresh").header.marker, 255);
}

TEST(MTDataCodes, ResolutionCodes)
{
    struct Case {
        std::uint8_t code;
        int width, height;
        const wchar_t* text;
    };
    // Code 0 and unassigned codes both give a size of 0 by 0, but their texts differ: "N/A" for 0
    // and "0x0" for 46 or 253.
    const Case cases[] = {
        { 0, 0, 0, L"N/A" },
        { 1, 720, 480, L"720x480" },
        { 15, 1600, 240, L"1600x240" },
        { 18, 1920, 1080, L"1920x1080" },
        { 29, 3840, 2160, L"3840x2160" },
        { 40, 1280, 1028, L"1280x1028" },
        { 45, 2592, 1944, L"2592x1944" },
        { 46, 0, 0, L"0x0" },
        { 253, 0, 0, L"0x0" },
        { 254, 80, 60, L"80x60" },
        { 255, 160, 120, L"160x120" },
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that the function writes both outputs even when the code is
        // unknown.
        int w = -1, h = -1;
        resolutionCodeToSize(c.code, w, h);
        EXPECT_EQ(w, c.width) << int(c.code);
        EXPECT_EQ(h, c.height) << int(c.code);
        EXPECT_EQ(resolutionCodeText(c.code), c.text) << int(c.code);
    }
}

TEST(MTDataCodes, AudioFormatAndCodecCodes)
{
    struct Case {
        std::uint8_t code;
        int rate, channels;
        const wchar_t* text;
    };
    // The stereo codes repeat the mono rates 17 places later: 1 and 18 are 8000, 10 and 27 are
    // 48000, 17 and 34 are 352800. Code 35 is the first one past the table.
    const Case cases[] = {
        { 0, 0, 0, L"N/A" },
        { 1, 8000, 1, L"8000x1" },
        { 10, 48000, 1, L"48000x1" },
        { 17, 352800, 1, L"352800x1" },
        { 18, 8000, 2, L"8000x2" },
        { 27, 48000, 2, L"48000x2" },
        { 34, 352800, 2, L"352800x2" },
        { 35, 0, 0, L"0x0" },
        { 255, 0, 0, L"0x0" },
    };
    for (const Case& c : cases) {
        int rate = -1, channels = -1;
        audioFormatCodeToRate(c.code, rate, channels);
        EXPECT_EQ(rate, c.rate) << int(c.code);
        EXPECT_EQ(channels, c.channels) << int(c.code);
        EXPECT_EQ(audioFormatCodeText(c.code), c.text) << int(c.code);
    }
    // Codes 1 and 2 share one text, so the text cannot be turned back into a code.
    EXPECT_EQ(audioCodecCodeText(1), L"PCM");
    EXPECT_EQ(audioCodecCodeText(2), L"PCM");
    EXPECT_EQ(audioCodecCodeText(3), L"PCM muLaw");
    EXPECT_EQ(audioCodecCodeText(4), L"PCM aLaw");
    EXPECT_EQ(audioCodecCodeText(5), L"AAC");
    EXPECT_EQ(audioCodecCodeText(0), L"N/A");
    EXPECT_EQ(audioCodecCodeText(6), L"N/A");
}

TEST(MTDataCodes, VideoCodecBytesNameTheLinkedFFmpegsDecoders)
{
    EXPECT_EQ(videoCodecCodeToAVCodecId(1), AV_CODEC_ID_MPEG4);
    EXPECT_EQ(videoCodecCodeToAVCodecId(2), AV_CODEC_ID_H264);
    EXPECT_EQ(videoCodecCodeToAVCodecId(253), AV_CODEC_ID_H264);
    EXPECT_EQ(videoCodecCodeToAVCodecId(3), AV_CODEC_ID_HEVC);
    EXPECT_EQ(videoCodecCodeToAVCodecId(254), AV_CODEC_ID_RAWVIDEO);
    EXPECT_EQ(videoCodecCodeToAVCodecId(255), AV_CODEC_ID_RAWVIDEO);
    // Unassigned codes give 0, which is AV_CODEC_ID_NONE in FFmpeg, so a caller can test for it
    // before looking up a decoder.
    for (int code : { 0, 4, 5, 100, 252 })
        EXPECT_EQ(videoCodecCodeToAVCodecId(std::uint8_t(code)), 0) << code;
    // Each mapped id has a decoder in this FFmpeg.
    for (int code : { 1, 2, 3, 253, 254 })
        EXPECT_NE(avcodec_find_decoder(AVCodecID(videoCodecCodeToAVCodecId(std::uint8_t(code)))), nullptr)
            << code;
}
