#include "SimThermal.h"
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
