#include "SimTimeline.h"

#include <gtest/gtest.h>

namespace {
constexpr std::int64_t kNow = 1'765'000'000; // a fixed "now" keeps the timeline reproducible
}

TEST(SimTimeline, SameSeedSameRecordingsAndRequestsAgree)
{
    sim::Timeline a(7, 4, kNow), b(7, 4, kNow), other(8, 4, kNow);
    const std::int64_t from = kNow - 3 * 86400, to = kNow;
    EXPECT_EQ(a.spans(2, from, to), b.spans(2, from, to));
    EXPECT_NE(a.spans(2, from, to), other.spans(2, from, to));

    auto spans = a.spans(2, from, to);
    ASSERT_GT(spans.size(), 3u);
    for (size_t i = 0; i < spans.size(); ++i) {
        const auto& s = spans[i];
        EXPECT_LT(s.start, s.end);
        if (i > 0) {
            EXPECT_LT(spans[i - 1].end, s.start) << "adjacent spans must be merged";
        }
        EXPECT_TRUE(a.isRecorded(2, s.start));
        EXPECT_TRUE(a.isRecorded(2, s.end - 1));
        EXPECT_FALSE(a.isRecorded(2, s.end));
        EXPECT_EQ(a.nextRecorded(2, s.end).value_or(to), i + 1 < spans.size() ? spans[i + 1].start : to);
        auto at = a.spanAt(2, (s.start + s.end) / 2);
        ASSERT_TRUE(at.has_value());
        // Spans clipped at the window's start may continue before it.
        EXPECT_LE(at->start, s.start);
        EXPECT_EQ(at->end, s.end);
    }
}

TEST(SimTimeline, NothingOutsideHistoryOrChannels)
{
    sim::Timeline t(1, 2, kNow);
    EXPECT_FALSE(t.isRecorded(0, kNow));
    EXPECT_FALSE(t.isRecorded(0, t.firstRecorded() - 1));
    EXPECT_TRUE(t.spans(5, kNow - 86400, kNow).empty());
    EXPECT_TRUE(t.spans(-1, kNow - 86400, kNow).empty());
    EXPECT_FALSE(t.nextRecorded(1, kNow).has_value());
    EXPECT_TRUE(t.spans(0, kNow, kNow - 10).empty());
}

// Gaps by option cut the seeded recordings, also across an hour's end, and the other channel keeps
// its own.
TEST(SimTimeline, AddedGapsAreUnrecorded)
{
    sim::Timeline seeded(3, 2, kNow), t(3, 2, kNow);
    // A recorded stretch of at least 10 minutes whose middle holds a 5 s gap and which an hour's
    // end crosses for a 2 min gap.
    std::int64_t start = 0;
    for (std::int64_t hour = (kNow / 3600 - 48) * 3600; hour < kNow - 7200 && !start; hour += 3600) {
        const auto spans = seeded.spans(0, hour - 600, hour + 600);
        if (spans.size() == 1 && spans[0].start == hour - 600 && spans[0].end == hour + 600)
            start = hour;
    }
    ASSERT_NE(start, 0);
    t.addGap(0, start - 300, 5);
    t.addGap(0, start - 60, 120);
    const std::vector<sim::Span> expected = {
        {start - 600, start - 300}, {start - 295, start - 60}, {start + 60, start + 600}};
    EXPECT_EQ(t.spans(0, start - 600, start + 600), expected);
    EXPECT_FALSE(t.isRecorded(0, start - 300));
    EXPECT_TRUE(t.isRecorded(0, start - 295));
    EXPECT_EQ(t.nextRecorded(0, start - 30), start + 60);
    EXPECT_EQ(t.spans(1, start - 600, start + 600), seeded.spans(1, start - 600, start + 600));
}
