// The live page's arithmetic and parsing as tables: layout changes, paging, the automatic
// switch, the status line's colours, the system information dialog's size and the
// connect-and-play requests from the command line and from a later start's record.
#include "app/live/CStatusDisplayControl.h"
#include "app/live/CTitleLabelControl.h"
#include "app/live/ConnectAndPlay.h"
#include "app/live/LiveLayout.h"
#include "core/CFLog.h"
#include "core/CFTimeZone.h"
#include "core/CFZonedTime.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

using namespace live;

TEST(LiveLayout, TileCountsOfEveryCode)
{
    const int expected[] = { 1, 4, 9, 16, 25, 36, 6, 8, 10, 12 };
    for (int code = 1; code <= 10; ++code)
        EXPECT_EQ(layoutTileCount(code), expected[code - 1]) << code;
}

TEST(LiveLayout, ChangingTheLayoutKeepsThePageThatHoldsTheMiddle)
{
    struct Case {
        int pageStart, oldCode, newCode, slotTotal, expected;
    } cases[] = {
        { 8, 2, 3, 12, 9 }, // m = 9: 9 is a valid start of 3x3
        { 0, 1, 2, 12, 0 }, // m = -1 keeps its sign: 0
        { 16, 4, 3, 18, 0 }, // m = 23 -> 18, not below 18; 9 x 2 = 18 neither: 0
        { 4, 2, 1, 8, 5 }, // into the single view: the slot in the middle
        { 0, 4, 2, 16, 4 }, // m = 7 -> page 4
        { 12, 2, 4, 14, 0 }, // m = 13 -> 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(pageStartForLayout(c.pageStart, c.oldCode, c.newCode, c.slotTotal), c.expected)
            << c.pageStart << " " << c.oldCode << "->" << c.newCode << " of " << c.slotTotal;
}

TEST(LiveLayout, PagingWrapsAtBothEnds)
{
    struct Case {
        int pageStart, d, tiles, slotTotal, expected;
    } cases[] = {
        { 0, -1, 16, 16, 0 }, // 16 - (15 mod 16) - 1
        { 0, -1, 4, 10, 8 }, // the last, partly filled page
        { 8, 1, 4, 10, 0 }, { 4, 1, 4, 10, 8 }, { 9, -1, 9, 18, 0 }, { 0, -1, 9, 0, 0 }, // no slotTotal at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(steppedPageStart(c.pageStart, c.d, c.tiles, c.slotTotal), c.expected)
            << c.pageStart << " by " << c.d;
}

TEST(LiveLayout, AutomaticSwitchRunsThroughTenSlotsInTwoByTwo)
{
    int start = 0;
    std::vector<int> seen { start };
    for (int i = 0; i < 3; ++i)
        seen.push_back(start = nextAutoPageStart(start, layoutTileCount(2), 10));
    EXPECT_EQ(seen, (std::vector<int> { 0, 4, 8, 0 }));
}

TEST(LiveLayout, IntervalAndStartLayoutOutsideTheirRangesReadAsDefaults)
{
    struct Case {
        int in, interval;
    } intervals[] = { { 0, 2 }, { -3, 2 }, { 1, 1 }, { 30, 30 }, { 31, 2 } };
    for (const Case& c : intervals)
        EXPECT_EQ(usableAutoSwitchInterval(c.in), c.interval) << c.in;
    EXPECT_EQ(startLayoutCode(0), 4);
    EXPECT_EQ(startLayoutCode(7), 4);
    EXPECT_EQ(startLayoutCode(2), 2);
    EXPECT_EQ(startLayoutCode(6), 6);
}

namespace
{
CFLogEntry entry(std::int64_t t, int category)
{
    CFLogEntry e;
    e.time = t;
    e.category = std::uint16_t(category);
    return e;
}
} // namespace

TEST(StatusLine, SameSecondIsDimAndAlertsTakeTheAlertColour)
{
    const auto styles = statusLineStyles({ entry(100, 0), entry(100, 2), entry(101, kLogAlert) });
    ASSERT_EQ(styles.size(), 3u);
    EXPECT_EQ(styles[0].time, StatusTone::Normal);
    EXPECT_EQ(styles[1].time, StatusTone::Dim);
    EXPECT_EQ(styles[1].dotAndText, StatusTone::Normal);
    EXPECT_EQ(styles[2].time, StatusTone::Alert);
    EXPECT_EQ(styles[2].dotAndText, StatusTone::Alert);
    // An alert in the same second as the one before stays an alert.
    EXPECT_EQ(statusLineStyles({ entry(5, 0), entry(5, kLogAlert) })[1].time, StatusTone::Alert);
}

TEST(StatusLine, LogTableDimsTheSameDayAndSecondAndMarksAlerts)
{
    const std::int64_t t = 1'700'000'000;
    const std::vector<CFLogEntry> entries { entry(t, 2), entry(t, 2), entry(t + 5, kLogAlert), entry(t + 86400, 2) };
    struct Case {
        int row;
        bool dateSub, timeSub, alert;
    } cases[] = {
        { 0, false, false, false }, // nothing before it
        { 1, true, true, false },
        { 2, true, false, true },
        { 3, false, false, false }, // the next day
        { 4, false, false, false }, // past the end
    };
    for (const Case& c : cases) {
        const LogRowTones tones = logRowTones(entries, c.row);
        EXPECT_EQ(tones.dateSub, c.dateSub) << c.row;
        EXPECT_EQ(tones.timeSub, c.timeSub) << c.row;
        EXPECT_EQ(tones.alertIcon, c.alert) << c.row;
    }
}

TEST(StatusLine, BadgeTextAndDialogSize)
{
    EXPECT_EQ(searchBadgeText(37.4f), L"Search(37%)");
    EXPECT_EQ(searchBadgeText(99.6f), L"Search(100%)");
    EXPECT_EQ(systemInfoDialogSize(1.0f, 600), QSize(800, 540));
    EXPECT_EQ(systemInfoDialogSize(1.0f, 768), QSize(800, 600));
    EXPECT_EQ(systemInfoDialogSize(1.5f, 1080), QSize(1200, 900));
}

TEST(ConnectAndPlay, CommandLinePositionsFollowTheProgramArgument)
{
    const std::vector<std::wstring> full { L"zynclient", L"C:/x/zyn.exe", L"10.0.0.5", L"3300", L"op", L"pw",
        L"7", L"1.5", L"North", L"gate" };
    const PlayRequest r = requestFromArguments(full);
    EXPECT_EQ(r.host, L"10.0.0.5");
    EXPECT_EQ(r.port, 3300);
    EXPECT_EQ(r.userId, L"op");
    EXPECT_EQ(r.password, L"pw");
    EXPECT_EQ(r.channel, 7);
    EXPECT_EQ(r.title, L"North gate");
    EXPECT_EQ(passwordArgumentIndex(full), 5u);

    // Without a program argument positions count from the program itself; missing ones are empty.
    const PlayRequest shortRequest = requestFromArguments({ L"zynclient", L"host", L"x" });
    EXPECT_EQ(shortRequest.host, L"host");
    EXPECT_EQ(shortRequest.port, 0);
    EXPECT_TRUE(shortRequest.userId.empty());
    EXPECT_TRUE(shortRequest.password.empty());
    EXPECT_EQ(shortRequest.channel, 0);
    EXPECT_FALSE(passwordArgumentIndex({ L"zynclient", L"host" }).has_value());
}

namespace
{
void putText(QByteArray& record, int offset, const std::u16string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        record[offset + int(2 * i)] = char(text[i] & 0xFF);
        record[offset + int(2 * i) + 1] = char(text[i] >> 8);
    }
}
} // namespace

TEST(ConnectAndPlay, RecordIsReadWithinItsFieldsAndShortOnesAreRefused)
{
    EXPECT_FALSE(requestFromRecord(QByteArray(775, 0)).has_value());

    QByteArray record(776 + 8, 0);
    record[0] = 3; // channel 3
    record[4] = char(0xE4); // port 3300
    record[5] = 0x0C;
    putText(record, 8, u"server.example");
    // A user id filling its whole field without a zero ends at the field.
    putText(record, 264, std::u16string(128, u'u'));
    putText(record, 520, u"secret");
    putText(record, 776, u"Hall");
    const auto r = requestFromRecord(record);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->channel, 3);
    EXPECT_EQ(r->port, 3300);
    EXPECT_EQ(r->host, L"server.example");
    EXPECT_EQ(r->userId, std::wstring(128, L'u'));
    EXPECT_EQ(r->password, L"secret");
    EXPECT_EQ(r->title, L"Hall");

    // A title without its zero is bounded.
    QByteArray longTitle(776 + 2 * 1000, 'a');
    longTitle.replace(0, 776, QByteArray(776, 0));
    EXPECT_EQ(requestFromRecord(longTitle)->title.size(), kPlayTitleMaxChars);
}

TEST(TitleLabel, TextBoxesAndFontFollowTheLabelHeight)
{
    struct Case {
        int height;
        float box, boxHeight, font;
    } cases[] = { { 24, 65, 12, 10 }, { 48, 130, 24, 20 } };
    for (const Case& c : cases) {
        const TitleLabelMetrics m = titleLabelMetrics(c.height);
        EXPECT_FLOAT_EQ(m.boxWidth, c.box) << c.height;
        EXPECT_FLOAT_EQ(m.boxHeight, c.boxHeight) << c.height;
        EXPECT_FLOAT_EQ(m.fontSize, c.font) << c.height;
    }
    EXPECT_EQ(titlePopoverHeight(true), 260);
    EXPECT_EQ(titlePopoverHeight(false), 320);
}

TEST(TitleLabel, BerlinIsNamedByItsDaylightNameInSummerAndItsStandardNameInWinter)
{
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    CFTimeZone& zones = CFTimeZone::instance();
    ASSERT_TRUE(zones.buildLocalTable(2020, 2030));
    zones.useClientZoneForServer();
    const auto server = zones.serverZone();
    ASSERT_NE(server->standardName, server->daylightName);
    auto nameAt = [&](std::uint64_t utc) {
        CFZonedTime t;
        t.utcSeconds = utc;
        t.update();
        return zoneNameFor(t.serverTime, t.serverStandardTime, server->standardName, server->daylightName);
    };
    EXPECT_EQ(nameAt(1'719'835'200), server->daylightName); // 2024-07-01 12:00 UTC
    EXPECT_EQ(nameAt(1'705'320'000), server->standardName); // 2024-01-15 12:00 UTC
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    zones.buildLocalTable(2020, 2030);
    zones.useClientZoneForServer();
}
