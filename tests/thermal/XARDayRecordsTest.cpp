/*
 * Builds days of 10-byte temperature records by hand and checks how they are indexed, walked and
 * fetched. A base record sets an absolute time, and the samples after it carry a small number of
 * seconds to add to it. buildIndex turns the raw bytes into a per-second table of record
 * positions, with -1 for none, and into per-item ranges; XARDayReader walks the same bytes in
 * order. XARTimebeltData obtains the bytes and hands out snapshots that readers share, so a refill
 * must produce a new snapshot and leave the old one alone.
 */
#include "core/LoopbackServer.h"

#include "server/MTOneShotRequests.h"
#include "thermal/XARTimebeltData.h"
#include "thermal/ThermalTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <random>

namespace
{
// 1,700,000,000 % 86400 is 80,000, so this is 1,699,920,000. Base times below are offsets from it,
// and base offset plus sample seconds gives the expected position in secondIndex.
constexpr std::int64_t kDayStart = 1'700'000'000 - 1'700'000'000 % 86400; // a UTC midnight

using Day = thermaltest::DayRecords;

// The records must be in place before buildIndex, which reads them. The crop limits are in degrees
// while samples hold hundredths, so 2350 is compared as 23.50.
std::shared_ptr<const XARDaySnapshot> indexed(const Day& day, float cropMin = 0.0f, float cropMax = 100.0f)
{
    auto s = std::make_shared<XARDaySnapshot>();
    s->records = day.bytes;
    s->buildIndex(kDayStart, cropMin, cropMax);
    return s;
}
} // namespace

// The values are picked to expose wrong decoding: the base has eight different bytes, 200 seconds
// would turn negative in a signed byte, and -510 needs its sign kept across two bytes.
TEST(XARDayRecords, RecordFieldsReadLittleEndian)
{
    Day d;
    d.base(0x0102030405060708LL).sample(7, 200, 2350, -510, 1234);
    ASSERT_EQ(d.bytes.size(), 20u);
    const std::uint8_t expectedBase[10] = { 0xFF, 0, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01 };
    EXPECT_EQ(std::memcmp(d.bytes.data(), expectedBase, 10), 0);
    auto s = indexed(d);
    EXPECT_TRUE(s->record(0).isBaseTime());
    EXPECT_EQ(s->record(0).timeBase(), 0x0102030405060708LL);
    const XARRawDataItem r = s->record(1);
    EXPECT_FALSE(r.isBaseTime());
    EXPECT_EQ(r.itemIndex(), 7);
    EXPECT_EQ(r.seconds(), 200);
    EXPECT_EQ(r.highest(), 2350);
    EXPECT_EQ(r.lowest(), -510);
    EXPECT_EQ(r.mean(), 1234);
}

TEST(XARDayRecords, SecondIndexPointsAtTheFirstSampleOfEachSecond)
{
    Day d;
    // Record 0 is the base, records 1 and 2 share second 36000 and record 3 is in second 36001.
    // The index must therefore hold 1 for the shared second, not 2, so that a reader starting
    // there sees both items.
    d.base(kDayStart + 36000).sample(0, 0, 2500, 2400, 2450).sample(1, 0, 2600, 2500, 2550).sample(0, 1, 2500, 2400, 2450);
    d.bytes.insert(d.bytes.end(), { 1, 2, 3, 4, 5 }); // a partial record at the end is ignored
    auto s = indexed(d);
    EXPECT_EQ(s->recordCount, 4);
    EXPECT_EQ(s->secondIndex[36000], 1);
    EXPECT_EQ(s->secondIndex[36001], 3);
    EXPECT_EQ(s->secondIndex[35999], -1);
    EXPECT_EQ(s->secondIndex[36002], -1);
    EXPECT_EQ(s->basePositions, std::vector<int> { 0 });
    EXPECT_FLOAT_EQ(s->items[0].dayLowest, 24.0f);
    EXPECT_FLOAT_EQ(s->items[1].dayHighest, 26.0f);
}

// A sample is left out whole if either end lies outside the window: the first one goes for its
// -5.00 although its 50.00 fits.
TEST(XARDayRecords, CropWindowKeepsSamplesOutOfIndexAndRangesButNotOutOfReading)
{
    Day d;
    d.base(kDayStart + 100)
        .sample(0, 0, 5000, -500, 0) // lowest -5.00
        .sample(0, 1, 12000, 1000, 0) // highest 120.00
        .sample(0, 2, 10000, 0, 0) // exactly on both ends: kept
        .sample(2, 3, 3000, 2000, 0);
    auto s = indexed(d, 0.0f, 100.0f);
    EXPECT_EQ(s->secondIndex[100], -1);
    EXPECT_EQ(s->secondIndex[101], -1);
    EXPECT_EQ(s->secondIndex[102], 3);
    // Item 0's range comes from record 3 alone. Had the dropped samples counted, it would run from
    // -5.00 to 120.00.
    EXPECT_FLOAT_EQ(s->items[0].dayLowest, 0.0f);
    EXPECT_FLOAT_EQ(s->items[0].dayHighest, 100.0f);
    // Items 0 and 2 only.
    for (int i = 0; i < XARDaySnapshot::kItems; ++i)
        EXPECT_EQ(s->items[std::size_t(i)].present, i == 0 || i == 2) << i;
    XARDayReader reader(s);
    reader.seekTo(kDayStart);
    int read = 0;
    while (reader.next())
        ++read;
    EXPECT_EQ(read, 4);
}

// The records are base 1000, sample, base 2000, base 3000, sample, at positions 0 to 4. seekTo
// puts the cursor on the last base not after the wanted time, or on the first base if there is
// none before it; next then steps over bases and returns samples with their full time.
TEST(XARDayRecords, SeekAndNextWalkFromTheRightBase)
{
    Day d;
    d.base(kDayStart + 1000).sample(0, 5, 1, 1, 1);
    d.base(kDayStart + 2000).base(kDayStart + 3000).sample(1, 7, 2, 2, 2); // two base records in a row
    auto s = indexed(d);
    XARDayReader reader(s);

    reader.seekTo(kDayStart); // before the first base
    EXPECT_EQ(reader.cursor(), 0);
    EXPECT_EQ(reader.cursorBase(), kDayStart + 1000);
    auto first = reader.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->time, kDayStart + 1005);
    auto second = reader.next();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->record.isBaseTime());
    EXPECT_EQ(second->record.itemIndex(), 1);
    EXPECT_EQ(second->time, kDayStart + 3007);
    EXPECT_FALSE(reader.next());

    // Base 2000 is the last one at or before 2500, so the cursor is 2. A time far past the end
    // still lands on a base, position 3, and not on the final sample.
    reader.seekTo(kDayStart + 2500);
    EXPECT_EQ(reader.cursor(), 2);
    EXPECT_EQ(reader.cursorBase(), kDayStart + 2000);
    reader.seekTo(kDayStart + 99999);
    EXPECT_EQ(reader.cursor(), 3);

    // A day without records has no base to stand on: the seek leaves the base at 0 and next
    // returns nothing.
    XARDayReader none(indexed(Day {}));
    none.seekTo(kDayStart);
    EXPECT_EQ(none.cursorBase(), 0);
    EXPECT_FALSE(none.next());
}

// Base times from the server near the ends of the 64-bit range: a sample's time lies past the
// day on the side of its base, never wrapped round to the other end.
TEST(XARDayRecords, BaseTimesNearTheLimitsKeepTheirSide)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    Day d;
    d.base(kDayStart + 10).sample(0, 0, 1, 1, 1);
    // A plain sum here would pass the 64-bit maximum by 198, and signed overflow is undefined in
    // C++. The time has to stay on the late side instead.
    d.base(kMax - 2).sample(0, 200, 1, 1, 1);
    d.base(kMin + 2).sample(0, 0, 1, 1, 1);
    auto s = indexed(d);
    // Just the sample at second 10 belongs to the day. Subtracting the day start from the lowest
    // base would also leave the 64-bit range, so the index needs the same care as the reader.
    EXPECT_EQ(std::count_if(s->secondIndex.begin(), s->secondIndex.end(), [](int v) { return v >= 0; }), 1);
    XARDayReader reader(s);
    ASSERT_TRUE(reader.next());
    const auto late = reader.next();
    ASSERT_TRUE(late);
    // The margin is 1000 years of 365 days, about 31.5 billion seconds, so a time that had wrapped
    // or been cut to somewhere near the day would fail.
    EXPECT_GT(late->time, kDayStart + 86400 * 365LL * 1000);
    const auto early = reader.next();
    ASSERT_TRUE(early);
    EXPECT_LT(early->time, kDayStart - 86400 * 365LL * 1000);
}

// The bad record stops the walk and is not merely skipped: record 3 has a good item index and
// second 12, yet neither the index, the item list nor the reader gets to it.
TEST(XARDayRecords, AnItemIndexAbove63EndsTheDayForEveryReader)
{
    Day d;
    d.base(kDayStart + 10).sample(0, 0, 1, 1, 1).sample(64, 1, 1, 1, 1).sample(3, 2, 1, 1, 1);
    auto s = indexed(d);
    EXPECT_EQ(s->secondIndex[10], 1);
    EXPECT_EQ(s->secondIndex[12], -1);
    EXPECT_FALSE(s->items[3].present);
    XARDayReader reader(s);
    EXPECT_TRUE(reader.next());
    EXPECT_FALSE(reader.next());
}

// The table must reach beyond 86400, since second 88200 is valid on a 25-hour day. Offsets -10 and
// 90000 fall just outside and must be dropped before they are used as positions.
TEST(XARDayRecords, SecondsOfALongDayAreIndexedAndOthersAreNot)
{
    Day d;
    d.base(kDayStart + 86400 + 1800).sample(0, 0, 1, 1, 1); // 24.5 hours: the day a clock goes back
    d.base(kDayStart - 10).sample(0, 0, 1, 1, 1); // before the day
    d.base(kDayStart + 25 * 3600).sample(0, 0, 1, 1, 1); // past any day
    auto s = indexed(d);
    EXPECT_EQ(s->secondIndex[86400 + 1800], 1);
    EXPECT_EQ(std::count_if(s->secondIndex.begin(), s->secondIndex.end(), [](int v) { return v >= 0; }), 1);
}

TEST(XARDayRecords, RandomBuffersUpToTheBoundIndexWithoutFault)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(40);
    // The sizes cover no bytes, one byte short of a record, exactly one record, a partial record
    // at the end, and 64 MiB, which is 6,710,886 records with 4 bytes left over.
    for (std::size_t size : { std::size_t(0), std::size_t(9), std::size_t(10), std::size_t(12345), std::size_t(64) << 20 }) {
        auto s = std::make_shared<XARDaySnapshot>();
        s->records.resize(size);
        for (auto& b : s->records)
            b = std::uint8_t(random());
        // Mostly base records and small item indexes, so that the walk goes far.
        for (std::size_t at = 0; at + 10 <= size; at += 10)
            s->records[at + 2] = std::uint8_t(s->records[at + 2] % 64);
        // A 16-bit sample spans about -328 to 328 degrees, so this window crops nothing and the
        // ranges are worked out for all samples the walk reaches.
        s->buildIndex(kDayStart, -1e9f, 1e9f);
        EXPECT_EQ(s->recordCount, int(size / 10));
        XARDayReader reader(s);
        reader.seekTo(kDayStart + 43200);
        int n = 0;
        while (reader.next() && n < 1000)
            ++n;
        EXPECT_LE(reader.cursor(), s->recordCount);
    }
}

TEST(XARDayRecords, FetchSendsTheChannelDataBodyAndAsksOnlyForNewBytes)
{
    std::mutex lock;
    std::vector<std::string> requests;
    Day served;
    served.base(kDayStart + 60).sample(0, 0, 2500, 2400, 2450);
    loopback::Server server([&](int fd) {
        std::string head;
        char c;
        // The request is 20 bytes long and may arrive in pieces, so it is read until complete or
        // until the peer closes. A short one leaves the offset at 0.
        while (head.size() < 20 && ::recv(fd, &c, 1, 0) == 1)
            head += c;
        std::int32_t offset = 0;
        if (head.size() == 20)
            std::memcpy(&offset, head.data() + 12, 4);
        std::vector<std::uint8_t> bytes;
        {
            // The test adds to `served` under the same lock, so the copy is one consistent state,
            // and the sending below needs no lock.
            std::lock_guard guard(lock);
            requests.push_back(head);
            bytes = served.bytes;
        }
        // The offset comes off the wire, so it is held within 0 and the size. An offset equal to
        // the size gives a count of 0 and no bytes.
        const std::size_t from = std::min<std::size_t>(bytes.size(), std::size_t(std::max(0, offset)));
        const std::int32_t count = std::int32_t(bytes.size() - from);
        loopback::writeAll(fd, std::string_view(reinterpret_cast<const char*>(&count), 4));
        loopback::writeAll(fd, std::string_view(reinterpret_cast<const char*>(bytes.data() + from), std::size_t(count)));
    });
    const MTServerEndpoint endpoint { "127.0.0.1", server.port(), 3 };
    XARTimebeltData day;
    day.fetch(endpoint, 0x0102, 2026, 12, 17, kDayStart);
    EXPECT_EQ(day.snapshot()->recordCount, 2);
    {
        std::lock_guard guard(lock);
        served.sample(1, 0, 2600, 2500, 2550);
    }
    day.fetch(endpoint, 0x0102, 2026, 12, 17, kDayStart);
    // The first fetch brought 20 bytes, so the second asks from 20 and receives the 10 new ones.
    // They are joined to the old ones and the index is rebuilt over all three records.
    EXPECT_EQ(day.lastFetchOffset(), 20);
    EXPECT_EQ(day.snapshot()->recordCount, 3);
    EXPECT_EQ(day.snapshot()->secondIndex[60], 1);
    day.fetch(endpoint, 0x0103, 2026, 12, 17, kDayStart); // another channel starts from 0
    EXPECT_EQ(day.lastFetchOffset(), 0);

    std::lock_guard guard(lock);
    ASSERT_EQ(requests.size(), 3u);
    // Bytes 6 and 7 carry month 12 and day 17, 0xEA 0x07 is 2026 low byte first, 0x02 0x01 is
    // channel 0x0102, and the 20 at byte 12 is the offset the server reads above.
    const std::uint8_t second[20] = { 96, 3, 0, 0, 0xFF, 12, 17, 0, 0xEA, 0x07, 0x02, 0x01, 20, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(requests[1], std::string(reinterpret_cast<const char*>(second), 20));
    EXPECT_EQ(requests[0].substr(12, 4), std::string(4, '\0'));
}

TEST(XARDayRecords, ReadersKeepTheirSnapshotWhileTheBufferIsRefilled)
{
    XARTimebeltData day;
    Day one;
    one.base(kDayStart + 5).sample(0, 0, 1, 1, 1);
    day.setRecords(one.bytes, kDayStart);
    // The reader takes the snapshot with one sample. After the refill it must still find just that
    // one, while a new call to snapshot() sees 1 base, 1 sample and 10,000 more, 10,002 in all.
    XARDayReader reader(day.snapshot());
    Day big = one;
    for (int i = 0; i < 10000; ++i)
        big.sample(i % 64, i % 200, 1, 1, 1);
    day.setRecords(big.bytes, kDayStart);
    reader.seekTo(kDayStart);
    EXPECT_TRUE(reader.next());
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(day.snapshot()->recordCount, 10002);
}
