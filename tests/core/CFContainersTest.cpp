/*
 * Checks a growing first-in, first-out ring and a last-in, first-out stack that owns its items.
 * The ring tests push past its capacity and then drain it to see that order survives growth. The
 * stack test counts live objects to see that none is lost or leaked.
 */
#include "core/CFCircularBuffer.h"
#include "core/CFStack.h"

#include <gtest/gtest.h>

#include <memory>

TEST(CFCircularBuffer, HoldsOneLessThanItsCapacityThenGrowsByItsStep)
{
    CFCircularBuffer<int> ring(32, 32);
    for (int i = 0; i < 31; ++i)
        EXPECT_FALSE(ring.push(i));
    EXPECT_EQ(ring.count(), 31);
    EXPECT_EQ(ring.capacity(), 32);
    EXPECT_TRUE(ring.push(31)); // the 32nd push grows the ring
    EXPECT_EQ(ring.capacity(), 64);
    EXPECT_EQ(ring.count(), 32);
    for (int i = 0; i < 32; ++i) {
        int value = -1;
        ASSERT_TRUE(ring.pop(value));
        EXPECT_EQ(value, i);
    }
    EXPECT_TRUE(ring.isEmpty());
}

TEST(CFCircularBuffer, KeepsFirstInFirstOutWhenGrowingFromAWrappedState)
{
    CFCircularBuffer<int> ring(4, 4);
    int next = 0, expected = 0, value = 0;
    // After three rounds six entries have passed through four slots, so the later growth starts
    // from a wrapped ring.
    for (int round = 0; round < 3; ++round) { // push 2, pop 2: the indexes wrap round
        ring.push(next++);
        ring.push(next++);
        ASSERT_TRUE(ring.pop(value));
        EXPECT_EQ(value, expected++);
        ASSERT_TRUE(ring.pop(value));
        EXPECT_EQ(value, expected++);
    }
    for (int i = 0; i < 10; ++i)
        ring.push(next++);
    EXPECT_EQ(ring.capacity(), 12); // 4 + 4 + 4: grew at the 4th and the 8th entry
    while (ring.pop(value))
        EXPECT_EQ(value, expected++);
    // 6 values from the rounds and 10 from the loop: all 16 came out.
    EXPECT_EQ(expected, next);
}

TEST(CFCircularBuffer, PopOfAnEmptyRingLeavesTheOutputAlone)
{
    CFCircularBuffer<std::unique_ptr<int>> ring(2, 2);
    auto out = std::make_unique<int>(7);
    EXPECT_FALSE(ring.pop(out));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, 7);
    ring.push(std::make_unique<int>(1));
    // A ring of capacity 2 holds one entry, so this push makes it grow, and the pointers have to
    // be moved because they cannot be copied.
    ring.push(std::make_unique<int>(2));
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(*out, 1);
}

namespace
{
// Counts itself in and out of a counter that lives outside it, so the count can still be read
// after the stack is gone.
struct Tracked {
    explicit Tracked(int& alive)
        : alive(alive)
    {
        ++alive;
    }
    ~Tracked() { --alive; }
    int& alive;
};
} // namespace

TEST(CFStack, LastInFirstOutAndDeletesWhatItHoldsAtTheEnd)
{
    int alive = 0;
    {
        CFStack<Tracked> stack;
        EXPECT_EQ(stack.pop(), nullptr);
        auto first = std::make_unique<Tracked>(alive);
        auto second = std::make_unique<Tracked>(alive);
        // Taken before the move below, which leaves the pointer itself null.
        Tracked* secondAddress = second.get();
        stack.push(std::move(first));
        stack.push(std::move(second));
        stack.push(nullptr); // nothing to keep
        EXPECT_EQ(stack.size(), 2);
        auto top = stack.pop();
        EXPECT_EQ(top.get(), secondAddress);
        stack.push(std::move(top));
        stack.push(std::make_unique<Tracked>(alive));
        // The first, the second put back, and a new third are all held by the stack when its scope
        // ends.
        EXPECT_EQ(alive, 3);
    }
    EXPECT_EQ(alive, 0);
}
