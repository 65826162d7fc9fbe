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
