#include "playback/MTTimebeltScale.h"
#include "playback/TimebeltSpeedList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

MTTimebeltScale scaleOf(int before, int after, int width)
{
    MTTimebeltScale s;
    s.init(before, after);
    s.resize(width);
    return s;
}

TEST(TimebeltScale, DefaultRangeAndLimitsOnAnEightHundredPixelBody)
{
    MTTimebeltScale s = scaleOf(1, 1, 800);
    EXPECT_DOUBLE_EQ(s.totalSpan, 93600);
    EXPECT_FLOAT_EQ(s.maxZoom, 1170.0f);
    EXPECT_DOUBLE_EQ(s.secondsPerPixel, 117.0); // 26 hours across 800 pixels
    EXPECT_DOUBLE_EQ(s.viewCentre, 43200);
    EXPECT_NEAR(s.overviewStartX, 0, 1e-9);
    EXPECT_NEAR(s.overviewEndX, 800, 1e-9);
    for (int i = 0; i < 200; ++i)
        s.wheel(+1);
    EXPECT_FLOAT_EQ(s.zoom, 1170.0f);
    EXPECT_NEAR(s.secondsPerPixel, 0.1, 1e-6);
    for (int i = 0; i < 200; ++i)
        s.wheel(-1);
    EXPECT_FLOAT_EQ(s.zoom, 1.0f);
}

TEST(TimebeltScale, UnequalExtraHoursCentreTheRange)
{
    MTTimebeltScale s = scaleOf(2, 4, 1000);
    EXPECT_DOUBLE_EQ(s.totalSpan, 108000);
    EXPECT_DOUBLE_EQ(s.viewCentre, 46800);
    EXPECT_DOUBLE_EQ(s.overviewX(-7200), 0);
    EXPECT_DOUBLE_EQ(s.overviewX(86400 + 14400), 1000);
    EXPECT_EQ(s.offsetAtOverviewX(500), 46800);
}

// The view centre may go from the range's start to its end: the end is the day's end plus the
// hours after it, whatever the hours before it.
TEST(TimebeltScale, TheViewReachesTheRangesEndWhateverTheHoursBefore)
{
    struct Case {
        int before, after;
    };
    for (const Case c : { Case { 1, 1 }, Case { 1, 4 }, Case { 4, 1 }, Case { 0, 3 }, Case { 3, 0 } }) {
        MTTimebeltScale s = scaleOf(c.before, c.after, 1000);
        SCOPED_TRACE(testing::Message() << c.before << " / " << c.after);
        EXPECT_DOUBLE_EQ(s.rangeStartOffset, -3600.0 * c.before);
        EXPECT_DOUBLE_EQ(s.overviewEndOffset, 86400 + 3600.0 * c.after);
        EXPECT_NEAR(s.overviewStartX, 0, 1e-6);
        EXPECT_NEAR(s.overviewEndX, 1000, 1e-6);
        s.setDaylightShift(-3600);
        EXPECT_DOUBLE_EQ(s.overviewEndOffset, 86400 + 3600.0 * c.after - 3600);
    }
}

TEST(TimebeltScale, BodyAndOverviewMappingsAgreeBothWays)
{
    MTTimebeltScale s = scaleOf(1, 1, 800);
    const std::int64_t day = 1'700'000'000;
    s.setZoom(26.0f); // one hour across the width
    s.viewCentre = 30000;
    s.recompute();
    EXPECT_DOUBLE_EQ(s.bodyX(day + 30000, day), 400);
    EXPECT_DOUBLE_EQ(s.bodyX(day + 30000 + 450, day), 500);
    EXPECT_EQ(s.timeAtBodyX(500, day), day + 30450);
    EXPECT_EQ(s.timeAtBodyX(300, day), day + 29550);
    EXPECT_NEAR(s.overviewX(0), 3600.0 * 800 / 93600, 1e-9);
    EXPECT_EQ(s.offsetAtOverviewX(400), 43200);
    EXPECT_NEAR(s.offsetAtOverviewX(200), 43200 - 23400, 1);
}

TEST(TimebeltScale, RecomputeAtWidthZeroChangesNothing)
{
    MTTimebeltScale s;
    s.init(1, 1);
    s.resize(0);
    s.setZoom(5.0f);
    EXPECT_EQ(s.secondsPerPixel, 0);
    EXPECT_EQ(s.pixelsPerSecond, 0);
    MTTimebeltScale sized = scaleOf(1, 1, 800);
    sized.usableWidth = 0;
    sized.recompute();
    EXPECT_FLOAT_EQ(sized.maxZoom, 1170.0f);
    EXPECT_DOUBLE_EQ(sized.secondsPerPixel, 117.0);
}

struct StepCase {
    int before, after;
    bool plus;
    double visible; // seconds across the width before the step
    float expected; // 0: maxZoom, -1: minZoom
};

TEST(TimebeltScale, PlusAndMinusStepsFollowTheSpanTable)
{
    const std::vector<StepCase> cases = {
        { 1, 1, true, 93600, 4.0f }, // plus from zoom 1 goes to 6 hours
        { 1, 1, false, 93600, -1 }, // minus between 12 h and 48 h goes to the whole range
        { 1, 1, false, 50000, -1 },
        { 1, 1, true, 50000, 4.0f },
        { 1, 1, true, 21700, 26.0f }, // 6 h -> 1 h
        { 1, 1, false, 21700, 2.0f }, // 6 h -> 12 h (93600 / 43200 in integer division)
        { 1, 1, true, 3700, 52.0f }, // 1 h -> 30 min
        { 1, 1, false, 1900, 26.0f },
        { 1, 1, true, 400, 0 }, // below 10 min plus reaches the largest zoom
        { 1, 1, false, 400, 156.0f }, // 5..10 min -> 10 min
        { 1, 1, false, 200, 312.0f }, // under 5 min -> 5 min
        { 1, 1, true, 200, 0 },
        { 48, 48, true, 432000, 0 }, // 48 h or more visible: both go to the largest zoom
        { 48, 48, false, 432000, 0 },
    };
    for (const auto& c : cases) {
        MTTimebeltScale s = scaleOf(c.before, c.after, 800);
        const std::int64_t range = (c.before + c.after) * 3600 + 86400;
        const float z = static_cast<float>(range / c.visible);
        const float expected = c.expected == 0 ? s.maxZoom : c.expected < 0 ? s.minZoom : c.expected;
        EXPECT_FLOAT_EQ(s.stepTarget(c.plus, z, range), expected)
            << (c.plus ? "plus" : "minus") << " at visible " << c.visible;
    }
}

TEST(TimebeltScale, PresetsMenuMarksAndAnimation)
{
    MTTimebeltScale s = scaleOf(1, 1, 800);
    EXPECT_FLOAT_EQ(s.presetTarget(93600, 3600), 26.0f);
    EXPECT_FLOAT_EQ(s.presetTarget(93600, 0), s.maxZoom);
    EXPECT_FLOAT_EQ(s.presetTarget(93600, 200000), 1.0f);
    EXPECT_EQ(s.menuPreset(93600), -1);
    s.setZoom(26.0f);
    EXPECT_EQ(s.menuPreset(93600), 3600);
    s.setZoom(27.0f);
    EXPECT_EQ(s.menuPreset(93600), 3466);
    s.setZoom(10000.0f);
    EXPECT_EQ(s.menuPreset(93600), -2);

    EXPECT_FLOAT_EQ(MTTimebeltScale::animatedZoom(1.0f, 5.0f, 0.25f, 0.5f), 3.0f);
    EXPECT_FLOAT_EQ(MTTimebeltScale::animatedZoom(5.0f, 1.0f, 0.125f, 0.5f), 4.0f);
    EXPECT_FLOAT_EQ(MTTimebeltScale::animatedZoom(1.0f, 5.0f, 0.6f, 0.5f), 5.0f);
}

struct SpeedCase {
    std::wstring text;
    std::vector<std::wstring> labels;
    std::vector<float> speeds;
    int current;
    bool warns;
};

TEST(TimebeltSpeeds, ParsesLabelsAndPicksTheNormalSpeed)
{
    const std::vector<SpeedCase> cases = {
        { L"1/2,1,2,4", { L"x1/2", L"x1", L"x2", L"x4" }, { 0.5f, 1, 2, 4 }, 1, false },
        { L"1,1", { L"x1", L"x1" }, { 1, 1 }, 1, false },
        { L"2/4,1", { L"x2/4", L"x1" }, { 0.5f, 1 }, 1, false },
        { L",,1,,2", { L"x1", L"x2" }, { 1, 2 }, 0, false },
        { L"", { L"x1" }, { 1 }, 0, true },
        { L"2,4", { L"x2", L"x4" }, { 2, 4 }, 0, true },
        { L"1/0,1", { L"x1" }, { 1 }, 0, true },
        { L"0,-2,1,3", { L"x1", L"x3" }, { 1, 3 }, 0, true },
        { L" 3x,1", { L"x3", L"x1" }, { 3, 1 }, 1, false },
    };
    for (const auto& c : cases) {
        TimebeltSpeedList list;
        const std::wstring message = list.parse(c.text);
        std::vector<std::wstring> labels;
        std::vector<float> speeds;
        for (const auto& item : list.items) {
            labels.push_back(TimebeltSpeedList::label(item));
            speeds.push_back(item.speed);
        }
        const std::string name(c.text.begin(), c.text.end());
        EXPECT_EQ(labels, c.labels) << name;
        EXPECT_EQ(speeds, c.speeds) << name;
        EXPECT_EQ(list.currentIndex, c.current) << name;
        EXPECT_EQ(message == TimebeltSpeedList::kNoNormalSpeedMessage, c.warns) << name;
        EXPECT_EQ(message.empty(), !c.warns) << name;
    }
}

TEST(TimebeltSpeeds, TwentyEntriesWarnButStayAndSelectionFollowsTheSpeed)
{
    std::wstring text;
    for (int i = 1; i <= 20; ++i)
        text += std::to_wstring(i) + L",";
    TimebeltSpeedList list;
    const std::wstring message = list.parse(text);
    EXPECT_EQ(list.items.size(), 20u);
    EXPECT_EQ(message,
        L"The number of speed button in the Timebelt is more then 20.\nPlease check base.ini.");
    list.selectSpeed(7.0f);
    EXPECT_EQ(list.currentIndex, 6);
    EXPECT_FLOAT_EQ(list.currentSpeed(), 7.0f);
    list.selectSpeed(0.3f);
    EXPECT_EQ(list.currentIndex, 0);
    list.currentIndex = 5;
    list.selectNormal();
    EXPECT_EQ(list.currentIndex, 0);
}

} // namespace
