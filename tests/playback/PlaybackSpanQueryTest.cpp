/*
 * Checks how the bytes of a span reply become blocks for channels, and which bytes a request
 * carries, without a server. Replies are laid out by hand and served through a receive callback;
 * the reader takes its blocks from a pool and the results are compared as absolute times. Blocks
 * go back to the pool once their values are copied, which the reuse test depends on. The last test
 * covers the early failures of a query, which must leave its output empty.
 */
#include "playback/PlaybackSpanQuery.h"

#include "TimebeltTestSupport.h"
#include "server/MTOneShotRequests.h"
#include "server/MTRequestRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Bytes of a reply as a server would lay them out (after the 12-byte block).
struct ReplyBytes {
    std::vector<std::uint8_t> bytes;
    ReplyBytes& i32(std::int32_t v) { return put(&v, 4); }
    ReplyBytes& i64(std::int64_t v) { return put(&v, 8); }
    // Writes channel, count and base (4 + 4 + 8 bytes), then 8 bytes for each span relative to the
    // base. With announced left at -1 the count is the true one; another value lets the header
    // promise more spans than follow, for the cut and oversized replies.
    ReplyBytes& section(std::int32_t channel, std::int64_t base, const std::vector<std::pair<int, int>>& spans,
        std::int32_t announced = -1)
    {
        i32(channel).i32(announced >= 0 ? announced : std::int32_t(spans.size())).i64(base);
        for (const auto& [a, b] : spans)
            i32(a).i32(b);
        return *this;
    }
    ReplyBytes& put(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
};

struct Source {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    // All or nothing: when too few bytes are left nothing is copied and the position stays. The
    // position cannot pass the size, so the unsigned subtraction does not wrap.
    bool receive(void* data, std::size_t n)
    {
        if (bytes.size() - at < n)
            return false;
        std::memcpy(data, bytes.data() + at, n);
        at += n;
        return true;
    }
};

// Channels 0..3 are in the setup, with channel numbers 10 + index.
std::int32_t fourChannels(std::int32_t index)
{
    // The -1 for an index outside the setup is what makes the reader drop a section, as with
    // channel 9999 below.
    return index >= 0 && index < 4 ? 10 + index : -1;
}

struct Block {
    std::int32_t channel, number;
    std::int64_t base;
    std::vector<std::pair<std::int64_t, std::int64_t>> spans; // absolute
    // Compares members and spans in order, so a table row also fixes the order in which blocks and
    // spans come out.
    bool operator==(const Block&) const = default;
};

// The test library finds this through the argument's namespace, so it has to stay in the same one
// as Block.
void PrintTo(const Block& b, std::ostream* os)
{
    *os << "{ch " << b.channel << " no " << b.number << " base " << b.base << " spans";
    for (const auto& [a, e] : b.spans)
        *os << " [" << a << "," << e << ")";
    *os << "}";
}

std::vector<Block> read(const ReplyBytes& reply, int sections, TimebeltSpanPool& pool, int* whole = nullptr)
{
    Source source { reply.bytes };
    TimebeltSpanBlocks out;
    const int n = playback_spans::readSections(
        [&](void* d, std::size_t len) { return source.receive(d, len); }, sections, fourChannels, pool, out);
    if (whole)
        *whole = n;
    std::vector<Block> blocks;
    for (const auto& block : out) {
        Block b { block->channelIndex, block->deviceNumber, block->baseTime, {} };
        // Stored spans are relative to the block's own base, which may differ from the base in the
        // reply. A section at kBase with span 30 to 40 gives base kBase + 30 and stored values 0
        // and 10; adding the base back gives kBase + 30 and kBase + 40.
        for (const MTRecordingSpan& s : block->spans)
            b.spans.emplace_back(block->baseTime + s.start, block->baseTime + s.end);
        blocks.push_back(b);
    }
    // Only after the copies above are complete, as giving a block back hands over its ownership.
    for (auto& block : out)
        pool.give(std::move(block));
    return blocks;
}

constexpr std::int64_t kBase = 1'711'839'600; // a day's start

struct ReplyCase {
    const char* name;
    ReplyBytes reply;
    // How many sections the request asked for; the reply may hold fewer.
    int sections;
    std::vector<Block> expected;
};

TEST(PlaybackSpanQueryTest, RepliesFromHandWrittenBytes)
{
    // The dropped channel 9999 has two spans that must still be consumed, or the header of channel
    // 1 would be read from the wrong place. In the last row the header announces three spans but
    // one follows, so reading stops at the missing second and the first survives.
    const std::vector<ReplyCase> cases = {
        { "two channels in request order",
            ReplyBytes().section(0, kBase, { { 0, 60 }, { 120, 180 } }).section(2, kBase, { { 30, 40 } }), 2,
            { { 0, 10, kBase, { { kBase, kBase + 60 }, { kBase + 120, kBase + 180 } } },
                { 2, 12, kBase + 30, { { kBase + 30, kBase + 40 } } } } },
        { "a section without spans still gives its block", ReplyBytes().section(1, kBase, {}), 1,
            { { 1, 11, 0, {} } } },
        { "spans before the base are kept; the first start becomes the block's base",
            ReplyBytes().section(3, kBase, { { -3600, -1800 }, { 10, 20 } }), 1,
            { { 3, 13, kBase - 3600, { { kBase - 3600, kBase - 1800 }, { kBase + 10, kBase + 20 } } } } },
        { "another order than asked is kept as sent",
            ReplyBytes().section(2, kBase, { { 0, 5 } }).section(0, kBase, { { 7, 9 } }), 2,
            { { 2, 12, kBase, { { kBase, kBase + 5 } } }, { 0, 10, kBase + 7, { { kBase + 7, kBase + 9 } } } } },
        { "a reply that ends after one of three sections gives one block",
            ReplyBytes().section(0, kBase, { { 0, 5 } }), 3, { { 0, 10, kBase, { { kBase, kBase + 5 } } } } },
        { "a channel outside the setup is read and dropped, the next one kept",
            ReplyBytes().section(9999, kBase, { { 0, 5 }, { 6, 7 } }).section(1, kBase, { { 1, 2 } }), 2,
            { { 1, 11, kBase + 1, { { kBase + 1, kBase + 2 } } } } },
        { "a count past the bound ends the reading before any block",
            ReplyBytes().section(0, kBase, {}, MTLimits::kSpansPerChannel + 1).section(1, kBase, { { 1, 2 } }), 2,
            {} },
        { "a section cut inside its spans keeps the spans before the cut",
            ReplyBytes().section(0, kBase, { { 0, 5 } }, 3), 2, { { 0, 10, kBase, { { kBase, kBase + 5 } } } } },
    };
    for (const ReplyCase& c : cases) {
        // A fresh pool keeps one row's blocks out of the next.
        TimebeltSpanPool pool;
        EXPECT_EQ(read(c.reply, c.sections, pool), c.expected) << c.name;
    }
}

TEST(PlaybackSpanQueryTest, SecondReadReusesTheBlocksOfTheFirst)
{
    TimebeltSpanPool pool;
    const ReplyBytes three
        = ReplyBytes().section(0, kBase, { { 0, 5 } }).section(1, kBase, { { 0, 5 } }).section(2, kBase, {});
    // The result is of no interest here; the call is made to leave three blocks in the pool, one
    // of them without spans.
    read(three, 3, pool);
    ASSERT_EQ(pool.size(), 3u);
    Source source { ReplyBytes().section(3, kBase, { { 0, 1 } }).bytes };
    TimebeltSpanBlocks out;
    playback_spans::readSections(
        [&](void* d, std::size_t n) { return source.receive(d, n); }, 1, fourChannels, pool, out);
    ASSERT_EQ(out.size(), 1u);
    // One section takes one of the three pooled blocks, which leaves two.
    EXPECT_EQ(pool.size(), 2u);
    // A reused block starts empty: nothing of its former channel stays.
    EXPECT_EQ(out[0]->spans.size(), 1u);
    EXPECT_EQ(out[0]->channelIndex, 3);
}

TEST(PlaybackSpanQueryTest, RequestBytesAfterADaylightChange)
{
    belttest::useBerlinServerZone();
    // 2024-03-31 03:00:05 Berlin summer time, just after the change.
    const std::int64_t base = belttest::berlin(2024, 3, 31, 3, 0, 5);
    const std::vector<std::uint8_t> body = playback_spans::requestBody({ 2, 0x10007 }, base, 3600, 25 * 3600);
    // Numbers are little-endian: 2024 is 0x07E8 and goes out as E8 07, and 90000 is 0x15F90, sent
    // as 90 5F 01 00. Channel 0x10007 loses its upper half and becomes 7.
    const std::vector<std::uint8_t> expected = { 0xE8, 0x07, 3, 31, 3, 0, 5, 0xFF, // 2024-03-31 03:00:05
        0x10, 0x0E, 0, 0, // 3600 before
        0x90, 0x5F, 0x01, 0, // 90000 after
        2, 0, 0, 0, // two channels
        2, 0, 7, 0 }; // the low 16 bits of each index
    EXPECT_EQ(body, expected);
}

TEST(PlaybackSpanQueryTest, NothingIsSentWithoutChannelsOrConnection)
{
    TimebeltSpanPool pool;
    TimebeltSpanBlocks out;
    std::atomic<bool> stop { false };
    MTServerEndpoint nowhere { "127.0.0.1", 1, 0 };
    // The first call has no channels, the second has one but no server that answers. Both report
    // false.
    EXPECT_FALSE(playback_spans::query(nowhere, {}, kBase, 0, 60, fourChannels, pool, out, stop));
    EXPECT_FALSE(playback_spans::query(nowhere, { 0 }, kBase, 0, 60, fourChannels, pool, out, stop));
    EXPECT_TRUE(out.empty());
}

} // namespace
