/*
 * Runs tables of input and expected output through the text splitting, number, date and
 * printf-style helpers, then checks message boxes through a sink that records instead of showing.
 * The table loops mostly stream the input into the failure message, so a broken row names itself.
 * Three settings reach beyond a single call: the local time zone, which date tests pin for a
 * scope, the narrow code page and the message box sink. A test that changes one of them has to put
 * it back, because later tests run in the same process.
 */
#include "core/CFStringUtil.h"
#include "support/LocalTimeZone.h"
#include "core/CFEncoding.h"
#include "core/CFMessageBox.h"
#include "core/CFStdioFile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <utility>

using Pieces = std::vector<std::wstring>;

// The returned count is the number of separators found, not the number of pieces, so the two
// differ when fields are empty: "::" gives 2 and no pieces. Empty fields are dropped, while a lone
// "^" stands for a field that is meant to be empty. A text without the separator gives 0 and no
// piece at all, so a caller that wants the whole text has to handle that itself.
TEST(SplitString, FieldsCountsAndEmptyMarkers)
{
    struct Case {
        std::wstring text;
        std::wstring separator;
        int count;
        Pieces pieces;
    };
    const Case cases[] = {
        { L"a:b:c", L":", 2, { L"a", L"b", L"c" } },
        { L"abc", L":", 0, {} },
        { L":a", L":", 1, { L"a" } },
        { L"\nA\nB", L"\n", 2, { L"A", L"B" } },
        { L"::", L":", 2, {} },
        { L"a:^:c", L":", 2, { L"a", L"", L"c" } },
        { L"a::b", L":", 2, { L"a", L"b" } },
        { L"a:b:", L":", 2, { L"a", L"b" } },
        { L" a : b ", L":", 1, { L" a ", L" b " } },
        { L"1<>2<>3", L"<>", 2, { L"1", L"2", L"3" } },
        { L"a:b", L"", 0, {} },
        { L"", L":", 0, {} },
    };
    for (const Case& c : cases) {
        // Starts with one element so that the comparison below also proves that pieces are
        // appended and earlier content is kept.
        Pieces pieces { L"kept" };
        EXPECT_EQ(splitString(c.text, c.separator, pieces), c.count) << c.text;
        Pieces expected { L"kept" };
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(pieces, expected) << c.text;
    }
}

// The index counts delivered fields, not positions in the text. Trimming is done here, unlike in
// splitString, which keeps the blanks of " a : b ".
TEST(ForEachIndexedToken, TrimsFieldsAndFallsBackToTheWholeText)
{
    using Calls = std::vector<std::pair<int, std::wstring>>;
    auto collect = [](const std::wstring& text) {
        Calls calls;
        forEachIndexedToken(text, L"/", [&calls](int i, const std::wstring& f) { calls.emplace_back(i, f); });
        return calls;
    };
    EXPECT_EQ(collect(L" a / b "), (Calls { { 0, L"a" }, { 1, L"b" } }));
    // A field of blanks is not empty before trimming, so it is delivered as "" and uses up index
    // 1. A field with no characters at all, as before the first slash in "/a/b", is dropped and
    // takes no index.
    EXPECT_EQ(collect(L"a/ \t/b"), (Calls { { 0, L"a" }, { 1, L"" }, { 2, L"b" } }));
    EXPECT_EQ(collect(L"  whole text  "), (Calls { { 0, L"whole text" } }));
    EXPECT_EQ(collect(L""), Calls {});
    // With no separator the whole text is the single field, but not if nothing remains after
    // trimming.
    EXPECT_EQ(collect(L"   "), Calls {});
    // A separator first is a separator: the fields after it are fields, not one whole text.
    EXPECT_EQ(collect(L"/a/b"), (Calls { { 0, L"a" }, { 1, L"b" } }));
    EXPECT_EQ(collect(L"/"), Calls {});
}

// Reading skips leading blanks, takes an optional sign and stops at the first character that is
// not a digit, so "12abc" is 12. The sign must touch its digits, which makes "- 3" zero. Values
// out of range are clamped to the nearest limit, where atoi itself promises nothing.
TEST(ParseNumbers, IntegersReadLikeAtoi)
{
    const std::pair<std::wstring, std::int32_t> cases[] = {
        { L"42", 42 },
        { L"  -17  ", -17 },
        { L"+5", 5 },
        { L"12abc", 12 },
        { L"abc", 0 },
        { L"", 0 },
        { L"- 3", 0 },
        { L"2147483647", 2147483647 },
        { L"99999999999", std::numeric_limits<std::int32_t>::max() },
        { L"-2147483648", std::numeric_limits<std::int32_t>::min() },
        { L"-99999999999", std::numeric_limits<std::int32_t>::min() },
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(parseInt(text), value) << text;

    EXPECT_EQ(parseInt64(L" 1710074096000 "), 1710074096000LL);
    // The lowest value has a magnitude one above the highest, so reading the digits as a positive
    // signed number and negating afterwards would overflow here.
    EXPECT_EQ(parseInt64(L"-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parseInt64(L"99999999999999999999"), std::numeric_limits<std::int64_t>::max());
}

TEST(ParseNumbers, FloatsReadLikeAtof)
{
    const std::pair<std::wstring, float> cases[] = {
        { L"1.5", 1.5f },
        { L" 2.5e3 ", 2500.0f },
        { L"-0.25", -0.25f },
        { L"3.75xyz", 3.75f },
        { L"abc", 0.0f },
        { L"", 0.0f },
        { L"1,5", 1.0f },
        { L".5", 0.5f },
    };
    for (const auto& [text, value] : cases)
        EXPECT_FLOAT_EQ(parseFloat(text), value) << text;
    // 1e300 fits a double but not a float, whose limit is near 3.4e38. The result is infinity and
    // not a clamped value, unlike the integer parsers.
    EXPECT_EQ(parseFloat(L"1e300"), std::numeric_limits<float>::infinity());
}

// Blanks around the word and its case do not matter, but the whole word has to match: "YESS" is
// false, and so is "1".
TEST(ParseBool, OnlyTheFourYesWords)
{
    const std::pair<std::wstring, bool> cases[] = {
        { L"YES", true },
        { L"yes", true },
        { L" True ", true },
        { L"t", true },
        { L"Y", true },
        { L"no", false },
        { L"1", false },
        { L"", false },
        { L"YESS", false },
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(parseBool(text), value) << text;
}

// "ABC" is read as BC, 11 * 16 + 12 = 188. A character that is no hex digit adds nothing, so "G1"
// is 1.
TEST(ParseHexByte, LastTwoCharactersCount)
{
    const std::pair<std::wstring, int> cases[] = {
        { L"1F", 31 },
        { L"ABC", 188 },
        { L"G1", 1 },
        { L"", 0 },
        { L"ff", 255 },
        { L"7", 7 },
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(parseHexByte(text), value) << text;
}

using TimeZone = zyntest::LocalTimeZone;

TEST(ParseDateTime, LocalTimeBecomesUtcSeconds)
{
    {
        TimeZone utc("UTC0");
        EXPECT_EQ(parseDateTime(L"2024/03/10 12:34:56"), 1710074096);
        // One-digit months and runs of blanks are accepted; the separators themselves are strict,
        // as the broken texts further down show.
        EXPECT_EQ(parseDateTime(L"  2024/3/10  12:34:56 "), 1710074096);
    }
    {
        // Daylight saving began at 02:00 that morning on the US east coast: UTC-4 at noon.
        TimeZone eastern("EST5EDT,M3.2.0,M11.1.0");
        // 12:34:56 at UTC-4 is 16:34:56 UTC, hence four hours more than the same text read as UTC.
        EXPECT_EQ(parseDateTime(L"2024/03/10 12:34:56"), 1710074096 + 4 * 3600);
    }
}

// When the clocks go back the local time 02:30 comes twice. A written time reads back as the
// moment it was, whatever the platform guessed for the calls before.
TEST(ParseDateTime, TheRepeatedAutumnHourReadsBackAsTheMomentWritten)
{
    TimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    const std::pair<std::int64_t, std::wstring> cases[] = {
        { 1792886399, L"2026/10/25 01:59:59" },
        { 1792888200, L"2026/10/25 02:30:00 +0200" }, // the first pass, summer time
        { 1792891800, L"2026/10/25 02:30:00 +0100" }, // the second, standard time
        { 1792893600, L"2026/10/25 03:00:00" },
        { 1774747800, L"2026/03/29 03:30:00" },
    };
    for (const auto& [utc, text] : cases) {
        // The offset is written just for times inside the repeated hour. At 01:59:59 and 03:00:00
        // the local time is unique and the line stays without one.
        EXPECT_EQ(formatTimeLine(L"TIME1", utc), L"TIME1 = " + text + L"\n");
        // A summer and a winter date are parsed first, so a C library that leans on its last
        // daylight saving answer is pulled both ways. The moment must come out the same after
        // each.
        for (const wchar_t* before : { L"2026/07/01 12:00:00", L"2026/12/01 12:00:00" }) {
            parseDateTime(before);
            EXPECT_EQ(parseDateTime(text), utc) << text;
        }
    }
    // Without an offset (an older file) the first pass; an offset the hour does not have is
    // not heeded, and outside the repeated hour an offset changes nothing.
    EXPECT_EQ(parseDateTime(L"2026/10/25 02:30:00"), 1792888200);
    EXPECT_EQ(parseDateTime(L"2026/10/25 02:30:00 +0500"), 1792888200);
    EXPECT_EQ(parseDateTime(L"2026/10/25 03:00:00 +0200"), 1792893600);
}

TEST(ParseDateTime, BrokenTextsGiveZero)
{
    // Zero is the failure value. UTC is pinned because 1969/12/31 23:59:59 is before the epoch
    // there, whereas in New York it would be 17999. Dates such as 2023/02/30 must not roll over
    // into March, as mktime would make them.
    TimeZone utc("UTC0");
    const wchar_t* cases[] = {
        L"2024-03-10 12:34:56",
        L"2024/03/10 12:34",
        L"2024/03/10T12:34:56",
        L"",
        L"1969/12/31 23:59:59",
        L"2024/13/01 00:00:00",
        L"2024/00/10 00:00:00",
        L"2023/02/30 00:00:00",
        L"2024/03/10 24:00:00",
    };
    for (const wchar_t* text : cases)
        EXPECT_EQ(parseDateTime(text), 0) << text;
}

// The sign takes no part in the grouping. The lowest 64-bit value has no positive counterpart, so
// it cannot simply be negated before its digits are grouped.
TEST(FormatThousands, GroupsOfThree)
{
    const std::pair<std::int64_t, std::wstring> cases[] = {
        { 1234567, L"1,234,567" },
        { -1234, L"-1,234" },
        { 999, L"999" },
        { 1000, L"1,000" },
        { 0, L"0" },
        { std::numeric_limits<std::int64_t>::min(), L"-9,223,372,036,854,775,808" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(formatThousands(value), text);
}

TEST(WeekdayFlags, TextFormAndReadingBack)
{
    const std::array<std::uint8_t, 7> flags { 1, 0, 0, 0, 0, 0, 1 };
    const std::wstring text = formatWeekdayFlags(flags);
    EXPECT_EQ(text, L"SUN:1/MON:0/TUE:0/WED:0/THU:0/FRI:0/SAT:1");

    // The exact inverse of flags, so each day has to be written, some set and some cleared, before
    // the arrays can match.
    std::array<std::uint8_t, 7> read { 0, 1, 1, 1, 1, 1, 0 };
    forEachIndexedToken(
        text, L"/", [&read](int, const std::wstring& token) { parseWeekdayToken(read, token); });
    EXPECT_EQ(read, flags);

    parseWeekdayToken(read, L"SUN:2"); // only exactly 1 sets a day
    parseWeekdayToken(read, L"mon:1"); // names are upper-case
    parseWeekdayToken(read, L"TUE"); // no value
    // Sunday was 1 before "SUN:2" and is 0 now, so a value other than 1 clears the day. Monday and
    // Tuesday were 0 already and stay so.
    EXPECT_EQ(read, (std::array<std::uint8_t, 7> { 0, 0, 0, 0, 0, 0, 1 }));
}

// %s and %c take wide arguments, %hs and %S narrow ones, which differs from the standard wide
// printf, where %s is narrow.
TEST(FormatString, WideConventionsInTheCLocale)
{
    const std::wstring name = L"LivDisp";
    EXPECT_EQ(formatString(L"%16s|%-4d|%c", name.c_str(), 7, L'x'), L"         LivDisp|7   |x");
    EXPECT_EQ(formatString(L"%f %.2f %0.2f(MB)", 0.1, 2.5, 3.0), L"0.100000 2.50 3.00(MB)");
    EXPECT_EQ(formatString(L"%I64d/%lld/%hs/%S", 1710074096000LL, -5LL, "narrow", "also"),
        L"1710074096000/-5/narrow/also");
    EXPECT_EQ(formatString(L"100%% %ls", L"done"), L"100% done");
    // There is no length limit here; the cut at 1023 characters belongs to the message box
    // functions.
    EXPECT_EQ(formatString(L"%s", std::wstring(5000, L'a').c_str()).size(), 5000u);
    // A star takes its number from the arguments ahead of the value: %*d uses 4 and 7, %-*.*f uses
    // 6, 1 and 2.25. The precision of %5.2hs cuts "abc" to "ab" before it is padded to five.
    EXPECT_EQ(formatString(L"%*d|%-*.*f|%5.2hs|%x|%zu|%hd", 4, 7, 6, 1, 2.25, "abc", 255u, std::size_t(9), 3),
        L"   7|2.2   |   ab|ff|9|3");
    // An unknown conversion is copied as text, and a lone % at the end is dropped.
    EXPECT_EQ(formatString(L"%q and %", 1), L"%q and ");
}

// Narrow texts are converted with the configured code page, not given up on at the first byte
// above 0x7F.
TEST(FormatString, NarrowTextsTakeTheConfiguredCodePage)
{
    EXPECT_EQ(
        formatString(L"login to %hs:%d failed", "caf\xC3\xA9-cam", 80), L"login to caf\u00E9-cam:80 failed");
    // Width counts converted characters, not bytes: the two bytes become one letter, so %8hs adds
    // seven blanks.
    EXPECT_EQ(formatString(L"%S|%8hs|%hc", "h\xC3\xA9st", "\xC3\xA8", 'x'), L"h\u00E9st|       \u00E8|x");
    EXPECT_EQ(formatString(L"%hs", "bad \xFF byte"), L"bad \uFFFD byte");
    // The code page holds for the whole process. In 1252 the single byte E9 is the letter, while
    // in UTF-8 it would be an incomplete sequence.
    setAnsiCodePage(1252);
    EXPECT_EQ(formatString(L"%hs %d", "caf\xE9", 1), L"caf\u00E9 1");
    // Back to UTF-8, on which the checks above rely.
    setAnsiCodePage(65001);
}

namespace
{

// The two vectors grow together, so the same index in both belongs to one call.
class RecordingSink : public CFMessageBoxSink
{
public:
    int show(const std::wstring& text, std::uint32_t style) override
    {
        texts.push_back(text);
        styles.push_back(style);
        // Cancel rather than OK, so that a test can tell the sink's answer from a fixed default.
        return kMessageBoxIdCancel;
    }
    std::vector<std::wstring> texts;
    std::vector<std::uint32_t> styles;
};

class MessageBoxTest : public ::testing::Test
{
protected:
    // The sink member is initialised before this body runs, so a finished object is registered.
    // The framework builds a new fixture for each test, and the recordings start empty.
    MessageBoxTest() { setMessageBoxSink(sink); }
    ~MessageBoxTest() override { setMessageBoxSink(nullptr); }
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

} // namespace

TEST_F(MessageBoxTest, ReadyTextsAreShownAsTheyAre)
{
    // The percent signs must survive: used as a format, %s would read an argument that was not
    // passed.
    const std::wstring fromLanguageFile = L"Disk %s full %n";
    EXPECT_EQ(showMessageBox(fromLanguageFile), kMessageBoxIdCancel);
    EXPECT_EQ(showMessageBoxStyled(kMessageBoxOkCancel | kMessageBoxIconExclamation, fromLanguageFile),
        kMessageBoxIdCancel);
    ASSERT_EQ(sink->texts.size(), 2u);
    EXPECT_EQ(sink->texts[0], fromLanguageFile);
    EXPECT_EQ(sink->styles[0], kMessageBoxOk | kMessageBoxTopmost | kMessageBoxSetForeground);
    // A style given by the caller is passed on unchanged, without the topmost and foreground bits
    // of the default.
    EXPECT_EQ(sink->styles[1], kMessageBoxOkCancel | kMessageBoxIconExclamation);
}

TEST_F(MessageBoxTest, PrintfFormsFormatAndCutAt1023Characters)
{
    showMessageBox(L"File open error: %s (%d)", L"/tmp/x.mp4", 2);
    showMessageBoxStyled(kMessageBoxOkCancel, L"%s", std::wstring(2000, L'z').c_str());
    ASSERT_EQ(sink->texts.size(), 2u);
    EXPECT_EQ(sink->texts[0], L"File open error: /tmp/x.mp4 (2)");
    EXPECT_EQ(sink->texts[1], std::wstring(1023, L'z'));
    EXPECT_EQ(sink->styles[1], kMessageBoxOkCancel);
}
