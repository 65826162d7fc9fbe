/*
 * Checks how search sessions and result records survive the trip to disk and back, and how the
 * result pages order, filter and bound what they hold. The settings tests write text as UTF-16
 * into a scratch folder, load a session from it and look at its fields; two of them also save and
 * look at what was written. The result tests build 32-byte records with encodeSearchRecord and
 * read them back through MTEventSearchResultPages. The filter tests join both halves: a session
 * holds the conditions, searchResultPassesFilter judges one record against them, and the pages
 * keep the rows that pass.
 */
#include "EventTestSupport.h"

#include "core/CFMessageBox.h"
#include "events/MTEventSearchEngineMotionDetection.h"
#include "events/MTEventSearchSession.h"
#include "events/MTEventSearchSessionStore.h"
#include "shapes/UIShapeDrawer.h"
#include "support/SearchResultRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace
{

namespace fs = std::filesystem;

// Binary mode keeps CR LF pairs and zero bytes as stored, which the byte comparisons need. A file
// that cannot be opened gives an empty string, not an error.
std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces earlier content, so one file name can serve case after case. The length is passed to
// write because UTF-16 text is full of zero bytes.
void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// UTF-16LE with FF FE and CR LF line ends, as the program writes its settings.
std::string utf16File(const std::string& text)
{
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        if (c == '\n') {
            // The explicit length keeps the zero byte, which the plain pointer constructor would
            // take for the end of the string. The line feed itself is added below, so "a\n"
            // becomes 61 00 0D 00 0A 00 after the mark.
            bytes += std::string("\r\0", 2);
        }
        // The high byte is fixed at zero, which gives correct UTF-16 for ASCII text only.
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// Widens byte by byte without decoding, so the paths and names passed in have to be ASCII.
std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// Fixture for the tests that need real files. The folder lies inside the scoped user folder and
// ends in a slash, because file names are appended to it directly.
class SearchFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings hold times as date text without a zone. Fixing the zone to UTC makes the
        // expected epoch numbers hold on any machine.
        eventtest::useUtcServerZone();
        folder = home.path() + "Search/";
        fs::create_directories(folder);
    }
    // Writes the text as name.ini and loads it by the bare name, as load adds the folder and
    // extension itself. Calls without a name reuse s.ini.
    std::shared_ptr<MTEventSearchSession> loadText(const std::string& text, const std::string& name = "s")
    {
        writeBytes(folder + name + ".ini", utf16File(text));
        return MTEventSearchSession::load(wide(folder), wide(name));
    }

    eventtest::ScopedUserFolder home;
    std::string folder;
};

// Key order, spacing and number of decimals all matter here, since the saved file is compared with
// this text byte for byte. A backslash before the line end carries a ROI record on to the next
// line, which starts with a tab. The region's own settings travel there as $ properties, after the
// shape's geometry.
const char* const kGoldenSettings = "CH_NO = 2\n"
                                    "TIME0 = 2026/03/01 10:00:00\n"
                                    "TIME1 = 2026/03/01 11:30:00\n"
                                    "TIME_PREVIEW = 2026/03/01 10:15:00\n"
                                    "IMAGE_SHRINK = 0.30\n"
                                    "FILTER_USE_MIN_DURATION = YES\n"
                                    "FILTER_MIN_DURATION = 5\n"
                                    "FILTER_USE_CHOOSE_ROI = YES\n"
                                    "ROI = TYPE=RECT : BOUND=(0.100000,0.200000,0.300000,0.400000) : ROTATE=0.000000 : "
                                    "FILL=(NONE) : STROKE=(NONE,0.000000,#FFFFFFFF) : "
                                    "ROUND=(0.000000,0.000000,0.000000,0.000000)\\\n"
                                    "\t$IINTERVAL = 3\\\n"
                                    "\t$ITHRESHOLD = 150\\\n"
                                    "\t$STITLE = Door\\\n"
                                    "\t$BFILTER_CHECKED = YES\n"
                                    "ROI = TYPE=OVAL : BOUND=(0.600000,0.100000,0.200000,0.200000) : ROTATE=0.000000 : "
                                    "FILL=(NONE) : STROKE=(NONE,0.000000,#FFFFFFFF)\\\n"
                                    "\t$IINTERVAL = 1\\\n"
                                    "\t$ITHRESHOLD = 0\\\n"
                                    "\t$STITLE = Yard\\\n"
                                    "\t$BFILTER_CHECKED = NO\n"
                                    "ROI = TYPE=POLY : BOUND=(0.500000,0.500000,0.400000,0.400000) : ROTATE=0.000000 : "
                                    "FILL=(NONE) : STROKE=(NONE,0.000000,#FFFFFFFF)\\\n"
                                    "\tV=(0.000000,0.000000)\\\n"
                                    "\tV=(1.000000,0.000000)\\\n"
                                    "\tV=(0.500000,1.000000)\\\n"
                                    "\t$IINTERVAL = 2\\\n"
                                    "\t$ITHRESHOLD = 100\\\n"
                                    "\t$STITLE = Gate\\\n"
                                    "\t$BFILTER_CHECKED = NO\n";

TEST_F(SearchFilesTest, GoldenSettingsLoadAndWriteBackByteForByte)
{
    const std::string golden = utf16File(kGoldenSettings);
    auto session = loadText(kGoldenSettings, "golden");
    EXPECT_EQ(session->name, L"golden");
    EXPECT_EQ(session->channel, 2);
    EXPECT_EQ(session->time0, 1772359200); // 2026-03-01 10:00:00 UTC
    // 11:30 is an hour and a half after 10:00, so 5400 seconds; the preview at 10:15 is 900
    // seconds in.
    EXPECT_EQ(session->time1, 1772359200 + 5400);
    EXPECT_EQ(session->previewTime, 1772359200 + 900);
    EXPECT_FLOAT_EQ(session->shrink, 0.3f);
    EXPECT_TRUE(session->useMinDuration);
    EXPECT_EQ(session->minDuration, 5);
    EXPECT_TRUE(session->useChosenRegions);
    // The text has no key for this; it follows from the two FILTER_USE flags being YES.
    EXPECT_TRUE(session->filterActive);
    // Stops the test here on a wrong count, because the loop below dereferences region(i).
    ASSERT_EQ(session->regionCount(), 3);
    struct Want {
        std::int32_t type;
        const wchar_t* title;
        int threshold, interval;
        bool checked;
    };
    const Want want[] = { { UIShapeDrawer::kTypeRect, L"Door", 150, 3, true },
        { UIShapeDrawer::kTypeOval, L"Yard", 0, 1, false }, { UIShapeDrawer::kTypePoly, L"Gate", 100, 2, false } };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const MTEventSearchROI& roi = *session->region(i);
        EXPECT_EQ(roi.shape->type, want[i].type);
        EXPECT_EQ(roi.title, want[i].title);
        EXPECT_EQ(roi.threshold, want[i].threshold);
        EXPECT_EQ(roi.interval, want[i].interval);
        EXPECT_EQ(roi.checked, want[i].checked);
    }
    // Set by hand so that the check after save proves that save clears it.
    session->modified = true;
    ASSERT_TRUE(session->save());
    EXPECT_FALSE(session->modified);
    // Catches what the field checks cannot, such as a changed key order, a lost line continuation
    // or a different number format.
    EXPECT_EQ(readBytes(folder + "golden.ini"), golden);
}

TEST_F(SearchFilesTest, SavedRegionEditsTravelAsShapeProperties)
{
    auto session = loadText(kGoldenSettings);
    session->region(0)->title = L"Back:door";
    session->region(0)->threshold = 7;
    session->region(1)->checked = true;
    session->save();
    // Reads the file into a new session, so the checks see what was stored and not the edited
    // object.
    auto again = MTEventSearchSession::load(wide(folder), L"s");
    ASSERT_EQ(again->regionCount(), 3);
    EXPECT_EQ(again->region(0)->title, L"Backdoor"); // ":" would end the record's field
    EXPECT_EQ(again->region(0)->threshold, 7);
    EXPECT_TRUE(again->region(1)->checked);
}

TEST_F(SearchFilesTest, SettingsEdgeValuesLoadClamped)
{
    struct Case {
        const char* text;
        // The generic lambdas below are stored under this one signature. An ASSERT that fails
        // inside one returns from that lambda alone, so the remaining cases still run.
        std::function<void(const MTEventSearchSession&)> check;
    };
    // IMAGE_SHRINK is held to 0.1 to 1.0: 5 gives 1.0, and 0 and -3.5 give 0.1. Text that is not a
    // number, and nan, fall back to the default 0.5, while 1e400 counts as very large and gives
    // 1.0.
    const Case cases[] = {
        { "IMAGE_SHRINK = 5\n", [](auto& s) { EXPECT_FLOAT_EQ(s.shrink, 1.0f); } },
        { "IMAGE_SHRINK = 0\n", [](auto& s) { EXPECT_FLOAT_EQ(s.shrink, 0.1f); } },
        { "IMAGE_SHRINK = -3.5\n", [](auto& s) { EXPECT_FLOAT_EQ(s.shrink, 0.1f); } },
        { "IMAGE_SHRINK = nan\n", [](auto& s) { EXPECT_FLOAT_EQ(s.shrink, 0.5f); } },
        { "IMAGE_SHRINK = fast\n", [](auto& s) { EXPECT_FLOAT_EQ(s.shrink, 0.5f); } },
        { "IMAGE_SHRINK = 1e400\n", [](auto& s) { EXPECT_FLOAT_EQ(s.shrink, 1.0f); } },
        { "TIME0 = 2026/03/01 10:00:00\nTIME1 = 2026/03/01 09:00:00\nTIME_PREVIEW = 2026/03/01 12:00:00\n",
            [](auto& s) {
                // The end at 09:00 lies before the start at 10:00 and is raised to it. The preview
                // at 12:00 is then past the corrected end, so it lands on the start as well.
                EXPECT_EQ(s.time1, s.time0);
                EXPECT_EQ(s.previewTime, s.time0);
            } },
        { "TIME0 = 2026/03/01 10:00:00\nTIME1 = 2026/03/01 11:00:00\nTIME_PREVIEW = 2026/02/01 12:00:00\n",
            [](auto& s) { EXPECT_EQ(s.previewTime, s.time0); } },
        { "TIME0 = 2026/13/45 99:00:00\n", [](auto& s) { EXPECT_EQ(s.time0, 0); } },
        { "CH_NO = 99999999999999\nFILTER_MIN_DURATION = -99999999999\n",
            [](auto& s) {
                // Numbers too large for 32 bits stop at the limit and do not wrap round to an
                // unrelated value.
                EXPECT_EQ(s.channel, std::numeric_limits<std::int32_t>::max());
                EXPECT_EQ(s.minDuration, std::numeric_limits<std::int32_t>::min());
            } },
        { "ROI = TYPE=RECT : BOUND=(0.1,0.1,0.2,0.2)\n",
            [](auto& s) {
                // A region without $ properties still loads, with interval 1 and threshold 0.
                // These differ from the 2 and 100 that the store gives to a region it adds.
                ASSERT_EQ(s.regionCount(), 1);
                EXPECT_EQ(s.region(0)->interval, 1);
                EXPECT_EQ(s.region(0)->threshold, 0);
                EXPECT_EQ(s.region(0)->title, L"");
                EXPECT_FALSE(s.region(0)->checked);
            } },
        { "ROI = TYPE=BLOB : BOUND=(0.1,0.1,0.2,0.2)\nROI = nothing\nROI = TYPE=OVAL : BOUND=(0,0,1,1)\n",
            [](auto& s) {
                // An unknown shape type or a record without one costs just that record; the valid
                // OVAL after them is still read and becomes region 0.
                ASSERT_EQ(s.regionCount(), 1);
                EXPECT_EQ(s.region(0)->shape->type, UIShapeDrawer::kTypeOval);
            } },
        { "FILTER_USE_MIN_DURATION = NO\nFILTER_USE_CHOOSE_ROI = NO\nUNKNOWN = 5\n",
            [](auto& s) { EXPECT_FALSE(s.filterActive); } },
    };
    for (const Case& c : cases) {
        // Puts the settings text into the failure message, as the checks share one loop.
        SCOPED_TRACE(c.text);
        auto session = loadText(c.text);
        c.check(*session);
    }
}

TEST_F(SearchFilesTest, HostileSettingsLoadBounded)
{
    // Garbage, truncated UTF-16 and a missing file all give usable sessions.
    static const char garbageBytes[] = "\x00\xFF\x13\x80\xFE\xFF garbage \x01\x02";
    // The array starts with a zero byte, so its length comes from sizeof, less one for the
    // terminating zero. A plain conversion to string would give an empty file.
    writeBytes(folder + "garbage.ini", std::string(garbageBytes, sizeof garbageBytes - 1));
    auto garbage = MTEventSearchSession::load(wide(folder), L"garbage");
    // -1 is the channel of a session whose settings gave none.
    EXPECT_EQ(garbage->channel, -1);
    EXPECT_EQ(garbage->regionCount(), 0);

    std::string truncated = utf16File("CH_NO = 4\nTIME0 = 2026/03/01 10:00:00\n");
    truncated.pop_back(); // odd size: half a character at the end
    writeBytes(folder + "truncated.ini", truncated);
    // The cut falls in the last line feed, so the CH_NO line before it is whole and must still be
    // read.
    EXPECT_EQ(MTEventSearchSession::load(wide(folder), L"truncated")->channel, 4);

    EXPECT_EQ(MTEventSearchSession::load(wide(folder), L"missing")->regionCount(), 0);

    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += "ROI = TYPE=RECT : BOUND=(0.1,0.1,0.2,0.2)\n";
    // One line takes 86 bytes in UTF-16, so this file has about 8.6 million bytes. It has to stay
    // within kMaxSettingsBytes, or the load would refuse the file and the region cap would not be
    // reached.
    auto flood = loadText(many, "flood");
    EXPECT_EQ(flood->regionCount(), MTEventSearchSession::kMaxRegions);

    // Past the size bound the file counts as unreadable.
    std::string huge = "CH_NO = 7\n" + std::string(MTEventSearchSession::kMaxSettingsBytes, '#');
    // The CH_NO line is ten characters long, so the file exceeds the bound by ten bytes. It is
    // refused as a whole, and the channel stays at -1.
    writeBytes(folder + "huge.ini", huge);
    EXPECT_EQ(MTEventSearchSession::load(wide(folder), L"huge")->channel, -1);
}

// --- Result records and pages ---

TEST(SearchResultRecord, LayoutIsLittleEndianFieldByField)
{
    // The bytes within the larger fields differ from one another, so a swapped byte order or a
    // shifted field shows. The fields take 4, 4, 8, 4, 4, 4 and 4 bytes, 32 in total.
    const MTEventSearchData record { -1, 0x01020304, 0x1122334455667788LL, 0x7FFFFFFF, -2, 0, 0x40302010 };
    std::uint8_t bytes[32];
    encodeSearchRecord(record, bytes);
    const std::uint8_t want[32] = { 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x88, 0x77, 0x66, 0x55, 0x44,
        0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF, 0x7F, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x10, 0x20, 0x30, 0x40 };
    EXPECT_EQ(std::memcmp(bytes, want, 32), 0);
    // Decodes the literal bytes and not the encoder's output, so the same mistake in both
    // functions cannot cancel out.
    EXPECT_EQ(decodeSearchRecord(want), record);
}

// Builds the content of a result file with count records. Start times rise by one second from
// 1700000000, so a record's start tells its index.
std::string resultFileOf(int count)
{
    std::string bytes(static_cast<std::size_t>(count) * 32, '\0');
    for (int i = 0; i < count; ++i) {
        MTEventSearchData r { 1, i % 3, 1700000000 + i, i % 7, 0, i, i + 1 };
        encodeSearchRecord(r, reinterpret_cast<std::uint8_t*>(bytes.data()) + i * 32);
    }
    return bytes;
}

// The counts show pages of 1000 records: 2000 fill two pages, and record 2001 opens a third. An
// empty result still has one page.
TEST_F(SearchFilesTest, ResultFilesLoadByPages)
{
    struct Case {
        std::int64_t bytes;
        std::int64_t total, pages, currentPage;
    };
    const Case cases[] = {
        { 0, 0, 1, 0 },
        { 2000 * 32, 2000, 2, 1 },
        { 2001 * 32, 2001, 3, 2 },
        { 999 * 32 + 17, 999, 1, 0 }, // a torn last record is left out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        MTEventSearchResultPages pages;
        // Integer division leaves out the torn part: 999 * 32 + 17 bytes make 999 whole records.
        // The resize below then adds the 17 bytes that belong to no record.
        std::string bytes = resultFileOf(static_cast<int>(c.bytes / 32));
        bytes.resize(static_cast<std::size_t>(c.bytes), '\x5A');
        writeBytes(folder + "r.d", bytes);
        pages.load(wide(folder + "r.d"));
        EXPECT_EQ(pages.total(), c.total);
        EXPECT_EQ(pages.pageCount(), c.pages);
        EXPECT_EQ(pages.currentPage(), c.currentPage);
        // No filter is installed, so the rows equal the records.
        EXPECT_EQ(pages.rowCount(), c.total);
        MTEventSearchData last;
        if (c.total > 0) {
            // Plain rows run oldest first and display rows newest first, so the last plain row and
            // display row 0 must be the same record.
            ASSERT_TRUE(pages.rowRecord(c.total - 1, last));
            EXPECT_EQ(last.start, 1700000000 + c.total - 1);
            ASSERT_TRUE(pages.displayRowRecord(0, last)); // newest first
            EXPECT_EQ(last.start, 1700000000 + c.total - 1);
        }
        // Row numbers stop at total - 1. With an empty file even row 0 has to be refused.
        EXPECT_FALSE(pages.rowRecord(c.total, last));
        EXPECT_FALSE(pages.rowRecord(-1, last));
    }
    MTEventSearchResultPages missing;
    missing.load(wide(folder + "none.d"));
    EXPECT_EQ(missing.total(), 0);
}

TEST_F(SearchFilesTest, ResultFileWritesBackByteForByte)
{
    // Edge values in every field.
    std::string bytes;
    // Limits and negative values must pass unchanged, as loading result records does not clamp
    // them the way loading settings does.
    const MTEventSearchData records[] = { { 0, 0, 0, 0, 0, 0, 0 },
        { 511, 255, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int32_t>::max(), -1,
            std::numeric_limits<std::int32_t>::min(), 1 },
        { -1, -1, -1, -1, -1, -1, -1 } };
    for (const auto& r : records) {
        std::uint8_t b[32];
        encodeSearchRecord(r, b);
        bytes.append(reinterpret_cast<char*>(b), 32);
    }
    writeBytes(folder + "edge.d", bytes);
    MTEventSearchResultPages pages;
    pages.load(wide(folder + "edge.d"));
    ASSERT_EQ(pages.total(), 3);
    ASSERT_TRUE(pages.save(wide(folder + "copy.d")));
    EXPECT_EQ(readBytes(folder + "copy.d"), bytes);
}

TEST_F(SearchFilesTest, HostileResultFilesLoadBounded)
{
    // A sparse file of several gigabytes reads no more than the result bound.
    const std::string sparse = folder + "sparse.d";
    {
        std::ofstream out(sparse, std::ios::binary);
    }
    // 3 GiB would hold 100663296 records of 32 bytes, far more than the bound lets in. Resizing
    // extends the file with zeros, and the inner block above has closed the stream first.
    fs::resize_file(sparse, 3LL << 30);
    MTEventSearchResultPages pages;
    pages.load(wide(sparse));
    EXPECT_EQ(pages.total(), MTEventSearchResultPages::kMaxResults);
    // Appends stop at the same bound.
    MTEventSearchData record;
    // At the bound append answers with a null pointer and leaves the total alone, so callers have
    // to check the result.
    EXPECT_EQ(pages.append(record), nullptr);
    EXPECT_EQ(pages.total(), MTEventSearchResultPages::kMaxResults);
}

TEST_F(SearchFilesTest, FailedResultWriteKeepsTheOldFile)
{
    const std::string path = folder + "keep.d";
    writeBytes(path, resultFileOf(3));
    // save writes to the path plus .part first. A directory of that name makes this step fail
    // before the real file is touched.
    fs::create_directory(path + ".part"); // the temporary file cannot be made
    MTEventSearchResultPages pages;
    // The pages are empty, so a save straight to the path would leave an empty file and the
    // comparison below would fail.
    EXPECT_FALSE(pages.save(wide(path)));
    EXPECT_EQ(readBytes(path), resultFileOf(3));
}

TEST(SearchResultPages, AppendsNeverMoveRecordsAcrossPages)
{
    MTEventSearchResultPages pages;
    MTEventSearchData r;
    r.start = 1;
    // Callers may keep the returned pointer while more records arrive. It stays valid because a
    // full page is followed by a new one and existing records are not moved.
    MTEventSearchData* first = pages.append(r);
    for (int i = 1; i < 2500; ++i) {
        r.start = i + 1;
        ASSERT_NE(pages.append(r), nullptr);
    }
    EXPECT_EQ(first->start, 1);
    EXPECT_EQ(pages.pageCount(), 3);
    EXPECT_EQ(pages.total(), 2500);
    // Ends the use of the first pointer: its page is kept and will be written over by later
    // records.
    pages.clear();
    EXPECT_EQ(pages.total(), 0);
    EXPECT_EQ(pages.rowCount(), 0);
    // Cleared pages are reused, not grown.
    for (int i = 0; i < 1001; ++i)
        pages.append(r);
    // The three pages from before are still there, though 1001 records need two. The last record
    // has index 1000 and so lies in page 1.
    EXPECT_EQ(pages.pageCount(), 3);
    EXPECT_EQ(pages.currentPage(), 1);
}

// The minimum duration keeps a result of exactly that length and drops one a second shorter.
TEST(SearchResultFilter, MinimumDurationBoundary)
{
    auto session = MTEventSearchSession::create();
    session->useMinDuration = true;
    session->filterActive = true;
    session->minDuration = 5;
    for (const auto& [duration, passes] : { std::pair { 4, false }, { 5, true }, { 6, true } }) {
        MTEventSearchData record {};
        record.duration = duration;
        EXPECT_EQ(searchResultPassesFilter(*session, record), passes) << duration;
    }
}

TEST(SearchResultFilter, RowsFollowTheFilterAndComeBack)
{
    auto session = MTEventSearchSession::create();
    for (int i = 0; i < 3; ++i)
        session->findOrAddRoi(UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect), true);
    // Regions 0 and 2 stay unchecked, so with the region filter on, just the records of region 1
    // can pass.
    session->region(1)->checked = true;
    MTEventSearchResultPages pages;
    // The second, third and fourth values are the region index, the start and the duration. With
    // both filters on, 100 and 300 fail by region and 200 by its 2 seconds, which leaves 400.
    const MTEventSearchData records[] = { { 0, 0, 100, 10, 0, 1, 1 }, { 0, 1, 200, 2, 0, 1, 1 },
        { 0, 5, 300, 10, 0, 1, 1 }, { 0, 1, 400, 10, 0, 1, 1 } };
    for (const auto& r : records)
        pages.append(r);

    struct Case {
        bool useRegions, useDuration;
        int minDuration;
        std::vector<std::int64_t> starts; // passing rows in result order
    };
    const Case cases[] = {
        { false, false, 0, { 100, 200, 300, 400 } },
        { true, false, 0, { 200, 400 } }, // region 0 unchecked, region 5 does not exist
        { false, true, 5, { 100, 300, 400 } },
        { true, true, 5, { 400 } },
        { false, false, 0, { 100, 200, 300, 400 } }, // off again: every result is back
    };
    for (const Case& c : cases) {
        session->useChosenRegions = c.useRegions;
        session->useMinDuration = c.useDuration;
        session->minDuration = c.minDuration;
        // Keeps the flag in step with the two conditions by hand, because the test changes the
        // session's fields directly.
        session->filterActive = c.useRegions || c.useDuration;
        // The filter refers to the session and does not copy its conditions, so the session has to
        // outlive the filter's use. Installing it also works out the rows anew.
        pages.setFilter([&](const MTEventSearchData& r) { return searchResultPassesFilter(*session, r); });
        std::vector<std::int64_t> starts;
        for (const auto& r : zyntest::searchRows(pages))
            starts.push_back(r.start);
        EXPECT_EQ(starts, c.starts);
        // Filtering hides rows but removes no record.
        EXPECT_EQ(pages.total(), 4);
    }
    // Appends pass through the installed filter too.
    session->useChosenRegions = true;
    session->filterActive = true;
    // Changing the session does not update rows already worked out; this call judges the stored
    // records again and leaves 200 and 400.
    pages.rebuildFilteredRows();
    pages.append({ 0, 0, 500, 1, 0, 1, 1 });
    pages.append({ 0, 1, 600, 1, 0, 1, 1 });
    // The record of unchecked region 0 is stored but gets no row, while the one of region 1
    // becomes the third row.
    EXPECT_EQ(pages.rowCount(), 3);
    MTEventSearchData newest;
    ASSERT_TRUE(pages.displayRowRecord(0, newest));
    EXPECT_EQ(newest.start, 600);
}

} // namespace
