#include "playback/MTEventData.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

MTEventItem event(std::int64_t start, std::uint16_t duration, std::uint16_t channel)
{
    MTEventItem e;
    e.startTime = start;
    e.duration = duration;
    e.channel = channel;
    return e;
}

// Channel numbers below 4 have indexes 0..3; the rest none.
int fourChannels(std::uint16_t number)
{
    return number < 4 ? number : -1;
}

void fill(MTEventData& store, const std::vector<MTEventItem>& events)
{
    store.records.set(events.data(), static_cast<std::int32_t>(events.size() * MTEventItem::kBytes));
    store.rebuildIndex(fourChannels);
}

std::vector<std::int64_t> starts(const std::vector<const MTEventItem*>& list)
{
    std::vector<std::int64_t> out;
    for (const auto* e : list)
        out.push_back(e->startTime);
    return out;
}

} // namespace

TEST(MTEventData, IndexesByChannelAndSendsUnknownChannelsToOneCursor)
{
    MTEventData store;
    fill(store, { event(100, 0, 1), event(110, 0, 600), event(120, 0, 1), event(130, 0, 9) });
    ASSERT_NE(store.cursorOf(1), nullptr);
    ASSERT_NE(store.cursorOf(-1), nullptr);
    EXPECT_EQ(store.cursorOf(1)->index, (std::vector<std::uint32_t> { 0, 2 }));
    EXPECT_EQ(store.cursorOf(-1)->index, (std::vector<std::uint32_t> { 1, 3 }));
    EXPECT_EQ(store.cursorOf(1)->count, 4u);

    // A reload empties cursors it no longer fills, but keeps them.
    fill(store, { event(100, 0, 2) });
    ASSERT_NE(store.cursorOf(1), nullptr);
    EXPECT_TRUE(store.cursorOf(1)->index.empty());
    EXPECT_EQ(store.cursorOf(2)->index.size(), 1u);
}

TEST(MTEventData, EmptyDayLeavesCursorsWithoutEvents)
{
    MTEventData store;
    fill(store, { event(100, 5, 0) });
    fill(store, {});
    auto* cursor = store.cursorOf(0);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->seek(100), 0u);
    EXPECT_EQ(cursor->position, MTEventChannelCursor::kNone);
    EXPECT_EQ(cursor->current, nullptr);
    EXPECT_EQ(cursor->next, nullptr);
    int calls = 0;
    cursor->visitFrom(0, [&](const MTEventItem*) { return ++calls, true; });
    EXPECT_EQ(calls, 0);
}

TEST(MTEventData, SeekAndAdvanceFollowThePlayClock)
{
    MTEventData store;
    // Channel 0: [100, 110], [200, 200], two at 300 (lengths 5 and 10).
    fill(store, { event(100, 10, 0), event(200, 0, 0), event(300, 5, 0), event(300, 10, 0) });
    auto& c = *store.cursorOf(0);

    // Before the first event.
    EXPECT_EQ(c.seek(50), 0u);
    EXPECT_EQ(c.current, nullptr);
    EXPECT_TRUE(c.activeCopy().empty());
    EXPECT_EQ(c.next->startTime, 100);
    c.advance(99);
    EXPECT_TRUE(c.activeCopy().empty());
    c.advance(100);
    EXPECT_EQ(starts(c.activeCopy()), (std::vector<std::int64_t> { 100 }));

    // Into the middle and exactly at the end: active at once, inclusive.
    for (std::int64_t t : { 105, 110 }) {
        c.seek(t);
        EXPECT_EQ(starts(c.activeCopy()), (std::vector<std::int64_t> { 100 })) << t;
    }
    c.advance(111); // one second later it ended
    EXPECT_TRUE(c.activeCopy().empty());

    // Two events in the same second: one per call.
    c.seek(250);
    c.advance(300);
    EXPECT_EQ(c.activeCopy().size(), 1u);
    c.advance(300);
    EXPECT_EQ(c.activeCopy().size(), 2u);
    EXPECT_EQ(c.next, nullptr);
    EXPECT_EQ(c.position, MTEventChannelCursor::kNone);
    c.advance(306); // the shorter one ended, order of the rest kept
    EXPECT_EQ(c.activeCopy().size(), 1u);
    EXPECT_EQ(c.activeCopy()[0]->duration, 10);

    // Past the last event.
    EXPECT_EQ(c.seek(1000), 4u);
    EXPECT_EQ(c.current->startTime, 300);
    EXPECT_TRUE(c.activeCopy().empty());
}

TEST(MTEventData, VisitFromStartsAtTheFirstEventNotEnded)
{
    MTEventData store;
    fill(store, { event(100, 10, 0), event(200, 10, 0), event(300, 10, 1) });
    auto& c = *store.cursorOf(0);
    std::vector<std::int64_t> seen;
    auto collect = [&](const MTEventItem* e) { return seen.push_back(e->startTime), true; };

    c.visitFrom(150, collect);
    EXPECT_EQ(seen, (std::vector<std::int64_t> { 200 }));
    seen.clear();
    c.visitFrom(110, collect); // the end is inclusive
    EXPECT_EQ(seen, (std::vector<std::int64_t> { 100, 200 }));
    seen.clear();
    // All of this channel's events ended, but the store's last did not: from the start.
    c.visitFrom(305, collect);
    EXPECT_EQ(seen, (std::vector<std::int64_t> { 100, 200 }));
    seen.clear();
    c.visitFrom(311, collect);
    EXPECT_TRUE(seen.empty());
    c.visitFrom(0, [&](const MTEventItem* e) { return seen.push_back(e->startTime), false; });
    EXPECT_EQ(seen, (std::vector<std::int64_t> { 100 }));
}

TEST(MTEventData, DaysPastSixtyFiveThousandRecordsDoNotWrap)
{
    std::vector<MTEventItem> events;
    for (int i = 0; i < 70000; ++i)
        events.push_back(event(1000 + i, 0, 0));
    MTEventData store;
    fill(store, events);
    auto& c = *store.cursorOf(0);
    EXPECT_EQ(c.count, 70000u);
    EXPECT_EQ(c.index.back(), 69999u);
    EXPECT_EQ(c.seek(1000 + 69000), 69001u);
    EXPECT_EQ(c.current->startTime, 1000 + 69000);
}

TEST(MTEventData, AdoptEmptiesActiveListsBeforeReplacingTheRecords)
{
    MTEventData store;
    fill(store, { event(100, 10, 0) });
    store.seekAll(105);
    ASSERT_EQ(store.cursorOf(0)->activeCopy().size(), 1u);
    CFData reply;
    MTEventItem later = event(500, 0, 0);
    reply.set(&later, MTEventItem::kBytes);
    store.adopt(reply, fourChannels);
    EXPECT_TRUE(store.cursorOf(0)->activeCopy().empty());
    EXPECT_EQ(store.recordAt(0)->startTime, 500);
    EXPECT_EQ(store.recordAt(1), nullptr);
}

// Ends are not in start order: a long event at the belt's left edge is visited after shorter
// events inside it have ended, and so is every later event, whatever the ends around it.
TEST(MTEventData, VisitFromFindsALongEventThatOutlastsTheShorterOnesAfterIt)
{
    MTEventData store;
    // Channel 0: [100, 1000], [200, 210], [300, 310], [400, 2000], [500, 505].
    fill(store, { event(100, 900, 0), event(200, 10, 0), event(300, 10, 0), event(400, 1600, 0), event(500, 5, 0),
                    event(3000, 1, 1) });
    auto& c = *store.cursorOf(0);
    struct Case {
        std::int64_t time;
        std::vector<std::int64_t> first; // the first events visited
    };
    const Case cases[] = {
        { 99, { 100, 200 } },
        { 500, { 100, 200 } }, // [100, 1000] runs: from it
        { 1000, { 100, 200 } }, // its end is inclusive
        { 1001, { 400, 500 } }, // then from the other long one
        { 2000, { 400, 500 } },
    };
    for (const Case& k : cases) {
        std::vector<std::int64_t> seen;
        c.visitFrom(k.time, [&](const MTEventItem* e) { return seen.push_back(e->startTime), seen.size() < 2; });
        EXPECT_EQ(seen, k.first) << k.time;
    }
}
