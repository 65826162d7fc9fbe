/*
 * Tests the log from the calls that add entries to the bytes in its daily files. An entry goes
 * into a bounded ring in memory and into a queue that a writer thread empties into a file named
 * after the day; user and file-only lines skip the ring. The fixture supplies a settable clock and
 * a fixed time zone, so stamps and file names are predictable. A test usually enables the log,
 * writes, calls finish() to force the queue out, and only then reads the file.
 */
#include "TestEnvironment.h"

#include "core/CFAppFolders.h"
#include "core/CFEncoding.h"
#include "core/CFLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{

// Succeeds for folders as well as files, which the purge test uses to check the year folders.
bool exists(const std::string& path)
{
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0;
}

// Wall-clock time for a log under test. The writer thread may be given a time of its own, to
// show which day's file a batch goes to.
struct TestClock {
    // Both times are atomic because the log's writer thread reads them while the test may set
    // them. A negative writer time means that thread shares the callers' time.
    std::atomic<std::int64_t> callers { 0 };
    std::atomic<std::int64_t> writer { -1 };
    std::thread::id testThread = std::this_thread::get_id();

    std::int64_t operator()() const
    {
        // Any thread other than the one that built the fixture counts as the writer here.
        if (std::this_thread::get_id() != testThread && writer >= 0)
            return writer;
        return callers;
    }
};

class CFLogTest : public ::testing::Test
{
protected:
    CFLogTest()
        : m_zone("UTC")
    {
        // The time is set before the log exists, so the log cannot see the clock at zero. It
        // stands still at 14:05:09, the stamp expected in most of the files.
        m_clock.callers = static_cast<std::int64_t>(utcOf(2026, 12, 15, 14, 5, 9));
        m_log = std::make_unique<CFLog>([this] { return m_clock(); });
    }

    // A log without a folder keeps nothing, so tests call this before their first write.
    void enable() { m_log->writer().setFolder(root()); }
    std::wstring root() const { return m_temp.wpath() + L"Log/"; }
    std::string rootPath() const { return m_temp.path() + "Log/"; }
    // Ends the log; its destructor writes what is still queued.
    void finish() { m_log.reset(); }

    // A daily file decoded, or "<none>" when it does not exist.
    std::wstring dailyFile(const std::string& relative) const
    {
        // The markers in angle brackets keep a missing file and one without a byte-order mark
        // apart from an empty log.
        const std::string path = rootPath() + relative;
        if (!exists(path))
            return L"<none>";
        const std::string bytes = fileBytes(path);
        if (bytes.compare(0, 2, "\xFF\xFE") != 0)
            return L"<no byte-order mark>";
        return utf16LeToWide(std::string_view(bytes).substr(2));
    }

    // Members are destroyed in reverse order, so the log goes first. Its destructor still writes
    // queued lines and needs the clock, the zone and the folder, which therefore have to be
    // declared above it.
    TempFolder m_temp;
    ScopedTimeZone m_zone;
    TestClock m_clock;
    std::unique_ptr<CFLog> m_log;
};

} // namespace

TEST(CFLogCategoryTest, NamesOfTheTenCategories)
{
    // Categories 2 and 3 share one name. Numbers outside 0 to 9 give an empty name.
    const wchar_t* const names[] = { L"SYSTEM", L"IP_DEV", L"USER", L"USER", L"EXPORT", L"SERVER", L"RECORD",
        L"MEMORY", L"ALERT", L"Err" };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(CFLog::categoryName(i), names[i]) << i;
    EXPECT_EQ(CFLog::categoryName(10), L"");
    EXPECT_EQ(CFLog::categoryName(-1), L"");
}

TEST_F(CFLogTest, DisabledLogKeepsNothing)
{
    m_log->write(0, L"before the folder");
    m_log->writeUser(L"user");
    EXPECT_FALSE(m_log->recentEntry(0));
    EXPECT_EQ(m_log->recentCount(), 0);
    EXPECT_FALSE(m_log->takeChanged());

    enable();
    // An empty folder turns the log off again, and writes after that leave no entry and no file.
    m_log->writer().setFolder(L"");
    m_log->write(0, L"after turning it off");
    EXPECT_FALSE(m_log->recentEntry(0));
    finish();
    EXPECT_EQ(dailyFile("2026/20261215.log"), L"<none>");
}

TEST_F(CFLogTest, RingKeepsTheNewest99Entries)
{
    enable();
    for (int i = 0; i < 150; ++i)
        m_log->write(i % 10, L"entry %d", i);
    EXPECT_EQ(m_log->recentCount(), 99);
    auto oldest = m_log->recentEntry(0);
    ASSERT_TRUE(oldest);
    // Sequence numbers start at 0, so 150 writes end at 149 and the 99 kept begin at 51. Index 0
    // is the oldest entry and 98 the newest.
    EXPECT_EQ(oldest->sequence, 51u);
    EXPECT_EQ(oldest->text, L"entry 51");
    EXPECT_EQ(oldest->category, 1);
    // The size is in bytes of two-byte characters with the terminator: "entry 51" has 8, so (8 +
    // 1) * 2 = 18.
    EXPECT_EQ(oldest->textSize, (8 + 1) * 2);
    EXPECT_EQ(oldest->time, m_clock.callers);
    auto newest = m_log->recentEntry(98);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->sequence, 149u);
    EXPECT_EQ(newest->text, L"entry 149");
    EXPECT_FALSE(m_log->recentEntry(99));
    EXPECT_FALSE(m_log->recentEntry(-1));
    EXPECT_TRUE(m_log->takeChanged());
    // Asking takes the flag back, so a second call says false until another entry enters the ring.
    EXPECT_FALSE(m_log->takeChanged());

    // File-only and user lines stay out of the ring.
    m_log->writeFileOnly(0, L"file only");
    m_log->writeUser(L"user");
    EXPECT_FALSE(m_log->takeChanged());
    EXPECT_EQ(m_log->recentEntry(98)->sequence, 149u);
}

TEST_F(CFLogTest, LinesOfTheDailyFileByteForByte)
{
    enable();
    m_log->setUserText(L"ZYN Client");
    m_log->write(8, L"Door %d", 3);
    m_log->writeUser(L"Login");
    m_log->writeFileOnly(0, L"");
    // Text from outside: a forged second line and printf codes stay inside one line, as text.
    const std::wstring outside = L"bad\r\n12:00:00\tSYSTEM\t%s%n\u2028end";
    m_log->write(9, L"%s", outside.c_str());
    // This overload takes the text as it is and does not format it, so "%s%n" must come out
    // unchanged.
    m_log->write(5, outside);
    m_log->writeUser(outside);
    finish();

    // Carriage return, line feed and U+2028 each become one space, hence two spaces after "bad".
    // Tabs stay.
    const std::wstring forged = L"bad  12:00:00\tSYSTEM\t%s%n end";
    EXPECT_EQ(dailyFile("2026/20261215.log"),
        L"14:05:09\tALERT\tDoor 3\r\n"
        L"14:05:09\tUSER\t(ZYN Client)Login\r\n"
        L"14:05:09\tSYSTEM\t\r\n"
        L"14:05:09\tErr\t"
            + forged + L"\r\n" + L"14:05:09\tSERVER\t" + forged + L"\r\n" + L"14:05:09\tUSER\t(ZYN Client)"
            + forged + L"\r\n");
}

TEST_F(CFLogTest, LongMessagesAreCutInTheRingAndAtTheLineLimit)
{
    enable();
    const std::wstring long300(300, L'x');
    const std::wstring long3000(3000, L'y');
    m_log->write(0, long300);
    m_log->write(0, L"%s", long3000.c_str());
    // The ring keeps 255 characters, and the size of 512 bytes counts the terminator. The file
    // gets all 300; only the formatted text of 3000 is cut there, at 2047.
    EXPECT_EQ(m_log->recentEntry(0)->text, long300.substr(0, 255));
    EXPECT_EQ(m_log->recentEntry(0)->textSize, 256 * 2);
    EXPECT_EQ(m_log->recentEntry(1)->text.size(), 255u);
    finish();
    EXPECT_EQ(dailyFile("2026/20261215.log"),
        L"14:05:09\tSYSTEM\t" + long300 + L"\r\n14:05:09\tSYSTEM\t" + std::wstring(2047, L'y') + L"\r\n");
}

TEST_F(CFLogTest, PlayedRangeIsOneUserLine)
{
    enable();
    m_log->setUserText(L"ZYN Client");
    // Returns the midnight that ends the day of the given time.
    const std::int64_t dayEnd = m_log->beginPlayedDay(static_cast<std::int64_t>(utcOf(2026, 12, 15, 8)));
    EXPECT_EQ(dayEnd, static_cast<std::int64_t>(utcOf(2026, 12, 16)));
    m_log->flushPlayedRange(); // nothing played yet
    // The times arrive out of order; the range runs from the earliest to the latest, 10:00:00 to
    // 10:20:05.
    for (auto t : { utcOf(2026, 12, 15, 10, 5), utcOf(2026, 12, 15, 10), utcOf(2026, 12, 15, 10, 20, 5) })
        m_log->notePlayedTime(static_cast<std::int64_t>(t));
    m_log->flushPlayedRange();
    m_log->flushPlayedRange(); // no new times: nothing
    // The range covers the whole day so far; a new day writes it when it is still open.
    m_log->notePlayedTime(static_cast<std::int64_t>(utcOf(2026, 12, 15, 23, 59, 59)));
    // The start of 10:00:00 survives the earlier flush, so the second line covers the day from
    // there to 23:59:59.
    m_log->beginPlayedDay(static_cast<std::int64_t>(utcOf(2026, 12, 16, 1)));
    finish();
    EXPECT_EQ(dailyFile("2026/20261215.log"),
        L"14:05:09\tUSER\t(ZYN Client)Video Played : 2026/12/15 10:00:00 - 10:20:05\r\n"
        L"14:05:09\tUSER\t(ZYN Client)Video Played : 2026/12/15 10:00:00 - 23:59:59\r\n");
}

TEST_F(CFLogTest, BatchGoesToTheFileOfTheDayItIsWritten)
{
    m_clock.callers = static_cast<std::int64_t>(utcOf(2026, 12, 31, 23, 59, 59));
    m_clock.writer = static_cast<std::int64_t>(utcOf(2027, 1, 1, 0, 0, 1));
    enable();
    m_log->write(0, L"last of the year");
    // The writer thread gets up to ten seconds to write the batch under its own clock before
    // finish() ends the log. If it never does, the test fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dailyFile("2027/20270101.log") == L"<none>" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    finish();
    // The stamp is the time of the call, while the file is chosen by the time of writing.
    EXPECT_EQ(dailyFile("2027/20270101.log"), L"23:59:59\tSYSTEM\tlast of the year\r\n");
    EXPECT_EQ(dailyFile("2026/20261231.log"), L"<none>");
}

TEST_F(CFLogTest, WritersOnManyThreadsLoseNoLine)
{
    enable();
    constexpr int kThreads = 4;
    constexpr int kWrites = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run.
        threads.emplace_back([this, t] {
            for (int i = 0; i < kWrites; ++i)
                m_log->write(t, L"thread %d line %d", t, i);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(m_log->recentCount(), 99);
    // Four threads with 250 writes each use the sequence numbers 0 to 999, with none missing or
    // given twice at the end.
    EXPECT_EQ(m_log->recentEntry(98)->sequence, static_cast<std::uint32_t>(kThreads * kWrites - 1));
    finish();
    const std::wstring text = dailyFile("2026/20261215.log");
    EXPECT_EQ(std::count(text.begin(), text.end(), L'\n'), kThreads * kWrites);
    EXPECT_NE(text.find(L"thread 3 line 249\r\n"), std::wstring::npos);
}

TEST_F(CFLogTest, PurgeDeletesOnlyOldFilesOfItsOwnNaming)
{
    ScopedTimeZone berlin("Europe/Berlin");
    // This is 10:00 in Berlin. Thirty days back is 15 November, which is still kept; the 14th is
    // the newest file to go.
    m_clock.callers = static_cast<std::int64_t>(utcOf(2026, 12, 15, 9));
    enable();
    const std::vector<std::string> files = {
        "2023/20220101.log", // year does not match its folder: not ours
        "2024/20240505.log",
        "2024/20241301.log", // no month 13: not ours
        "2025/20250101.log",
        "2025x/20250101.log",
        "2026/abc.log",
        "2026/notes.txt",
        "2026/20261114.log",
        "2026/20261115.log",
        "2026/20261116.log",
        "readme.txt",
        "2026/2026111.log",
        "2026/20261113.log.bak",
    };
    for (const std::string& file : files) {
        // The whole file path is passed, and only the folders above the file may be made, or the
        // write below would fail.
        createFolders(utf8ToWide(rootPath() + file));
        writeBytes(rootPath() + file, "x");
    }

    // Zero days means no limit, so nothing is deleted.
    m_log->purgeOldFiles(0);
    for (const std::string& file : files)
        EXPECT_TRUE(exists(rootPath() + file)) << file << " kept with 0 days";

    m_log->purgeOldFiles(30);
    const std::vector<std::string> deleted
        = { "2024/20240505.log", "2025/20250101.log", "2026/20261114.log" };
    for (const std::string& file : files) {
        const bool gone = std::find(deleted.begin(), deleted.end(), file) != deleted.end();
        EXPECT_EQ(exists(rootPath() + file), !gone) << file;
    }
    EXPECT_FALSE(exists(rootPath() + "2025")) << "an emptied year folder is removed";
    // 20241301.log is not a valid date, so it stays and keeps its folder alive.
    EXPECT_TRUE(exists(rootPath() + "2024")) << "a year folder with other files stays";

    finish();
    EXPECT_EQ(dailyFile("2026/20261215.log"),
        L"10:00:00\tSYSTEM\tLog file 20240505.log deleted (old)\r\n"
        L"10:00:00\tSYSTEM\tLog file 20250101.log deleted (old)\r\n"
        L"10:00:00\tSYSTEM\tLog file 20261114.log deleted (old)\r\n");
}

TEST_F(CFLogTest, PurgeCountsCalendarDaysAcrossADaylightSavingChange)
{
    // 2026-03-15 is 31 calendar days before 2026-04-15, but only 31 days less one hour in Berlin.
    ScopedTimeZone berlin("Europe/Berlin");
    // From midnight to midnight this is 743 hours. Dividing by 24 and dropping the rest would give
    // 30 days and keep the older file.
    m_clock.callers = static_cast<std::int64_t>(utcOf(2026, 4, 15, 9));
    enable();
    for (const char* file : { "2026/20260315.log", "2026/20260316.log" }) {
        createFolders(utf8ToWide(rootPath() + file));
        writeBytes(rootPath() + file, "x");
    }
    m_log->purgeOldFiles(30);
    EXPECT_FALSE(exists(rootPath() + "2026/20260315.log"));
    // Exactly 30 days old is still within the limit.
    EXPECT_TRUE(exists(rootPath() + "2026/20260316.log"));
}
