/*
 * Writes a day's temperature records to CSV files in a temporary folder and checks the bytes,
 * names and cells that come back. The fixture builds one snapshot, header and item choice for each
 * test, and write() hands them to the writer with a time window. Rows depend on the process's
 * local time zone, so tests that check them set a LocalZone before writing. A test that swaps the
 * snapshot's records must build its index again before it writes.
 */
#include "ThermalTestSupport.h"

#include "core/CFEncoding.h"
#include "playback/TimebeltTestSupport.h"
#include "support/LocalTimeZone.h"
#include "thermal/XARTemperatureCsv.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace
{
// Binary mode keeps the zero bytes and the \r\n pairs as they were written. A file that cannot be
// opened reads as an empty string.
std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Without ZYN_SOURCE_DIR the path starts at the working directory. A fixture that is not found
// comes back empty and shows up as a text mismatch.
std::string golden(const char* name)
{
    const char* dir = std::getenv("ZYN_SOURCE_DIR");
    return readBytes(std::string(dir ? dir : ".") + "/tests/fixtures/thermal/" + name);
}

// The viewing machine's zone for the time column.
using LocalZone = zyntest::LocalTimeZone;

class TemperatureCsv : public ::testing::Test
{
protected:
    void SetUp() override
    {
        belttest::useBerlinServerZone();
        day = belttest::berlin(2024, 5, 6);
        // 12:00 in Berlin is 10:00 UTC: the time column shows the local (UTC) time.
        const std::int64_t noon = day + 12 * 3600;
        // After the item and the second come highest, lowest and mean in hundredths of a degree. A
        // row puts the mean first, so second 2 reads 27.25,30.00,-3.50.
        records.base(noon)
            .sample(0, 0, 2480, 2130, 2300)
            .sample(2, 0, 2480, 2130, 2300)
            .sample(1, 1, 1000, 900, 950) // a second without a chosen item
            .sample(0, 2, 3000, -350, 2725) // item 2 missing
            .sample(0, 3, 2600, 2400, 2500)
            .sample(2, 3, 2500, 2000, 2250)
            .sample(0, 4, 2600, 2400, 2500); // after the end mark
        snapshot.records = records.bytes;
        snapshot.buildIndex(day, 0.0f, 100.0f);
        // The window leaves out the samples at seconds 0 and 4, and second 1 holds only item 1,
        // which is not chosen.
        from = noon + 1;
        to = noon + 3;
        chosen[0] = chosen[2] = true;
        header = temperatureCsvHeader({ { 0, L"Tank, north" }, { 2, L"=cmd" } });
    }

    std::string target(const char* name) const { return dir.filePath(name).toStdString(); }
    bool write(const std::string& path, std::int64_t start, std::int64_t end, std::atomic<int>* progress = nullptr)
    {
        return writeTemperatureCsv(snapshot, std::wstring(path.begin(), path.end()), header, start, end, chosen, progress);
    }

    QTemporaryDir dir;
    std::int64_t day = 0, from = 0, to = 0;
    thermaltest::DayRecords records;
    XARDaySnapshot snapshot;
    XARChosenItems chosen {};
    std::wstring header;
};
} // namespace

TEST_F(TemperatureCsv, RowsBetweenTheMarksMatchTheHandWrittenFile)
{
    LocalZone utc("UTC0");
    struct Case {
        const char* golden;
        std::int64_t from, to;
    };
    // An end of 0 means no end mark, so the second case is empty because of its start alone.
    const Case cases[] = {
        { "temperatures-marked.csv", from, to },
        { "temperatures-no-rows.csv", day + 20 * 3600, 0 }, // a start mark after every record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const std::string path = target(c.golden);
        // Starting at -1 shows that the 100 was set by the writer.
        std::atomic<int> progress { -1 };
        ASSERT_TRUE(write(path, c.from, c.to, &progress));
        EXPECT_EQ(progress.load(), 100);
        const std::string bytes = readBytes(path);
        // UTF-16LE without a byte-order mark.
        ASSERT_GE(bytes.size(), 2u);
        // The length is passed because the literal holds zero bytes, which would otherwise end the
        // string after "T".
        EXPECT_EQ(bytes.substr(0, 4), std::string("T\0i\0", 4));
        // The path object names no file here; it only converts the fixture's narrow text to wide
        // characters.
        EXPECT_EQ(utf16LeToWide(bytes), std::filesystem::path(golden(c.golden)).wstring());
        EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    }
}

TEST_F(TemperatureCsv, TheTimeColumnFollowsTheViewingMachinesZone)
{
    LocalZone east("XST-3");
    const std::string path = target("east.csv");
    ASSERT_TRUE(write(path, from, to));
    const std::wstring text = utf16LeToWide(readBytes(path));
    // The line breaks on both sides pin the whole row, including the three empty cells of item 2,
    // which has no record in that second.
    EXPECT_NE(text.find(L"\r\n13:00:02,27.25,30.00,-3.50,,,\r\n"), std::wstring::npos);
    // The name's day is the server's (Berlin) whatever the local zone.
    EXPECT_EQ(temperatureCsvName(7, L"Kiln", day), L"07-Kiln-20240506-000000.csv");
}

TEST_F(TemperatureCsv, NameAndHeaderCellsCannotEscape)
{
    const std::wstring name = temperatureCsvName(112, L"../Kiln/east", day);
    EXPECT_EQ(name.find(L'/'), std::wstring::npos);
    EXPECT_EQ(name.find(L".."), std::wstring::npos);
    // Numbers are padded to at least two digits (7 gives 07) and longer ones are not cut.
    EXPECT_EQ(name.substr(0, 4), L"112-");
    struct Case {
        const wchar_t* text;
        const wchar_t* cell;
    };
    // Quotes inside a cell are doubled. A leading +, - or @ gets an apostrophe so that a
    // spreadsheet does not take the cell for a formula; the = in "x=1" is not leading and stays as
    // it is.
    for (const Case c : { Case { L"Tank", L"\"Tank\"" }, Case { L"a \"b\", c", L"\"a \"\"b\"\", c\"" },
             Case { L"+1", L"\"'+1\"" }, Case { L"-1", L"\"'-1\"" }, Case { L"@x", L"\"'@x\"" },
             Case { L"x=1", L"\"x=1\"" } })
        EXPECT_EQ(csvCell(c.text), c.cell);
}

TEST_F(TemperatureCsv, AFailedWriteKeepsTheOldFile)
{
    const std::string path = target("kept.csv");
    {
        // The unnamed stream closes at the end of the statement, so "old" is on disk before the
        // write is tried.
        std::ofstream(path, std::ios::binary) << "old";
    }
    // Nothing can be written beside it (a folder holds the name).
    std::filesystem::create_directories(path + ".part/inside");
    std::atomic<int> progress { -1 };
    EXPECT_FALSE(write(path, 0, 0, &progress));
    // Progress reaches 100 on failure too: it tells that the work has ended, and only the return
    // value tells success.
    EXPECT_EQ(progress.load(), 100);
    EXPECT_EQ(readBytes(path), "old");
    // A target that is a folder cannot be replaced; the part file written meanwhile goes away.
    std::filesystem::create_directories(target("folder.csv") + "/inside");
    EXPECT_FALSE(write(target("folder.csv"), 0, 0));
    EXPECT_TRUE(std::filesystem::is_directory(target("folder.csv")));
    EXPECT_FALSE(std::filesystem::exists(target("folder.csv") + ".part"));
}

// Every value a record can hold reads as "%0.2f" writes it: signs, zero, whole degrees, the ends.
TEST(TemperatureCsvText, HundredthsReadAsPrintfWritesThem)
{
    // The counter is an int because a 16-bit one could never pass 32767 and end the loop.
    for (int v = -32768; v <= 32767; ++v) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%0.2f", double(v) / 100.0);
        char got[16];
        const int length = formatHundredths(std::int16_t(v), got);
        // The text is taken by the returned length, with no reliance on a terminating zero.
        ASSERT_EQ(std::string(got, std::size_t(length)), expected) << v;
    }
}

TEST_F(TemperatureCsv, AnItemRecordedTwiceInASecondShowsItsFirstRecord)
{
    LocalZone utc("UTC0");
    thermaltest::DayRecords twice;
    twice.base(day + 3600).sample(2, 5, 3000, 1000, 2000).sample(2, 5, 4000, 500, 2500).sample(0, 5, 100, -100, 0);
    snapshot.records = twice.bytes;
    snapshot.buildIndex(day, -100.0f, 100.0f);
    const std::string path = target("twice.csv");
    ASSERT_TRUE(write(path, 0, 0));
    const std::wstring text = utf16LeToWide(readBytes(path));
    const std::wstring rows = text.substr(text.find(L"\r\n") + 2);
    // 01:00:05 in Berlin's summer time is 23:00:05 UTC. Item 0 was recorded last but comes first,
    // since columns follow the header's items, and item 2 shows 20.00,30.00,10.00 from its first
    // record.
    EXPECT_EQ(rows, L"23:00:05,0.00,1.00,-1.00,20.00,30.00,10.00\r\n");
}
