// The slim belt's buttons: where they sit at two scales, their letters, and how they fade
// between the control modes.
#include "TimebeltTestSupport.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

using belttest::berlin;
using belttest::TimebeltTest;

namespace
{

const std::int64_t kDay = berlin(2024, 6, 12);

const TimebeltFrameState::Button* find(const TimebeltFrameState& s, int id)
{
    for (const auto& b : s.buttons)
        if (b.face.id == id)
            return &b;
    return nullptr;
}

TEST_F(TimebeltTest, ButtonRectanglesAtBothScales)
{
    struct Case {
        float scale;
        int width, height;
        bool all;
        std::vector<std::pair<int, UIRect>> rects;
    } cases[] = {
        { 1.0f, 800, 140, false,
            { { 1024, UIRect::fromXYWH(6, 96, 38, 38) }, { 1001, UIRect::fromXYWH(47, 96, 38, 38) },
                { 1002, UIRect::fromXYWH(88, 96, 38, 38) }, { 1011, UIRect::fromXYWH(6, 96, 38, 38) },
                { 1010, UIRect::fromXYWH(47, 96, 38, 38) }, { 1013, UIRect::fromXYWH(47, 96, 38, 38) },
                { 1012, UIRect::fromXYWH(88, 96, 38, 38) }, { 1020, UIRect::fromXYWH(731, 71, 30, 30) },
                { 1022, UIRect::fromXYWH(764, 71, 30, 30) }, { 1021, UIRect::fromXYWH(731, 104, 30, 30) },
                { 1023, UIRect::fromXYWH(764, 104, 30, 30) }, { 1025, UIRect::fromXYWH(739, -7, 25, 25) },
                { 1026, UIRect::fromXYWH(772, -7, 25, 25) } } },
        { 1.0f, 800, 140, true,
            { { 1003, UIRect::fromXYWH(47, 96, 38, 38) }, { 1004, UIRect::fromXYWH(88, 96, 38, 38) },
                { 1001, UIRect::fromXYWH(129, 96, 38, 38) }, { 1002, UIRect::fromXYWH(170, 96, 38, 38) },
                { 1005, UIRect::fromXYWH(211, 96, 38, 38) }, { 1007, UIRect::fromXYWH(252, 96, 38, 38) },
                { 1008, UIRect::fromXYWH(293, 96, 38, 38) }, { 1030, UIRect::fromXYWH(5, 35, 38, 34) },
                { 1031, UIRect::fromXYWH(5, 70, 38, 34) } } },
        { 1.5f, 1200, 210, false,
            { { 1024, UIRect::fromXYWH(9, 144, 57, 57) }, { 1001, UIRect::fromXYWH(71, 144, 57, 57) },
                { 1002, UIRect::fromXYWH(132, 144, 57, 57) }, { 1020, UIRect::fromXYWH(1096, 106, 45, 45) },
                { 1022, UIRect::fromXYWH(1146, 106, 45, 45) }, { 1021, UIRect::fromXYWH(1096, 156, 45, 45) },
                { 1023, UIRect::fromXYWH(1146, 156, 45, 45) }, { 1025, UIRect::fromXYWH(1108, -11, 38, 38) },
                { 1026, UIRect::fromXYWH(1158, -11, 38, 38) } } },
    };
    for (const Case& c : cases) {
        makeBelt(c.width, c.height, c.scale, [&](MTTimebeltSlim& b) {
            b.showRewindButtons = b.showSpeedButton = b.showStepButtons = c.all;
            if (c.all) {
                b.addZoomPreset(L"6h:21600");
                b.addZoomPreset(L"1h:3600");
                b.addZoomPreset(L"no colon");
            }
        });
        for (const auto& [id, rect] : c.rects) {
            ASSERT_NE(belt->button(id), nullptr) << id;
            EXPECT_EQ(belt->button(id)->rect, rect) << id << " at " << c.scale;
        }
        EXPECT_EQ(belt->button(1003) != nullptr, c.all);
        EXPECT_EQ(belt->zoomPresets.size(), c.all ? 2u : 0u);
        EXPECT_EQ(belt->clockArea, c.scale == 1.0f ? UIRect::fromXYWH(6, 63, 161, 30) : UIRect::fromXYWH(9, 94, 242, 45));
    }
}

TEST_F(TimebeltTest, OnlyExactlySEGivesTheLettersSAndE)
{
    struct Case {
        std::wstring setting;
        std::wstring first, second;
    } cases[] = { { L"SE", L"S", L"E" }, { L"se", L"A", L"B" }, { L"AB", L"A", L"B" }, { L"SEX", L"A", L"B" } };
    for (const Case& c : cases) {
        makeBelt(800, 140, 1.0f, [&](MTTimebeltSlim& b) { b.exportMarkLetters = c.setting; });
        EXPECT_EQ(belt->markLabels[0], c.first);
        EXPECT_EQ(belt->markLabels[1], c.second);
    }
}

TEST_F(TimebeltTest, ControlModeTransitionsFadeTheirGroupsInTwoPhases)
{
    struct Case {
        std::vector<int> path; // modes set before the measured one
        int to;
        int id;
        float opacity[3]; // at 0.1, 0.3 and 0.5 s
        bool hiddenAfter;
    } cases[] = {
        { {}, 1, 1001, { 0.5f, 0.0f, 0.0f }, true },
        { {}, 1, 1010, { 0.0f, 0.5f, 1.0f }, false },
        { {}, 1, 1020, { 1.0f, 0.5f, 0.0f }, true },
        { { 1 }, 0, 1010, { 0.5f, 0.0f, 0.0f }, true },
        { { 1 }, 0, 1007, { 0.5f, 0.0f, 0.0f }, true }, // two channels: step stays away
        { { 1 }, 0, 1001, { 0.0f, 0.5f, 1.0f }, false },
        { { 1 }, 0, 1021, { 0.0f, 0.5f, 1.0f }, false },
        { { 1 }, 2, 1010, { 0.5f, 0.0f, 0.0f }, true },
        { { 1 }, 2, 1013, { 0.0f, 0.5f, 1.0f }, false },
        { { 1, 2 }, 0, 1013, { 0.5f, 0.0f, 0.0f }, true },
        { { 1, 2 }, 0, 1002, { 0.0f, 0.5f, 1.0f }, false },
        { { 1, 2 }, 1, 1013, { 0.5f, 0.0f, 0.0f }, true },
        { { 1, 2 }, 1, 1010, { 0.0f, 0.5f, 1.0f }, false },
        { {}, 2, 1001, { 1.0f, 1.0f, 1.0f }, false }, // 0 -> 2 changes only the mode
    };
    for (const Case& c : cases) {
        makeBelt(800, 140, 1.0f, [](MTTimebeltSlim& b) { b.showStepButtons = true; });
        loadDay(kDay, kDay + 86400, { 0, 1 });
        platform::ManualClock clock;
        for (int mode : c.path) {
            belt->setControlMode(mode);
            clock.advanceMs(1000);
            ASSERT_TRUE(zyntest::pumpUntil([&] { return !belt->fadeRunning; }));
        }
        belt->setControlMode(c.to);
        EXPECT_EQ(belt->controlMode, c.to);
        for (int i = 0; i < 3; ++i) {
            clock.advanceMs(i == 0 ? 100 : 200);
            const TimebeltFrameState state = belt->captureState();
            const auto* b = find(state, c.id);
            ASSERT_NE(b, nullptr);
            EXPECT_NEAR(b->opacity, c.opacity[i], 1e-4) << c.id << " to mode " << c.to << " sample " << i;
        }
        ASSERT_TRUE(zyntest::pumpUntil([&] { return !belt->fadeRunning; }));
        EXPECT_EQ(belt->button(c.id)->hidden, c.hiddenAfter) << c.id << " to mode " << c.to;
        EXPECT_FALSE(belt->button(c.id)->fading);
    }
}

TEST_F(TimebeltTest, StepButtonsFadeInOnlyForOneChannelAndMarksLeaveWithAllRows)
{
    for (std::size_t count : { 1u, 2u }) {
        makeBelt(800, 140, 1.0f, [](MTTimebeltSlim& b) { b.showStepButtons = true; });
        std::vector<std::int32_t> list(count);
        for (std::size_t i = 0; i < count; ++i)
            list[i] = std::int32_t(i);
        loadDay(kDay, kDay + 86400, list);
        belt->setExportRangeStart(kDay + 5);
        platform::ManualClock clock;
        belt->selectChannel(0);
        EXPECT_EQ(belt->exportMarkStart, 0);
        clock.advanceMs(500);
        ASSERT_TRUE(zyntest::pumpUntil([&] { return !belt->fadeRunning; }));
        EXPECT_EQ(belt->button(1007)->hidden, count != 1) << count;
        EXPECT_EQ(belt->button(1008)->hidden, count != 1) << count;
        EXPECT_FALSE(belt->button(1020)->hidden);
        belt->selectChannel(-1);
        clock.advanceMs(500);
        ASSERT_TRUE(zyntest::pumpUntil([&] { return !belt->fadeRunning; }));
        EXPECT_TRUE(belt->button(1020)->hidden);
        EXPECT_TRUE(belt->button(1021)->hidden);
    }
}

} // namespace

namespace
{

TEST_F(TimebeltTest, PresetsPastTheTenthGetNoButtonAndAPresetAnimatesToItsSpan)
{
    makeBelt(800, 400, 1.0f, [](MTTimebeltSlim& b) {
        for (int i = 1; i <= 12; ++i)
            b.addZoomPreset(std::to_wstring(i) + L"h:" + std::to_wstring(i * 3600));
    });
    page.setSpans(0, { { kDay + 3600, kDay + 7200 } });
    loadDay(kDay, kDay + 86400, { 0 });
    EXPECT_EQ(belt->zoomPresets.size(), 12u);
    EXPECT_NE(belt->button(1039), nullptr);
    EXPECT_EQ(belt->button(1040), nullptr);
    EXPECT_EQ(belt->button(1039)->rect, UIRect::fromXYWH(5, 35 + 9 * 33, 38, 32)); // (400 - 10 - 69) / 10 = 32
    platform::ManualClock clock;
    const QPoint centre = belt->button(1031)->rect.toQRect().center(); // "2h"
    zyntest::mouseMove(belt.get(), centre);
    zyntest::mouseClick(belt.get(), centre);
    clock.advanceMs(600);
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !belt->zoomAnimating; }));
    EXPECT_FLOAT_EQ(belt->zoom(), 13.0f); // 93600 / 7200
}

} // namespace
