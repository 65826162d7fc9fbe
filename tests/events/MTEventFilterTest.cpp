/*
 * Checks which event records a filter lets through, how its settings travel to and from a named
 * text file in the user folder, and whether a clock that follows the server zone agrees with the
 * full time conversion. Settings enter an MTEventFilter through load, parseEntry or direct writes,
 * reach the view's active filter through assign, and are applied by testEvent to one record or by
 * testAll to a ring of them. The published setup, the TZ zone and ZYNCLIENT_HOME are process-wide
 * state, which the fixture sets again for every test.
 */
#include "EventTestSupport.h"

#include "core/CFAppFolders.h"
#include "core/CFEncoding.h"
#include "core/CFStdioFile.h"
#include "core/CFTimeZone.h"
#include "events/MTEventFilter.h"

#include <gtest/gtest.h>

#include <QFile>

#include <limits>
#include <vector>

using eventtest::event;

namespace
{

// 19676 * 86400, so with the server zone at UTC, kDay + n is second n of a day.
constexpr std::int64_t kDay = 1700006400; // a UTC midnight

class EventFilter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before every test, so a test that changes the zone or publishes another setup does
        // not affect the next one.
        eventtest::useUtcServerZone();
        eventtest::publishSetup(3);
    }
    // Decodes a saved file from UTF-16 with a little-endian byte order mark: the two mark bytes
    // are skipped and the remaining byte count is halved to get code units. Line ends stay as
    // stored, so callers compare against \r\n.
    std::wstring fileText(const std::wstring& path)
    {
        QFile file(QString::fromStdWString(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
        return QString::fromUtf16(
            reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
            .toStdWString();
    }
    // Declared before view, so the user folder is already redirected when view is built and stays
    // redirected until view is destroyed.
    eventtest::ScopedUserFolder folder;
    MTEventFilterView view;
};

} // namespace

TEST_F(EventFilter, TestsDurationHoursAndChannels)
{
    struct Case {
        const char* name;
        std::function<void(MTEventFilter&)> setUp;
        MTEventItem record;
        bool passes;
    };
    // Both ends of the time range are inclusive: 8..8 is the single second 28800, so 28801 fails.
    // In 9..8, 08:30 is second 30600, between the end 28800 and the start 32400; it would pass if
    // the bounds were swapped. Duration 65535 must compare as unsigned, since as a signed 16-bit
    // value it would be -1 and fail the minimum of 60000. Channel 7 is not in the setup, but
    // passes while useChannels is off.
    const std::vector<Case> cases = {
        { "defaults pass all", [](MTEventFilter&) {}, event(kDay, 0, 7), true },
        { "min 0 takes 0 s", [](MTEventFilter& f) { f.useMinDuration = true, f.minDurationSec = 0; },
            event(kDay, 0), true },
        { "min 5 drops 4 s", [](MTEventFilter& f) { f.useMinDuration = true, f.minDurationSec = 5; },
            event(kDay, 4), false },
        { "65535 is large", [](MTEventFilter& f) { f.useMinDuration = true, f.minDurationSec = 60000; },
            event(kDay, 65535), true },
        { "23:59:59 in 0..24", [](MTEventFilter& f) { f.useTimeRange = true; }, event(kDay + 86399), true },
        { "8..8 takes 08:00:00", [](MTEventFilter& f) { f.useTimeRange = true, f.startHour = f.endHour = 8; },
            event(kDay + 8 * 3600), true },
        { "8..8 drops 08:00:01", [](MTEventFilter& f) { f.useTimeRange = true, f.startHour = f.endHour = 8; },
            event(kDay + 8 * 3600 + 1), false },
        { "9..8 drops all", [](MTEventFilter& f) { f.useTimeRange = true, f.startHour = 9, f.endHour = 8; },
            event(kDay + 8 * 3600 + 1800), false },
        { "checked channel", [](MTEventFilter& f) { f.useChannels = true, f.channels[1] = true; },
            event(kDay, 0, 1), true },
        { "unchecked channel", [](MTEventFilter& f) { f.useChannels = true, f.channels[1] = false; },
            event(kDay, 0, 1), false },
    };
    for (const auto& c : cases) {
        MTEventFilter f;
        c.setUp(f);
        // assign keeps channel entries that its source lacks, so without a new filter the checks
        // of one case would remain in the next.
        view.activeFilter = MTEventFilter();
        view.activeFilter.assign(f); // seconds follow the hours
        MTEventItem record = c.record;
        // 7 is neither result, so the later comparison with 1 or 0 proves that testEvent wrote the
        // field.
        record.filterPassed = 7;
        EXPECT_EQ(view.testEvent(record), c.passes) << c.name;
        EXPECT_EQ(record.filterPassed, c.passes ? 1 : 0) << c.name;
    }
}

TEST_F(EventFilter, UnknownChannelFailsAndIsAddedUnchecked)
{
    view.activeFilter.useChannels = true;
    MTEventItem record = event(kDay, 0, 42);
    EXPECT_FALSE(view.testEvent(record));
    // count has to come before the subscript below, which would itself insert a false entry and
    // hide a missing one.
    ASSERT_EQ(view.activeFilter.channels.count(42), 1u);
    EXPECT_FALSE(view.activeFilter.channels[42]);
}

TEST_F(EventFilter, ViewListsPassingRecordsNewestFirst)
{
    // With the oldest record at position 2, age order is 2, 3, 0, 1. The 9 s records at 3 and 1
    // pass the 5 s minimum and are listed newest first as 1, 3. Record 3 has the later start time,
    // so the order comes from the ring position and not from startTime.
    std::vector<MTEventItem> ring
        = { event(kDay, 1), event(kDay + 1, 9), event(kDay + 2, 1), event(kDay + 3, 9) };
    view.resize(4);
    view.activeFilter.useMinDuration = true;
    view.activeFilter.minDurationSec = 5;
    // Oldest at ring position 2.
    view.testAll(reinterpret_cast<std::uint8_t*>(ring.data()), 4, 2);
    ASSERT_EQ(view.count, 2);
    EXPECT_EQ(view.eventIndexAt(0), 1u);
    EXPECT_EQ(view.eventIndexAt(1), 3u);

    // No record lasts 100 s; the second pass must replace the earlier list of two, not add to it.
    view.activeFilter.minDurationSec = 100;
    view.testAll(reinterpret_cast<std::uint8_t*>(ring.data()), 4, 0);
    EXPECT_EQ(view.count, 0);
}

// Without a file, load falls back to defaults and checks the channels of the published setup. The
// keys are the zero-based channel indexes 0..2, not the ids 1..3, and endSecond 86400 is the
// default end hour 24 * 3600.
TEST_F(EventFilter, MissingFileChecksEverySetupChannel)
{
    MTEventFilter f;
    f.load(L"host-live");
    EXPECT_FALSE(f.anyConditionOn());
    EXPECT_EQ(f.minDurationSec, 1);
    EXPECT_EQ(f.endSecond, 86400);
    EXPECT_EQ(f.channels, (std::map<std::int32_t, bool> { { 0, true }, { 1, true }, { 2, true } }));
    EXPECT_EQ(f.path, QString::fromStdString(folder.path()).toStdWString() + L"eventfilter-host-live.ini");
}

TEST_F(EventFilter, SavesSevenLinesAndReadsThemBack)
{
    MTEventFilter f;
    f.load(L"10.0.0.5-play");
    f.channels[1] = false;
    f.channels[77] = true; // not in the setup: not written
    f.useTimeRange = true;
    f.startHour = 8;
    f.endHour = 17;
    // Hours 8 and 17 go back to 0 and 24 here, as the saved text shows. useChannels is set
    // afterwards because reset would clear it.
    f.reset(); // flags off, channel checks kept
    f.useChannels = true;
    ASSERT_TRUE(f.save());
    EXPECT_EQ(fileText(f.path),
        L"USE_MIN_DURATION = NO\r\nFILTER_MIN_DURATION_SEC = 1\r\nUSE_TIME_RANGE = NO\r\n"
        L"FILTER_TIME_RANGE_START_HOUR = 0\r\nFILTER_TIME_RANGE_END_HOUR = 24\r\nUSE_CHANNELS = YES\r\n"
        L"FILTER_CHANNELS = 0:1,1:0,2:1,\r\n");

    MTEventFilter g;
    g.load(L"10.0.0.5-play");
    EXPECT_TRUE(g.useChannels);
    EXPECT_EQ(g.channels, (std::map<std::int32_t, bool> { { 0, true }, { 1, false }, { 2, true } }));
}

TEST_F(EventFilter, ParsesChannelListsAndKeys)
{
    MTEventFilter f;
    // An entry counts only once its closing comma is read, so "3:1" alone adds nothing. The saved
    // list therefore ends in a comma too.
    f.parseEntry(L"FILTER_CHANNELS", L"3:1");
    EXPECT_TRUE(f.channels.empty());
    f.parseEntry(L"FILTER_CHANNELS", L"3:1,");
    EXPECT_EQ(f.channels, (std::map<std::int32_t, bool> { { 3, true } }));
    f.parseEntry(L"USE_TIME_RANGE", L"T");
    f.parseEntry(L"FILTER_TIME_RANGE_END_HOUR", L"20");
    f.parseEntry(L"UNKNOWN", L"1");
    EXPECT_TRUE(f.useTimeRange);
    EXPECT_EQ(f.endHour, 20);
    // Hour 20 would give 72000; the old value shows that parseEntry leaves the seconds alone, so
    // code that sets hours directly must go through assign before testing records.
    EXPECT_EQ(f.endSecond, 86400); // derived only by load and assign
}

// Entries are merged by key: channel 0 takes the source's value, while channel 5, unknown to the
// source, survives.
TEST_F(EventFilter, AssignKeepsEntriesTheSourceLacks)
{
    MTEventFilter target, source;
    target.channels = { { 0, true }, { 5, false } };
    source.channels = { { 0, false } };
    source.startHour = 3;
    target.assign(source);
    EXPECT_EQ(target.channels, (std::map<std::int32_t, bool> { { 0, false }, { 5, false } }));
    EXPECT_EQ(target.startSecond, 3 * 3600);
}

TEST_F(EventFilter, FilterNamesStayInsideTheUserFolder)
{
    MTEventFilter f;
    f.load(L"../evil-live");
    EXPECT_EQ(f.path.find(L".."), std::wstring::npos);
    // The last slash must be the one that ends the folder path, so the slash in the given name
    // cannot have started a subfolder.
    EXPECT_EQ(f.path.rfind(L"/"), QString::fromStdString(folder.path()).toStdWString().size() - 1);
}

TEST_F(EventFilter, FileEntriesReadAsWritten)
{
    struct Case {
        const char* name;
        const wchar_t* lines;
        std::function<void(const MTEventFilter&)> check;
    };
    // Flag spelling is case-sensitive: YES, TRUE and T switch a flag on, while yes, Yes and y
    // leave it off. A channel list in the file is taken as it stands, so setup channels 1 and 2
    // are not filled in.
    const std::vector<Case> cases = {
        { "flags match as written", L"USE_MIN_DURATION = yes\nUSE_TIME_RANGE = YES\nUSE_CHANNELS = T\n",
            [](const MTEventFilter& f) {
                EXPECT_FALSE(f.useMinDuration);
                EXPECT_TRUE(f.useTimeRange);
                EXPECT_TRUE(f.useChannels);
            } },
        { "other spellings", L"USE_MIN_DURATION = Yes\nUSE_TIME_RANGE = TRUE\nUSE_CHANNELS = y\n",
            [](const MTEventFilter& f) {
                EXPECT_FALSE(f.useMinDuration);
                EXPECT_TRUE(f.useTimeRange);
                EXPECT_FALSE(f.useChannels);
            } },
        { "an end hour past 2^31 seconds", L"FILTER_TIME_RANGE_END_HOUR = 1193047\n",
            [](const MTEventFilter& f) {
                EXPECT_EQ(f.endHour, 1193047);
                EXPECT_EQ(f.endSecond, 1193047LL * 3600);
            } },
        { "a start hour below -2^31 seconds", L"FILTER_TIME_RANGE_START_HOUR = -1193047\n",
            [](const MTEventFilter& f) { EXPECT_EQ(f.startSecond, -1193047LL * 3600); } },
        { "a listed channel only", L"FILTER_CHANNELS = 0:1,\n",
            [](const MTEventFilter& f) {
                EXPECT_EQ(f.channels, (std::map<std::int32_t, bool> { { 0, true } }));
            } },
    };
    // Must match the path that load builds from the name "probe", or the cases would read defaults
    // instead of these lines.
    const std::wstring path = QString::fromStdString(folder.path()).toStdWString() + L"eventfilter-probe.ini";
    for (const auto& c : cases) {
        ASSERT_TRUE(writeUnicodeTextFile(path, [&](CFStdioFile& file) { file.writeString(c.lines); }));
        // A new filter each time, because load on a filter that already has a file saves that one
        // first and could overwrite the lines just written.
        MTEventFilter g;
        g.load(L"probe");
        SCOPED_TRACE(c.name);
        c.check(g);
    }
}

TEST_F(EventFilter, HugeHoursStillTestTheTimeOfDay)
{
    // 0 .. 1193047 h: every time of day passes (a 32-bit end wrapped to 1904 s and dropped 01:00).
    MTEventFilter f;
    f.useTimeRange = true;
    f.endHour = 1193047;
    view.activeFilter.assign(f);
    // 1193047 * 3600 is 4294969200, which is 1904 above 2^32. The second time sits exactly on that
    // wrapped end and the next two lie beyond it, so they fail if the seconds are narrowed to 32
    // bits.
    for (std::int64_t at : { kDay, kDay + 1904, kDay + 3600, kDay + 86399 }) {
        MTEventItem record = event(at);
        EXPECT_TRUE(view.testEvent(record)) << at - kDay;
    }
}

// Start times from the wire at the ends of the 64-bit range: each is tested by its own time of
// day, and the day kept for the next event is not spoilt by them.
TEST_F(EventFilter, StartTimesAtTheLimitsAreTestedByTheirTimeOfDay)
{
    MTEventFilter f;
    f.useTimeRange = true;
    // Narrows the range to the single second 28800, so the expected result is simply whether the
    // time of day equals 8 * 3600.
    f.startHour = f.endHour = 8;
    view.activeFilter.assign(f);
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t at : { kMin, kMin + 1, kMin + 86399, kMax, kMax - 1, kMax - 86399 }) {
        MTEventItem record = event(at);
        EXPECT_EQ(view.testEvent(record), serverSecondOfDay(at) == 8 * 3600) << at;
    }
    // Uses the same view straight after the extreme times, so a day wrongly kept from them would
    // show here. The last entry also steps back to the day before.
    for (const auto& [at, passes] : std::vector<std::pair<std::int64_t, bool>> {
             { kDay + 8 * 3600, true }, { kDay + 8 * 3600 + 1, false }, { kDay - 86400 + 8 * 3600, true } }) {
        MTEventItem record = event(at);
        EXPECT_EQ(view.testEvent(record), passes) << at - kDay;
    }
}

TEST_F(EventFilter, ChannelsMissingFromTheFileAreWrittenUnchecked)
{
    MTEventFilter f;
    f.load(L"host-live");
    // The parsed list replaces the three checks made by load; if it were merged, channels 1 and 2
    // would still be saved as 1.
    f.parseEntry(L"FILTER_CHANNELS", L"0:1,");
    ASSERT_TRUE(f.save());
    EXPECT_NE(fileText(f.path).find(L"FILTER_CHANNELS = 0:1,1:0,2:0,\r\n"), std::wstring::npos);
}

TEST_F(EventFilter, AFileIsSavedForTheServerItWasLoadedFor)
{
    // Server A with 16 channels, channel 13 unchecked by the user.
    eventtest::publishSetup(16);
    MTEventFilter f;
    f.load(L"A-live");
    f.useChannels = true;
    f.channels[13] = false;
    // Server B with 4: loading B's file saves A's, still with A's channels.
    eventtest::publishSetup(4);
    // The published setup now has only 4 channels. Saving A by that setup would drop channels 4 to
    // 15, and with them the user's choice for 13, so the save has to use the channels known when A
    // was loaded.
    f.load(L"B-live");
    EXPECT_EQ(f.channels.size(), 4u);
    const std::wstring aPath = QString::fromStdString(folder.path()).toStdWString() + L"eventfilter-A-live.ini";
    EXPECT_NE(fileText(aPath).find(L"12:1,13:0,14:1,15:1,\r\n"), std::wstring::npos);
    // Back on A: its checks as the user left them.
    eventtest::publishSetup(16);
    f.load(L"A-live");
    EXPECT_TRUE(f.useChannels);
    ASSERT_EQ(f.channels.size(), 16u);
    EXPECT_FALSE(f.channels[13]);
    EXPECT_TRUE(f.channels[15]);
}

TEST_F(EventFilter, AResetAfterSavingNeverReachesTheFile)
{
    MTEventFilter f;
    f.load(L"host-live");
    f.useMinDuration = true;
    f.minDurationSec = 5;
    // Writes the file, then resets the settings and clears the path. With no path, save returns
    // false, so the defaults now in memory cannot overwrite the stored 5 s minimum.
    f.saveAndDetach();
    EXPECT_FALSE(f.anyConditionOn());
    EXPECT_TRUE(f.path.empty());
    EXPECT_FALSE(f.save());
    f.load(L"host-live");
    EXPECT_TRUE(f.useMinDuration);
    EXPECT_EQ(f.minDurationSec, 5);
}

TEST_F(EventFilter, DayClockMatchesTheFullConversionAcrossOffsetChanges)
{
    // Berlin: 2024-03-31 has 23 hours, 2024-10-27 has 25; then the zone changes to UTC.
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // Has to follow tzset, so that the table is built from the Berlin rules instead of the UTC
    // ones set by the fixture.
    CFTimeZone::instance().buildLocalTable(2000, 2040);
    CFTimeZone::instance().useClientZoneForServer();
    struct Span {
        std::int64_t from;
        std::int64_t to;
    };
    // Two UTC days each, from 30 March and from 26 October 2024, so each span has its offset
    // change inside it.
    const Span spans[] = { { 1711756800, 1711929600 }, { 1729900800, 1730073600 } };
    ServerDayClock clock;
    clock.followZone();
    auto compare = [&](const char* zone) {
        for (const auto& span : spans) {
            // Forward, then a record out of order (as a live push may come), every 7 minutes
            // and on the seconds round the changes.
            for (std::int64_t t = span.from; t < span.to; t += 420) {
                ASSERT_EQ(clock.secondOfDay(t), serverSecondOfDay(t)) << zone << " " << t;
                // Steps back one day and 13 s off the 7-minute grid, so the clock must leave its
                // current day and return to it on every round.
                const std::int64_t back = t - 86400 + 13;
                ASSERT_EQ(clock.secondOfDay(back), serverSecondOfDay(back)) << zone << " " << back;
            }
            // Both changes fall at 01:00 UTC. In March the Berlin time of day jumps from 01:59:59
            // to 03:00:00, second 7199 to 10800; in October it falls from 02:59:59 back to
            // 02:00:00, second 10799 to 7200.
            for (std::int64_t t : { 1711846799, 1711846800, 1711846801, 1729990799, 1729990800, 1729994400 })
                ASSERT_EQ(clock.secondOfDay(t), serverSecondOfDay(t)) << zone << " " << t;
        }
    };
    compare("Berlin");
    ASSERT_EQ(clock.secondOfDay(1711756800), 3600); // 01:00 in Berlin on 30 March
    eventtest::useUtcServerZone();
    // The clock must be told of the new zone before its next use. The same instant that was second
    // 3600 in Berlin is then second 0 in UTC.
    clock.followZone();
    EXPECT_EQ(clock.secondOfDay(1711756800), 0);
    compare("UTC");
}
