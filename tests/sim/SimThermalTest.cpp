#include "SimRecordings.h"
#include "SimThermal.h"
#include "SimTimeline.h"
#include "SimWire.h"
#include "SimZone.h"
#include "media/ThermalScene.h"

#include <gtest/gtest.h>

TEST(SimThermal, Utf8FilesBecomeUtf16Texts)
{
    EXPECT_EQ(sim::utf8ToUtf16("ROI = x\n"), u"ROI = x\n");
    EXPECT_EQ(sim::utf8ToUtf16("T\xC3\xA4nk \xE2\x82\xAC \xF0\x9F\x94\xA5"), u"T\u00E4nk \u20AC \U0001F525");
    // A cut sequence and a stray continuation byte each become one replacement.
    EXPECT_EQ(sim::utf8ToUtf16("a\xE2\x82"), u"a\uFFFD\uFFFD");
    EXPECT_EQ(sim::utf8ToUtf16("\x80z"), u"\uFFFDz");
}

TEST(SimThermal, SceneHoldsItsSpotsAtKnownPixels)
{
    const sim::ThermalScene scene { 100.0, -10.0 };
    for (int frame : { 0, 37, 99 }) {
        const auto v = scene.values(frame, 160, 120);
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
    sim::Timeline timeline(5, 3, 1711800000);
    sim::SimRecordings rec { 5, timeline, zone, sim::SimOptions::channelsFromKinds("vtv") };
    const std::vector<std::uint8_t> data = rec.thermalDay(1, 2024, 3, 30, 3);
    ASSERT_GT(data.size(), 10u);
    std::int64_t base = 0;
    int seen[3] = {};
    for (std::size_t at = 0; at + 10 <= data.size(); at += 10) {
        const std::uint8_t* r = data.data() + at;
        if (r[0] == 0xFF) {
            base = sim::wire::i64At(r, 2);
            continue;
        }
        ASSERT_LT(r[2], 3);
        ++seen[r[2]];
        const auto v = sim::SimRecordings::thermalSample(base + r[3], r[2]);
        EXPECT_EQ(std::int16_t(sim::wire::u16At(r, 4)), v.highest);
        EXPECT_EQ(std::int16_t(sim::wire::u16At(r, 6)), v.lowest);
        EXPECT_EQ(std::int16_t(sim::wire::u16At(r, 8)), v.mean);
    }
    EXPECT_GT(seen[2], 0);
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_EQ(sim::SimRecordings::thermalSample(0, 0).mean, 2500);
    EXPECT_EQ(sim::SimRecordings::thermalSample(21600, 0).mean, 3300);
}
