/*
 * Checks a growable byte buffer and a registry that hands out such buffers by name. The buffer
 * tests follow three values through the calls: capacity, which moves in steps of 256, length,
 * which stays between zero and the capacity, and the block address, which must not change while
 * the bytes still fit. The registry test compares addresses, so an equal copy would not pass.
 */
#include "core/CFData.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(CFData, ReserveRoundsTheNewCapacityUpToTheGranularity)
{
    struct Case {
        std::int32_t reserve;
        std::int32_t capacity;
    };
    // 257 no longer fits one step and gets two, 512; 1000 gets four, 1024.
    const Case cases[] = { { 0, 0 }, { 1, 256 }, { 255, 256 }, { 256, 256 }, { 257, 512 }, { 1000, 1024 } };
    for (const Case& c : cases) {
        CFData data;
        data.reserve(c.reserve);
        EXPECT_EQ(data.capacity(), c.capacity) << "reserve " << c.reserve;
        EXPECT_EQ(data.length(), 0);
    }
}

TEST(CFData, ASmallerReserveKeepsTheBlockAndItsContents)
{
    CFData data;
    data.set("abcdef", 6);
    const std::uint8_t* block = data.data();
    EXPECT_EQ(data.reserve(100), block);
    EXPECT_EQ(data.capacity(), 256);
    EXPECT_EQ(std::memcmp(data.data(), "abcdef", 6), 0);
}

TEST(CFData, GrowingCarriesOverOnlyTheUsedBytes)
{
    CFData data;
    std::uint8_t* block = data.reserve(256);
    std::memset(block, 'x', 256);
    data.setLength(3);
    std::memcpy(block, "abc", 3);

    data.reserve(300);
    // The old block pointer is not used past this point, since growing may have released it.
    EXPECT_EQ(data.capacity(), 512);
    EXPECT_EQ(data.length(), 3);
    EXPECT_EQ(std::memcmp(data.data(), "abc", 3), 0);

    // A buffer filled again and again settles at the largest size seen.
    std::uint8_t big[700] = {};
    data.set(big, sizeof big);
    data.set("z", 1);
    data.set(big, 10);
    // 700 rounds up to 3 * 256 = 768, and the shorter contents do not shrink it.
    EXPECT_EQ(data.capacity(), 768);
    EXPECT_EQ(data.length(), 10);
}

TEST(CFData, SetWithNothingEmptiesTheBufferButKeepsTheBlock)
{
    CFData data;
    data.set("hello", 5);
    const std::uint8_t* block = data.data();
    data.set(nullptr, 0);
    EXPECT_EQ(data.length(), 0);
    EXPECT_EQ(data.capacity(), 256);
    EXPECT_EQ(data.data(), block);
}

TEST(CFData, SetLengthStaysWithinTheBlock)
{
    CFData data;
    data.reserve(10);
    data.setLength(1000);
    // The limit is the rounded 256, not the 10 asked for.
    EXPECT_EQ(data.length(), 256);
    data.setLength(-4);
    EXPECT_EQ(data.length(), 0);
}

TEST(CFDataRegistry, TheSameNameGivesTheSameBufferAndCaseMatters)
{
    CFData& first = CFDataRegistry::get("static_AnalyzerUtilData");
    first.set("kept", 4);
    CFData& again = CFDataRegistry::get("static_AnalyzerUtilData");
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(again.length(), 4);
    EXPECT_NE(&CFDataRegistry::get("STATIC_ANALYZERUTILDATA"), &first);
}
