#include "EventTestSupport.h"

#include "core/CFAppFolders.h"
#include "core/CFEncoding.h"
#include "events/MTEventFilter.h"

#include <gtest/gtest.h>

#include <QFile>

#include <vector>

using eventtest::event;

namespace
{

constexpr std::int64_t kDay = 1700006400; // a UTC midnight

class EventFilter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        eventtest::useUtcServerZone();
        eventtest::publishSetup(3);
    }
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
        view.activeFilter = MTEventFilter();
        view.activeFilter.assign(f); // seconds follow the hours
        MTEventItem record = c.record;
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
    ASSERT_EQ(view.activeFilter.channels.count(42), 1u);
    EXPECT_FALSE(view.activeFilter.channels[42]);
}

TEST_F(EventFilter, ViewListsPassingRecordsNewestFirst)
{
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

    view.activeFilter.minDurationSec = 100;
    view.testAll(reinterpret_cast<std::uint8_t*>(ring.data()), 4, 0);
    EXPECT_EQ(view.count, 0);
}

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
    f.parseEntry(L"FILTER_CHANNELS", L"3:1");
    EXPECT_TRUE(f.channels.empty());
    f.parseEntry(L"FILTER_CHANNELS", L"3:1,");
    EXPECT_EQ(f.channels, (std::map<std::int32_t, bool> { { 3, true } }));
    f.parseEntry(L"USE_TIME_RANGE", L"T");
    f.parseEntry(L"FILTER_TIME_RANGE_END_HOUR", L"20");
    f.parseEntry(L"UNKNOWN", L"1");
    EXPECT_TRUE(f.useTimeRange);
    EXPECT_EQ(f.endHour, 20);
    EXPECT_EQ(f.endSecond, 86400); // derived only by load and assign
}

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
    EXPECT_EQ(MTEventFilter::safeName(L"../../etc/x"), L"______etc_x");
    EXPECT_EQ(MTEventFilter::safeName(L"host:3300-live"), L"host_3300-live");
    MTEventFilter f;
    f.load(L"../evil-live");
    EXPECT_EQ(f.path.find(L".."), std::wstring::npos);
    EXPECT_EQ(f.path.rfind(L"/"), QString::fromStdString(folder.path()).toStdWString().size() - 1);
}
