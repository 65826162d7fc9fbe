/*
 * Checks the simulated thermal cameras from pixel values to recorded day data, live packets and
 * setup lines. ThermalScene supplies the known temperatures, which the tests look for in raw
 * sensor bytes, in a drawn dual view and in the payloads of a media loop. Day records are decoded
 * by hand here and compared with the same sample formula the simulator exposes. The final test
 * carries each device type through setupLines, buildSetup and readSetup to show that kind and type
 * survive.
 */
#include "SimRecordings.h"
#include "SimSetupText.h"
#include "SimThermal.h"
#include "SimTimeline.h"
#include "SimWire.h"
#include "SimZone.h"
#include "media/MediaLoop.h"
#include "media/MediaPackets.h"
#include "media/ThermalScene.h"

#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <iterator>

TEST(SimThermal, Utf8FilesBecomeUtf16Texts)
{
    EXPECT_EQ(sim::utf8ToUtf16("ROI = x\n"), u"ROI = x\n");
    EXPECT_EQ(sim::utf8ToUtf16("T\xC3\xA4nk \xE2\x82\xAC \xF0\x9F\x94\xA5"), u"T\u00E4nk \u20AC \U0001F525");
    // A cut sequence and a stray continuation byte each become one replacement.
    EXPECT_EQ(sim::utf8ToUtf16("a\xE2\x82"), u"a\uFFFD\uFFFD");
    // A stray byte must not swallow its neighbour: the z after it is kept.
    EXPECT_EQ(sim::utf8ToUtf16("\x80z"), u"\uFFFDz");
}

TEST(SimThermal, SceneHoldsItsSpotsAtKnownPixels)
{
    // Raw pixels count hundredths of a kelvin, so 100 degrees is (100 + 273.15) * 100 = 37315, -10
    // degrees is 26315, and the 25 degree background is 29815.
    const sim::ThermalScene scene { 100.0, -10.0 };
    for (int frame : { 0, 37, 99 }) {
        const auto v = scene.values(frame, 160, 120);
        // The hot spot's column depends on the frame while its row and the cold spot do not, hence
        // the three frames. One pixel left of hx must already be background.
        const int hx = sim::ThermalScene::hotX(frame, 160), hy = sim::ThermalScene::hotY(120);
        EXPECT_EQ(v[std::size_t(hx + 1 + (hy + 1) * 160)], 37315);
        EXPECT_EQ(v[std::size_t(hx - 1 + hy * 160)], 29815);
        EXPECT_EQ(v[std::size_t(sim::ThermalScene::coldX(160) + sim::ThermalScene::coldY(120) * 160)], 26315);
    }
    const auto bytes = scene.bytes(0, 80, 60);
    ASSERT_EQ(bytes.size(), 80u * 60u * 2u);
    EXPECT_EQ(bytes[0], 0x77); // 29815 little-endian
    EXPECT_EQ(bytes[1], 0x74);
}

TEST(SimThermal, DayRecordsFollowThePublishedFormulaForEachItem)
{
    sim::SimZone zone;
    ASSERT_TRUE(sim::SimZone::load("Europe/Berlin", zone, nullptr));
    // This "now" is 12:00 UTC on 30 March 2024, the same day that is requested below, so the
    // timeline has history to offer for it.
    sim::Timeline timeline(5, 3, 1711800000);
    sim::SimRecordings rec { 5, timeline, zone, sim::SimOptions::channelsFromKinds("vtv") };
    const std::vector<std::uint8_t> data = rec.thermalDay(1, 2024, 3, 30, 3);
    ASSERT_GT(data.size(), 10u);
    std::int64_t base = 0;
    int seen[3] = {};
    // Records are ten bytes long. One starting with 0xFF carries a 64-bit base time at byte 2; the
    // others hold the item in byte 2, seconds after the base in byte 3, and three 16-bit values
    // from byte 4. With a base of 1000 and a byte 3 of 10, the sample belongs to second 1010.
    for (std::size_t at = 0; at + 10 <= data.size(); at += 10) {
        const std::uint8_t* r = data.data() + at;
        if (r[0] == 0xFF) {
            base = sim::wire::i64At(r, 2);
            continue;
        }
        // Stops the test before an unexpected item number could index past seen.
        ASSERT_LT(r[2], 3);
        ++seen[r[2]];
        const auto v = sim::SimRecordings::thermalSample(base + r[3], r[2]);
        // The cast restores the sign of values below zero: 65036 on the wire is -500, or -5.00
        // degrees.
        EXPECT_EQ(std::int16_t(sim::wire::u16At(r, 4)), v.highest);
        EXPECT_EQ(std::int16_t(sim::wire::u16At(r, 6)), v.lowest);
        EXPECT_EQ(std::int16_t(sim::wire::u16At(r, 8)), v.mean);
    }
    EXPECT_GT(seen[2], 0);
    EXPECT_EQ(seen[0], seen[2]);

    // Item 0's times: 5 s and 6 s gaps among the 10 s steps; item 2 beyond 0 .. 100 degrees in
    // half degrees.
    std::set<std::int64_t> gaps;
    // -1 marks that no item 0 record has been met, so the first one yields no gap.
    std::int64_t last = -1;
    bool below = false, above = false, halves = true;
    for (std::size_t at = 0; at + 10 <= data.size(); at += 10) {
        const std::uint8_t* r = data.data() + at;
        if (r[0] == 0xFF) {
            base = sim::wire::i64At(r, 2);
            continue;
        }
        if (r[2] == 0) {
            if (last >= 0)
                gaps.insert(base + r[3] - last);
            last = base + r[3];
        } else if (r[2] == 2) {
            const auto mean = std::int16_t(sim::wire::u16At(r, 8));
            below = below || mean < 0;
            // Values are hundredths of a degree: 10000 is 100 degrees and a half-degree step is
            // 50. The remainder test also works for negative values.
            above = above || mean > 10000;
            halves = halves && mean % 50 == 0;
        }
    }
    // Looks for these gaps among others, since breaks in the recording may add longer ones to the
    // set.
    EXPECT_TRUE(gaps.count(5) && gaps.count(6) && gaps.count(10));
    EXPECT_TRUE(below && above && halves);
    EXPECT_EQ(sim::SimRecordings::thermalSample(0, 0).mean, 2500);
    EXPECT_EQ(sim::SimRecordings::thermalSample(21600, 0).mean, 3300);
}

TEST(SimThermal, DualViewShowsTheSensorPictureInTheMiddleOfThePicture)
{
    const sim::ThermalScene scene { 100.0, -10.0 };
    constexpr int kW = 320, kH = 240, kFrame = 7;
    for (const int sensorWidth : { 160, 80 }) {
        // Both sensors fill the same 160x120 area: the 80x60 one is drawn with every pixel
        // doubled.
        const int sensorHeight = sensorWidth * 3 / 4, scale = 160 / sensorWidth;
        // Starting from 0 proves that drawView paints the surround itself, because the border is
        // expected to be 16.
        std::vector<std::uint8_t> luma(std::size_t(kW * kH), 0);
        scene.drawView(luma.data(), kW, kW, kH, kFrame, sensorWidth, sensorHeight);
        // Top-left pixel of sensor pixel (x, y) in the picture.
        const auto at = [&](int x, int y) { return luma[std::size_t(80 + x * scale + (60 + y * scale) * kW)]; };
        const int hx = sim::ThermalScene::hotX(kFrame, sensorWidth), hy = sim::ThermalScene::hotY(sensorHeight);
        // The three expected brightnesses lie on one line, 55 + 1.8 per degree: 100 degrees gives
        // 235, 25 gives 100 and -10 gives 37.
        EXPECT_EQ(at(hx + 1, hy + 1), 235) << sensorWidth;
        EXPECT_EQ(at(hx - 1, hy), 100) << sensorWidth;
        EXPECT_EQ(at(sim::ThermalScene::coldX(sensorWidth), sim::ThermalScene::coldY(sensorHeight)), 37) << sensorWidth;
        EXPECT_EQ(at(0, 0), 100) << sensorWidth;
        EXPECT_EQ(at(sensorWidth - 1, sensorHeight - 1), 100) << sensorWidth;
        // Black just around it.
        for (const auto& [x, y] : { std::pair { 79, 60 }, { 80, 59 }, { 240, 179 }, { 239, 180 } })
            EXPECT_EQ(luma[std::size_t(x + y * kW)], 16) << sensorWidth << " at " << x << "," << y;
    }
}

TEST(SimThermal, RawFaultsShapeThePayloadAndItsCodes)
{
    struct Case {
        sim::RawFault fault;
        std::size_t bytes160;
        std::uint8_t code160, code80;
    };
    // A whole frame is 160 * 120 * 2 = 38400 bytes. Short and Long differ by 320 bytes, one sensor
    // row, and Odd loses a single byte, splitting the last pixel. Mismatched keeps the size but
    // swaps the two codes.
    const Case cases[] = {
        { sim::RawFault::None, 38400, 255, 254 },
        { sim::RawFault::Short, 38400 - 320, 255, 254 },
        { sim::RawFault::Long, 38400 + 320, 255, 254 },
        { sim::RawFault::Odd, 38399, 255, 254 },
        { sim::RawFault::Mismatched, 38400, 254, 255 },
    };
    const auto scene = sim::ThermalScene { 100.0, -10.0 }.bytes(3, 160, 120);
    for (const Case& c : cases) {
        sim::ChannelFormat f { sim::VideoCodec::RawThermal160, 255, 0, 0, sim::AudioCodec::None };
        f.rawFault = c.fault;
        const auto payload = sim::rawThermalPayload(f, 3, 160, 120);
        ASSERT_EQ(payload.size(), c.bytes160) << int(c.fault);
        // Compares the shared length, so a shortened payload is not read past its end and the
        // extra row of a long one is left unchecked.
        const std::size_t common = std::min(payload.size(), scene.size());
        EXPECT_TRUE(std::equal(scene.begin(), scene.begin() + std::ptrdiff_t(common), payload.begin())) << int(c.fault);
        EXPECT_EQ(sim::rawThermalCode(f, false), c.code160) << int(c.fault);
        EXPECT_EQ(sim::rawThermalCode(f, true), c.code80) << int(c.fault);
        // A single camera's loop carries them in its packets' codec and resolution bytes.
        std::string error;
        const auto loop = sim::makeMediaLoop(0, f, sim::MediaOptions {}, 1, &error);
        ASSERT_TRUE(loop) << error;
        EXPECT_EQ(sim::wireCodecByte(loop->format), c.code160) << int(c.fault);
        EXPECT_EQ(loop->format.resolutionCode, c.code160) << int(c.fault);
        // Index 3 matches the frame number the payload was built with, so loop packets and direct
        // payloads must agree frame by frame.
        EXPECT_EQ(loop->video[3].data, payload) << int(c.fault);
    }
}

TEST(SimThermal, ThermalDeviceTypesGiveKindSensorAndSetupLine)
{
    struct Case {
        const char* type;
        bool dual, small;
    };
    const Case cases[] = {
        { "XAR_160x120", false, false },
        { "XAR_80x60", false, true },
        { "XAR_DUAL", true, true },
        { "XAR_DUAL_80x60", true, true },
        { "XAR_DUAL_80x60_PRIMARY", true, true },
        { "XAR_DUAL_80x60_SECONDARY", true, true },
        { "XAR_DUAL_160x120", true, false },
        { "XAR_DUAL_160x120_PRIMARY", true, false },
        { "XAR_DUAL_160x120_SECONDARY", true, false },
    };
    sim::SimOptions o = sim::SimOptions::defaults();
    // One plain video channel per case; setThermalType then changes each in place.
    o.channels = sim::SimOptions::channelsFromKinds(std::string(std::size(cases), 'v'));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        sim::ChannelSpec& spec = o.channels[i];
        ASSERT_TRUE(sim::setThermalType(spec, cases[i].type)) << cases[i].type;
        EXPECT_EQ(spec.kind, cases[i].dual ? sim::ChannelKind::DualThermal : sim::ChannelKind::Thermal) << cases[i].type;
        EXPECT_EQ(sim::hasSmallSensor(spec), cases[i].small) << cases[i].type;
    }
    sim::ChannelSpec other;
    // An unknown size and a lowercase spelling are both refused, and a refused call must leave the
    // kind as it was.
    EXPECT_FALSE(sim::setThermalType(other, "XAR_320x240"));
    EXPECT_FALSE(sim::setThermalType(other, "xar_80x60"));
    EXPECT_EQ(other.kind, sim::ChannelKind::Video);
    // The setup text names each type, and reading the text back gives the same cameras.
    const sim::Cipher same = [](const std::string& s) { return s; };
    std::string text;
    for (const std::string& line : sim::setupLines(o, 3300, same))
        text += line + "\n";
    for (const Case& c : cases)
        EXPECT_NE(text.find(std::string(": MAKER : ") + c.type + " :"), std::string::npos) << c.type;
    sim::SetupContent read;
    std::string error;
    ASSERT_TRUE(sim::readSetup(sim::buildSetup(o, 3300, same).bytes, same, read, &error)) << error;
    ASSERT_EQ(read.channels.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Matching by index relies on the channels returning in the order they were written.
        EXPECT_EQ(read.channels[i].deviceType, cases[i].type);
        EXPECT_EQ(read.channels[i].kind, o.channels[i].kind) << cases[i].type;
    }
}
