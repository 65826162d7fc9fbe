// One-shot replies a hostile server could send, against a scripted loopback peer.
#include "core/LoopbackServer.h"
#include "server/MTOneShotRequests.h"
#include "server/MTRequestRecords.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

template <typename T> std::string bytesOf(const T& value)
{
    // Copies the object's memory as it stands, so T has to be a plain record whose layout in
    // memory is the layout on the wire.
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// The reply of request 35: the 12-byte block, the list header and the spans.
std::string spanReply(std::int64_t baseTime, const std::vector<std::pair<std::int32_t, std::int32_t>>& spans)
{
    MTSpanListHeader header;
    // The count is taken from the list, so the header agrees with the spans that follow and a
    // refusal can only come from the values.
    header.count = std::int32_t(spans.size());
    header.baseTime = baseTime;
    std::string out(kRangeReplyBlockBytes, '\0');
    out += bytesOf(header);
    for (const auto& [start, end] : spans) {
        MTRecordingSpan span;
        span.start = start;
        span.end = end;
        out += bytesOf(span);
    }
    return out;
}

} // namespace

TEST(MTOneShotReplies, SpanListsThatCannotBeRightAreRefusedWhole)
{
    struct Case {
        const char* name;
        std::int64_t baseTime;
        std::vector<std::pair<std::int32_t, std::int32_t>> spans;
        std::vector<std::pair<std::int64_t, std::int64_t>> expected;
    };
    const std::int64_t day = 1'711'843'200;
    // The last three cases expect nothing at all, even where the first span is fine by itself.
    // LLONG_MAX - 100 plus 50 still fits, but plus 200 would overflow; LLONG_MIN + 100 minus 200
    // would do so at the other end. A span of no length, 10 to 10, is accepted.
    const Case cases[] = {
        {"sound", day, {{0, 3600}, {7200, 7201}}, {{day, day + 3600}, {day + 7200, day + 7201}}},
        {"empty span", day, {{10, 10}}, {{day + 10, day + 10}}},
        {"end before start", day, {{0, 3600}, {7200, 7199}}, {}},
        {"base near the limit", LLONG_MAX - 100, {{0, 50}, {60, 200}}, {}},
        {"base near the low limit", LLONG_MIN + 100, {{-200, 0}}, {}},
    };
    for (const Case& c : cases) {
        const std::string reply = spanReply(c.baseTime, c.spans);
        // The peer sends its reply without reading the request, as the answer depends on the case
        // alone. The pause keeps the handler from returning straight after the write.
        loopback::Server server([&](int fd) {
            loopback::writeAll(fd, reply);
            loopback::pauseMs(50);
        });
        const MTServerEndpoint endpoint{"127.0.0.1", server.port(), 1};
        // Spans arrive through the callback, so a reader that reported them before checking the
        // whole list would leave the first one here and fail the comparison.
        std::vector<std::pair<std::int64_t, std::int64_t>> got;
        requestRecordingSpans(endpoint, day, day + 86400, 0,
                              [&](std::int64_t start, std::int64_t end) { got.emplace_back(start, end); });
        EXPECT_EQ(got, c.expected) << c.name;
    }
}
