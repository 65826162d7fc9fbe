// Keyframes: placing at a moment, fades, ordered inserts, merges, and 64-bit offsets.
#include "shapes/UIShapeDrawerEllipse.h"
#include "shapes/UIShapeDrawerPolygon.h"
#include "shapes/UIShapeDrawerRectangle.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <cmath>
#include <limits>

namespace
{

// Checks how a timed shape gets its box, fade and visibility from keyframes, and how its list of
// keyframes is edited. makeMovable comes first and sets a base time in seconds; keyframes are then
// kept as signed 32-bit millisecond offsets from it. setTime turns a moment into such an offset
// and either stands on a keyframe, interpolates between two, or hides the shape. Calls whose
// result would not fit are refused as a whole, so several tests look at the state after a refusal.
constexpr std::uint64_t kBase = 1'700'000'000;

// Two keyframes at offsets 0 and 2000. Their x, y, width and height all differ, so an
// interpolation that forgot one of them would show.
class Timed : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shape.makeMovable(kBase);
        shape.insertKeyframe(kBase, 0, 0.2f, 0.1f, 0.3f, 0.3f);
        shape.insertKeyframe(kBase + 2, 0, 0.6f, 0.3f, 0.5f, 0.5f);
    }
    UIShapeDrawerRectangle shape;
};

TEST_F(Timed, InterpolatesStandsOnKeyframesAndHidesOutside)
{
    // 1000 of 2000 ms is halfway, so x = 0.4; 500 ms is a quarter, so x = 0.2 + 0.25 x 0.4 = 0.3.
    // One millisecond outside either end hides the shape and zeroes its box. 4,294,967 seconds and
    // 297 ms are 2^32 + 1 ms, which cut to 32 bits would be 1 ms and wrongly fall inside the span.
    struct Case {
        std::int64_t seconds;
        std::uint16_t ms;
        bool hidden;
        std::int64_t current;
        float x, y, w, h;
    } cases[] = {
        { kBase + 1, 0, false, -1, 0.4f, 0.2f, 0.4f, 0.4f },
        { kBase + 2, 0, false, 1, 0.6f, 0.3f, 0.5f, 0.5f },
        { kBase, 0, false, 0, 0.2f, 0.1f, 0.3f, 0.3f },
        { kBase + 2, 1, true, -1, 0.0f, 0.0f, 0.0f, 0.0f },
        { kBase - 1, 999, true, -1, 0.0f, 0.0f, 0.0f, 0.0f },
        { kBase, 500, false, -1, 0.3f, 0.15f, 0.35f, 0.35f },
        // Moments whose offsets do not fit 32 bits are hidden, never wrapped onto the span.
        { static_cast<std::int64_t>(kBase) + 4'294'967, 297, true, -1, 0.0f, 0.0f, 0.0f, 0.0f },
        { std::numeric_limits<std::int64_t>::max(), 0, true, -1, 0.0f, 0.0f, 0.0f, 0.0f },
        { std::numeric_limits<std::int64_t>::min(), 0, true, -1, 0.0f, 0.0f, 0.0f, 0.0f },
    };
    // One shape goes through the table, so a visible moment after a hidden one must also clear the
    // hidden flag.
    for (const Case& c : cases) {
        shape.setTime(c.seconds, c.ms);
        EXPECT_EQ(shape.hidden, c.hidden) << c.seconds - static_cast<std::int64_t>(kBase) << "." << c.ms;
        EXPECT_EQ(shape.currentKeyframe, c.current);
        EXPECT_NEAR(shape.x, c.x, 1e-6f);
        EXPECT_NEAR(shape.y, c.y, 1e-6f);
        EXPECT_NEAR(shape.w, c.w, 1e-6f);
        EXPECT_NEAR(shape.h, c.h, 1e-6f);
    }
}

TEST_F(Timed, FadesSetTheColoursOpacity)
{
    shape.fadeIn = 0.5f;
    shape.fadeOut = 1.0f;
    // Seconds count from kBase. The fades are in seconds too: 250 ms into a fade-in of 500 ms
    // gives 0.5, and at 1500 ms half of the last second is left, again 0.5. The fill colour's
    // alpha must follow the same value.
    struct Case {
        std::int64_t seconds;
        std::uint16_t ms;
        float opacity;
    } cases[] = { { 0, 250, 0.5f }, { 0, 500, 1.0f }, { 0, 0, 0.0f }, { 1, 0, 1.0f }, { 1, 500, 0.5f },
        { 2, 0, 0.0f } };
    for (const Case& c : cases) {
        shape.setTime(static_cast<std::int64_t>(kBase) + c.seconds, c.ms);
        EXPECT_NEAR(shape.fadeOpacity, c.opacity, 1e-6f) << c.seconds << "." << c.ms;
        EXPECT_NEAR(shape.fillColor.d2d.a, c.opacity, 1e-6f);
    }
    // Hidden moments leave the fade alone.
    shape.setTime(static_cast<std::int64_t>(kBase) + 5, 0);
    EXPECT_NEAR(shape.fadeOpacity, 0.0f, 1e-6f);
}

TEST(ShapeKeyframes, ClampFadesToWholeTenths)
{
    // Fades of 2 and 3 seconds need 5, so in a span of 4 both shrink by 4/5 to 1.6 and 2.4. In 3.3
    // seconds they come to 1.32 and 1.98 and are cut down to 1.3 and 1.9, not rounded, so the sum
    // can't exceed the span. NaN and infinity become 0 and leave the other fade as it is.
    struct Case {
        std::int32_t last;
        float in, out, wantIn, wantOut;
    } cases[] = {
        { 4000, 2.0f, 3.0f, 1.6f, 2.4f },
        { 3300, 2.0f, 3.0f, 1.3f, 1.9f },
        { 10000, 2.0f, 3.0f, 2.0f, 3.0f },
        // Times running backwards leave no room for fades (never 0 / 0).
        { -1000, 0.0f, 0.0f, 0.0f, 0.0f },
        { -1000, 2.0f, 3.0f, 0.0f, 0.0f },
        { 4000, std::nanf(""), 3.0f, 0.0f, 3.0f },
        { 4000, 1.0f, HUGE_VALF, 1.0f, 0.0f },
    };
    for (const Case& c : cases) {
        UIShapeDrawerRectangle shape;
        shape.makeMovable(0);
        shape.appendKeyframe(0);
        // Appending does not sort, which is how the last offset can lie before the first.
        shape.appendKeyframe(c.last);
        shape.fadeIn = c.in;
        shape.fadeOut = c.out;
        shape.clampFades();
        EXPECT_FLOAT_EQ(shape.fadeIn, c.wantIn) << c.last;
        EXPECT_FLOAT_EQ(shape.fadeOut, c.wantOut) << c.last;
    }
    // Without keyframes there is no span to fit into, so the fades are left alone.
    UIShapeDrawerRectangle empty;
    empty.fadeIn = 5.0f;
    empty.clampFades();
    EXPECT_EQ(empty.fadeIn, 5.0f);
}

TEST(ShapeKeyframes, OrderedInsertPutsEqualOffsetsFirst)
{
    UIShapeDrawerRectangle shape;
    shape.makeMovable(100);
    shape.insertKeyframe(101, 0, 0.1f, 0, 0, 0);
    shape.insertKeyframe(103, 0, 0.3f, 0, 0, 0);
    shape.insertKeyframe(102, 0, 0.2f, 0, 0, 0);
    // The same moment as the first insert, offset 1000. The newcomer goes in front of its equal,
    // which is why index 1 holds 0.9 below.
    shape.insertKeyframe(101, 0, 0.9f, 0, 0, 0);
    shape.insertKeyframe(99, 500, 0.5f, 0, 0, 0);
    ASSERT_EQ(shape.keyframeCount(), 5);
    const std::int32_t offsets[] = { -500, 1000, 1000, 2000, 3000 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(shape.keyframeTime(i), offsets[i]);
    EXPECT_EQ(shape.keyframes[1].x, 0.9f);
    // Finds the first keyframe at or after the offset: 1000 gives the first of the two equals,
    // 1001 skips both, and past the end there is none.
    EXPECT_EQ(shape.keyframeIndexAt(1000), 1);
    EXPECT_EQ(shape.keyframeIndexAt(1001), 3);
    EXPECT_EQ(shape.keyframeIndexAt(3001), -1);
    EXPECT_TRUE(shape.coversTime(-500));
    EXPECT_FALSE(shape.coversTime(3001));
    // An offset that does not fit 32 bits is refused.
    shape.insertKeyframe(100 + 3'000'000, 0, 0.7f, 0, 0, 0);
    EXPECT_EQ(shape.keyframeCount(), 5);
}

TEST(ShapeKeyframes, BadIndexesThrowForTimesAndEmptyListsAnswerZeroOrDoNothing)
{
    UIShapeDrawerRectangle rectangle;
    UIShapeDrawerPolygon polygon;
    for (UIShapeDrawer* shape :
        { static_cast<UIShapeDrawer*>(&rectangle), static_cast<UIShapeDrawer*>(&polygon) }) {
        SCOPED_TRACE(shape->type);
        // Without keyframe timing a shape covers the moment asked for. Once movable but still
        // empty, it covers none.
        EXPECT_TRUE(shape->coversTime(123));
        shape->makeMovable(5);
        EXPECT_FALSE(shape->coversTime(0));
        EXPECT_EQ(shape->firstKeyframeTime(), 0);
        EXPECT_EQ(shape->lastKeyframeTime(), 0);
        EXPECT_THROW(shape->keyframeTime(0), std::out_of_range);
        shape->setFirstKeyframeTime(5);
        shape->removeKeyframe(0);
        shape->appendKeyframe(700);
        // 1 is just past the single keyframe, -1 just before it. 2^40 cut to 32 bits would become
        // 0, a valid index, so the range check has to be made on the full 64 bits.
        for (std::int64_t bad : { std::int64_t { 1 }, std::int64_t { -1 }, std::int64_t { 1 } << 40 }) {
            EXPECT_THROW(shape->keyframeTime(bad), std::out_of_range) << bad;
            EXPECT_THROW(shape->setKeyframeTime(bad, 9), std::out_of_range) << bad;
        }
        // Unlike reading or setting a time, removing at a bad index is ignored without an
        // exception.
        shape->removeKeyframe(-1);
        EXPECT_EQ(shape->keyframeCount(), 1);
        EXPECT_EQ(shape->keyframeTime(0), 700);
        shape->setKeyframeTime(0, 900);
        EXPECT_EQ(shape->keyframeTime(0), 900);
    }
}

TEST(ShapeKeyframes, MergeShiftsByTheBaseTimesAndRefusesWhatDoesNotFit)
{
    auto mine = std::make_shared<UIShapeDrawerRectangle>();
    mine->makeMovable(1000);
    mine->appendKeyframe(0);
    auto later = std::make_shared<UIShapeDrawerRectangle>();
    later->makeMovable(1010);
    later->appendKeyframe(500);
    later->appendKeyframe(100); // not re-sorted
    // The bases are 10 seconds apart, so 10000 is added to each offset: 500 becomes 10500 and 100
    // becomes 10100.
    mine->appendKeyframesOf(later);
    ASSERT_EQ(mine->keyframeCount(), 3);
    EXPECT_EQ(mine->keyframeTime(1), 10500);
    EXPECT_EQ(mine->keyframeTime(2), 10100);

    auto ellipse = std::make_shared<UIShapeDrawerEllipse>();
    ellipse->makeMovable(1000);
    ellipse->appendKeyframe(1);
    mine->appendKeyframesOf(ellipse);
    EXPECT_EQ(mine->keyframeCount(), 3);

    auto farAway = std::make_shared<UIShapeDrawerRectangle>();
    farAway->makeMovable(1000 + 3'000'000);
    farAway->appendKeyframe(0);
    mine->appendKeyframesOf(farAway);
    EXPECT_EQ(mine->keyframeCount(), 3);

    // Source and target are the same list, so what is to be copied must be settled before the list
    // grows: 3 become 6.
    mine->appendKeyframesOf(mine); // itself: its own keyframes once more
    EXPECT_EQ(mine->keyframeCount(), 6);
}

TEST(ShapeKeyframes, ShiftTimeMovesBaseAndOffsetsOrNothing)
{
    UIShapeDrawerRectangle shape;
    shape.makeMovable(100);
    shape.appendKeyframe(0);
    shape.appendKeyframe(std::numeric_limits<std::int32_t>::max() - 10);
    // The first argument is seconds for the base time, the second milliseconds for the offsets.
    // The last offset lands exactly on the 32-bit maximum, which still fits, so one more
    // millisecond is too much.
    shape.shiftTime(-5, 10);
    EXPECT_EQ(shape.baseTime, 95u);
    EXPECT_EQ(shape.keyframeTime(0), 10);
    shape.shiftTime(1, 1); // the last offset would wrap: refused whole
    EXPECT_EQ(shape.baseTime, 95u);
    EXPECT_EQ(shape.keyframeTime(0), 10);
    shape.shiftTime(-96, 0); // the base time would go below 0
    EXPECT_EQ(shape.baseTime, 95u);
}

TEST(ShapeKeyframes, MakeStaticKeepsTheFirstBox)
{
    UIShapeDrawerRectangle shape;
    shape.makeMovable(10);
    shape.insertKeyframe(10, 0, 0.1f, 0.2f, 0.3f, 0.4f);
    shape.insertKeyframe(11, 0, 0.5f, 0.5f, 0.5f, 0.5f);
    // Stands on the second keyframe, so the current box is the 0.5 one and makeStatic has to go
    // back to the first.
    shape.setTime(11, 0);
    shape.makeStatic();
    EXPECT_FALSE(shape.timed);
    EXPECT_EQ(shape.keyframeCount(), 0);
    EXPECT_EQ(shape.baseTime, 0u);
    EXPECT_EQ(shape.currentKeyframe, -1);
    EXPECT_EQ(shape.x, 0.1f);
    EXPECT_EQ(shape.h, 0.4f);
}

} // namespace
