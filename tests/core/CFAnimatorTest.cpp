/*
 * Checks interpolation between start and end values by key, and a stopwatch, against a clock that
 * is moved by hand. No test waits for real time, so each expected value follows from the
 * milliseconds advanced since the start.
 */
#include "core/CFAnimator.h"

#include <gtest/gtest.h>

using Point = CFAnimator::Point;

class CFAnimatorTest : public ::testing::Test
{
protected:
    // Declared before the animator, so it is built first and destroyed last.
    platform::ManualClock clock;
    CFAnimator animator;
};

TEST_F(CFAnimatorTest, PointsMoveLinearlyAndStopAtTheEnd)
{
    animator.setPoint(1, { 0, 0 }, { 100, 50 });
    animator.start(0.3f);
    EXPECT_EQ(animator.point(1), (Point { 0, 0 }));
    // Half of the 300 ms has passed, so 100 and 50 have become 50 and 25.
    clock.advanceMs(150);
    EXPECT_EQ(animator.point(1), (Point { 50, 25 }));
    EXPECT_TRUE(animator.isRunning());
    clock.advanceMs(150);
    EXPECT_EQ(animator.point(1), (Point { 100, 50 }));
    EXPECT_FALSE(animator.isRunning());
    clock.advanceMs(1000);
    EXPECT_EQ(animator.point(1), (Point { 100, 50 }));

    animator.start(0.3f); // again from the start values
    EXPECT_TRUE(animator.isRunning());
    EXPECT_EQ(animator.point(1), (Point { 0, 0 }));
}

TEST_F(CFAnimatorTest, ValuesTruncateTowardZero)
{
    animator.setPoint(2, { 0, 0 }, { -10, 10 });
    animator.start(1.0f);
    // 55 percent of the way to -10 is -5.5. Rounding down would give -6 here, so the negative
    // value tells the two apart.
    clock.advanceMs(550);
    EXPECT_EQ(animator.point(2), (Point { -5, 5 })); // -5.5 and 5.5
}

TEST_F(CFAnimatorTest, ScalarsMoveLinearly)
{
    animator.setScalar(3, 1.0f, 0.0f);
    animator.start(0.3f);
    clock.advanceMs(150);
    EXPECT_FLOAT_EQ(animator.scalar(3), 0.5f);
    // 450 ms in total, past the 300 ms run: the value stays at 0 instead of going on to -0.5.
    clock.advanceMs(300);
    EXPECT_FLOAT_EQ(animator.scalar(3), 0.0f);
    EXPECT_FALSE(animator.isRunning());
}

TEST_F(CFAnimatorTest, UnsetKeysAndReadsBeforeStart)
{
    EXPECT_EQ(animator.point(9), (Point { 0, 0 }));
    EXPECT_FLOAT_EQ(animator.scalar(9), 0.0f);
    animator.setScalar(4, 2.0f, 8.0f);
    EXPECT_FLOAT_EQ(animator.scalar(4), 8.0f); // never started: the end value
    EXPECT_FALSE(animator.isRunning());
}

TEST(CFStopwatch, ElapsedSecondsSinceRestart)
{
    platform::ManualClock clock;
    CFStopwatch stopwatch;
    clock.advanceMs(1500);
    EXPECT_FLOAT_EQ(stopwatch.elapsed(), 1.5f);
    stopwatch.restart();
    clock.advanceUs(250);
    EXPECT_FLOAT_EQ(stopwatch.elapsed(), 0.00025f);
}
