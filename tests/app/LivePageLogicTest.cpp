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
#include <optional>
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

// One reading of the command line for the request, the scale and the password: positions
// count from the program argument (the first ending in ".exe", else the program itself).
TEST(ConnectAndPlay, CommandLinePositionsFollowTheProgramArgument)
{
    struct Case {
        std::vector<std::wstring> args;
        bool hasRequest;
        PlayRequest request;
        std::optional<std::wstring> scale;
        std::optional<std::size_t> password;
    } cases[] = {
        { { L"zynclient", L"C:/x/zyn.exe", L"10.0.0.5", L"3300", L"op", L"pw", L"7", L"1.5", L"North",
              L"gate" },
            true, { L"North gate", L"10.0.0.5", L"op", L"pw", 3300, 7 }, L"1.5", 5 },
        { { L"/usr/bin/zynclient", L"10.0.0.5", L"3300", L"op", L"pw", L"7", L"2", L"Hall" }, true,
            { L"Hall", L"10.0.0.5", L"op", L"pw", 3300, 7 }, L"2", 4 },
        // The extension is compared case-sensitively: no program argument, so the program counts.
        { { L"zynclient", L"ZYN.EXE", L"h", L"1", L"u", L"p", L"0.5" }, true,
            { L"", L"ZYN.EXE", L"1", L"u", 0, 0 }, L"0.5", 4 },
        // Missing arguments are empty or 0; numbers are read as far as they are digits.
        { { L"zynclient", L"host", L"x" }, false, { L"", L"host", L"", L"", 0, 0 }, std::nullopt,
            std::nullopt },
        { { L"zynclient", L"h", L"99999999999", L"u", L"p", L"-3x" }, true,
            { L"", L"h", L"u", L"p", 2147483647, -3 }, std::nullopt, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        EXPECT_EQ(hasCommandLineRequest(c.args), c.hasRequest);
        const PlayRequest r = requestFromArguments(c.args);
        EXPECT_EQ(r.host, c.request.host);
        EXPECT_EQ(r.port, c.request.port);
        EXPECT_EQ(r.userId, c.request.userId);
        EXPECT_EQ(r.password, c.request.password);
        EXPECT_EQ(r.channel, c.request.channel);
        EXPECT_EQ(r.title, c.request.title);
        EXPECT_EQ(scaleArgument(c.args), c.scale);
        EXPECT_EQ(passwordArgumentIndex(c.args), c.password);
    }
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
    // A user id filling its whole field without a zero ends before the field's last unit.
    putText(record, 264, std::u16string(127, u'u') + u"X");
    putText(record, 520, u"secret");
    putText(record, 776, u"Hall");
    const auto r = requestFromRecord(record);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->channel, 3);
    EXPECT_EQ(r->port, 3300);
    EXPECT_EQ(r->host, L"server.example");
    EXPECT_EQ(r->userId, std::wstring(127, L'u'));
    EXPECT_EQ(r->password, L"secret");
    EXPECT_EQ(r->title, L"Hall");

    // A title without its zero is bounded; one cut by the record's end keeps what is there.
    QByteArray longTitle(776 + 2 * 1000, 'a');
    longTitle.replace(0, 776, QByteArray(776, 0));
    EXPECT_EQ(requestFromRecord(longTitle)->title, std::wstring(kPlayTitleMaxUnits, L'\x6161'));
    EXPECT_EQ(requestFromRecord(longTitle.left(776 + 5))->title, std::wstring(2, L'\x6161'));
    // Exactly the fixed fields: no title.
    EXPECT_EQ(requestFromRecord(record.left(776))->title, L"");
}

// What a request holds is what its record gives back; texts past their fields are cut at the
// bound, never inside a surrogate pair, and a lone surrogate is carried as it is.
TEST(ConnectAndPlay, RecordsAreBoundedAndReadBackAsWritten)
{
    const std::wstring smile(1, wchar_t(0x1F600));
    const std::wstring lone(1, wchar_t(0xD800));
    struct Case {
        PlayRequest request;
        PlayRequest readBack;
    } cases[] = {
        { { L"Gate 2", L"10.0.0.9", L"admin", L"pw", 3300, -1 },
            { L"Gate 2", L"10.0.0.9", L"admin", L"pw", 3300, -1 } },
        { { std::wstring(40000, L't'), std::wstring(200, L'h'), std::wstring(127, L'u'),
              std::wstring(128, L'p'), 1, 2 },
            { std::wstring(256, L't'), std::wstring(127, L'h'), std::wstring(127, L'u'),
                std::wstring(127, L'p'), 1, 2 } },
        // A pair that would end one unit past the bound is left out whole.
        { { std::wstring(255, L't') + smile, std::wstring(126, L'h') + smile, std::wstring(125, L'u') + smile,
              lone, 0, 0 },
            { std::wstring(255, L't'), std::wstring(126, L'h'), std::wstring(125, L'u') + smile, lone, 0,
                0 } },
        // A zero ends a text.
        { { std::wstring(L"ab\0cd", 5), L"", L"", L"", 0, 0 }, { L"ab", L"", L"", L"", 0, 0 } },
    };
    for (const Case& c : cases) {
        const QByteArray bytes = encodePlayRecord(c.request);
        EXPECT_LE(std::size_t(bytes.size()), kPlayRecordMaxBytes);
        const auto read = requestFromRecord(bytes);
        ASSERT_TRUE(read);
        EXPECT_TRUE(*read == c.readBack) << bytes.size();
        EXPECT_EQ(encodePlayRecord(*read), bytes);
    }
    // From the command line: the running window reads the request the starting one would run.
    const std::vector<std::wstring> args { L"zynclient", std::wstring(300, L'h'), L"1", L"u", L"p", L"2",
        L"1", L"A", std::wstring(300, L'b'), L"C" };
    const PlayRequest fromArguments = requestFromArguments(args);
    EXPECT_EQ(fromArguments.host, std::wstring(127, L'h'));
    EXPECT_EQ(fromArguments.title, L"A " + std::wstring(254, L'b'));
    EXPECT_TRUE(requestFromRecord(encodePlayRecord(fromArguments)) == fromArguments);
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
