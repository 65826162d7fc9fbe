// Session files: golden files read and written back, the header and shape passes, names, time
// marks and hostile files.
#include "ExportTestSupport.h"

#include "export/ExportSession.h"
#include "shapes/UIShapeDrawer.h"

#include "core/CFStringUtil.h"

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

using namespace exporttest;

namespace
{

constexpr std::int64_t k140509 = 1711803909; // 2024/03/30 14:05:09 in Berlin
// Berlin is still on UTC+1 here, as summer time starts a day later. 1711803600 is 13:00:00 UTC and
// so 14:00:00 local; the times beside it lie 309 s and 150 s after it.
constexpr std::int64_t k140000 = 1711803600;
constexpr std::int64_t k140230 = 1711803750;

// Each helper puts bytes on disk and opens them through the export centre, so a test starts from
// what the centre itself reads. Two calls with one name overwrite the same file, so a second file
// in one test needs its own name.
class ExportSessionTest : public ExportFixture
{
protected:
    // A stored image session "<name>.ini" with these bytes, reopened by the centre.
    std::shared_ptr<ExportImageSession> storedImage(const std::string& bytes, const std::wstring& name = L"s")
    {
        // The name is narrowed character by character, which holds for ASCII names only.
        // writeBytes also creates the folder again after SetUp removed it.
        writeBytes(imageFolder() / (std::string(name.begin(), name.end()) + ".ini"), bytes);
        return ExportImageCenter::instance().openSession(name);
    }
    std::shared_ptr<ExportVideoSession> storedVideo(const std::string& bytes, const std::wstring& name = L"v")
    {
        writeBytes(videoFolder() / (std::string(name.begin(), name.end()) + ".ini"), bytes);
        return ExportVideoCenter::instance().openSession(name);
    }
};

const std::string kRect = "TYPE=RECT : BOUND=(0.1,0.1,0.2,0.2)";

} // namespace

TEST_F(ExportSessionTest, GoldenFilesReadAndWriteBackByteForByte)
{
    const std::string image = readBytes(fixture("image-session.ini"));
    ASSERT_FALSE(image.empty());
    auto still = storedImage(image, L"20240330-140509-00");
    EXPECT_EQ(still->channel, 2);
    EXPECT_EQ(still->time, k140509);
    EXPECT_EQ(still->millisecond, 520);
    EXPECT_TRUE(still->isValid());
    EXPECT_FALSE(still->shapesLoaded);
    still->load(true);
    ASSERT_EQ(still->shapes.size(), 2u);
    EXPECT_EQ(still->shapes[0]->type, UIShapeDrawer::kTypeRect);
    EXPECT_EQ(still->shapes[1]->type, UIShapeDrawer::kTypePoint);
    EXPECT_EQ(still->shapes[1]->keyframeCount(), 2);
    still->modified = true;
    ASSERT_TRUE(still->save());
    EXPECT_FALSE(still->modified);
    EXPECT_EQ(readBytes(imageFolder() / "20240330-140509-00.ini"), image);

    struct Case {
        const char* file;
        int channel;
        std::size_t shapes;
    };
    for (const Case& c : {Case{"video-session.ini", 1, 2}, Case{"video-session-no-shapes.ini", 0, 0}}) {
        SCOPED_TRACE(c.file);
        const std::string bytes = readBytes(fixture(c.file));
        auto clip = storedVideo(bytes);
        EXPECT_EQ(clip->channel, c.channel);
        EXPECT_EQ(clip->startTime, k140000);
        EXPECT_EQ(clip->endTime, k140230);
        // The header pass notes that a SHAPE line exists without building a shape, so hasShapes
        // can be true while the list is still empty.
        EXPECT_EQ(clip->hasShapes, c.shapes > 0);
        EXPECT_TRUE(clip->shapes.empty());
        clip->modified = true;
        ASSERT_TRUE(clip->save()); // reads the shapes first, so they are kept
        EXPECT_EQ(clip->shapes.size(), c.shapes);
        EXPECT_EQ(clip->hasShapes, c.shapes > 0);
        EXPECT_EQ(readBytes(videoFolder() / "v.ini"), bytes);
    }
}

TEST_F(ExportSessionTest, HeaderPassStopsOnceTheHeaderIsComplete)
{
    // A later CH_NO shows whether the pass read on past the header.
    auto still = storedImage(utf16File("MILLISECOND = 7\nTIMESTAMP = 2024/03/30 14:05:09\nCH_NO = 1\nCH_NO = 9\n"));
    // The three image fields are complete after the third line, in whatever order they came, and
    // the pass ends there: the channel stays 1, not 9.
    EXPECT_EQ(still->channel, 1);
    EXPECT_EQ(still->millisecond, 7);

    auto shaped = storedVideo(utf16File("CH_NO = 1\nTIME0 = 2024/03/30 14:00:00\nTIME1 = 2024/03/30 14:02:30\nSHAPE = "
        + kRect + "\nCH_NO = 9\n"));
    EXPECT_EQ(shaped->channel, 1);
    // For a clip the first SHAPE line ends the header. It sets hasShapes, and the CH_NO = 9 behind
    // it is not reached.
    EXPECT_TRUE(shaped->hasShapes);
    EXPECT_TRUE(shaped->shapes.empty());

    auto bare = storedVideo(
        utf16File("CH_NO = 1\nTIME0 = 2024/03/30 14:00:00\nTIME1 = 2024/03/30 14:02:30\nCH_NO = 3\n"), L"w");
    // Without a SHAPE line nothing ends a clip's header early, and of two CH_NO lines the later
    // one wins.
    EXPECT_EQ(bare->channel, 3); // read to the end
    EXPECT_FALSE(bare->hasShapes);
}

TEST_F(ExportSessionTest, LoadCases)
{
    struct Case {
        const char* what;
        std::string text;
        int channel;
        std::int64_t time;
        std::size_t shapes;
    };
    const std::string header = "CH_NO = 2\nTIMESTAMP = 2024/03/30 14:05:09\nMILLISECOND = 1\n";
    // Keys are matched by case, so ch_no leaves the channel at -1, while plus signs around a key
    // are dropped. A date that cannot be used (month 13, a year before 1970, a time without
    // colons) gives time 0 and leaves the other fields as read.
    const Case cases[] = {
        {"keys reordered", "MILLISECOND = 1\nTIMESTAMP = 2024/03/30 14:05:09\nCH_NO = 2\n", 2, k140509, 0},
        {"lower-case key", "ch_no = 2\nTIMESTAMP = 2024/03/30 14:05:09\nMILLISECOND = 1\n", -1, k140509, 0},
        {"month 13", "CH_NO = 2\nTIMESTAMP = 2024/13/30 14:05:09\nMILLISECOND = 1\n", 2, 0, 0},
        {"1969", "CH_NO = 2\nTIMESTAMP = 1969/12/31 23:59:59\nMILLISECOND = 1\n", 2, 0, 0},
        {"no separator", "CH_NO = 2\nTIMESTAMP = 2024/03/30 140509\nMILLISECOND = 1\n", 2, 0, 0},
        {"unknown shape type skipped", header + "SHAPE = TYPE=CLOUD : BOUND=(0,0,1,1)\nSHAPE = " + kRect + "\n", 2,
            k140509, 1},
        {"plus around keys", "+CH_NO+ = 2\nTIMESTAMP = 2024/03/30 14:05:09\nMILLISECOND = 1\n", 2, k140509, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto session = storedImage(utf16File(c.text));
        EXPECT_EQ(session->channel, c.channel);
        EXPECT_EQ(session->time, c.time);
        // A session is valid with a channel of 0 or more and a time other than 0; the shapes play
        // no part.
        EXPECT_EQ(session->isValid(), c.channel >= 0 && c.time != 0);
        session->load(true);
        EXPECT_EQ(session->shapes.size(), c.shapes);
        EXPECT_EQ(session->channel, c.channel); // the shape pass keeps the fields in memory
    }
}

TEST_F(ExportSessionTest, ShapePassKeepsTheFieldsInMemory)
{
    auto session = storedImage(utf16File("CH_NO = 2\nTIMESTAMP = 2024/03/30 14:05:09\nMILLISECOND = 1\n"));
    // The file still says 2, so a 5 after load(true) shows that the second pass does not write the
    // header fields again.
    session->channel = 5;
    session->load(true);
    EXPECT_EQ(session->channel, 5);
    EXPECT_TRUE(session->shapesLoaded);
}

TEST_F(ExportSessionTest, NamesCountPerSecondAndPerKind)
{
    // A second no other test names sessions in: the counters live for the process.
    std::int64_t now = k140509 + 1000;
    // The clock reads now by reference, so ++now below moves it on. 1000 s after 14:05:09 is
    // 14:21:49, the time in the expected names; the sessions' own times do not enter them.
    ExportBaseSession::setNameClock([&] { return now; });
    publishChannels(4);
    auto& images = ExportImageCenter::instance();
    EXPECT_EQ(images.addSession(0, k140000, 0)->name, L"20240330-142149-00");
    EXPECT_EQ(images.addSession(0, k140000, 1)->name, L"20240330-142149-01");
    // Clips count apart from images: two images already hold this second, yet the first clip gets
    // 00.
    EXPECT_EQ(ExportVideoCenter::instance().addSession(-1, -1, 0, k140000, k140230)->name, L"20240330-142149-00");
    ++now;
    EXPECT_EQ(images.addSession(0, k140000, 2)->name, L"20240330-142150-00");
    // Each new session is saved at once and made current.
    EXPECT_TRUE(std::filesystem::exists(imageFolder() / "20240330-142149-01.ini"));
    EXPECT_EQ(images.currentIndex, 2);
}

TEST_F(ExportSessionTest, TimeMarksMoveRepeatsAndDropMarksBeyondTheClip)
{
    // The clip is 1000 ms long, so 1500 is dropped. The second 500 goes halfway between the mark
    // before it and the 500 already there, (0 + 500) / 2 = 250, and is inserted in front of that
    // mark.
    ExportVideoSession clip(-1, -1, 0, k140000, k140000 + 1);
    for (std::uint32_t ms : {0u, 500u, 500u, 800u, 1500u})
        clip.addTimeMark(1, ms);
    std::vector<std::uint32_t> offsets;
    for (const auto& mark : clip.timeMarks)
        offsets.push_back(mark.offsetMs);
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 250, 500, 800}));

    // A repeat of the very first mark has no predecessor and goes 1 ms ahead: 300 gives 299. The
    // second 0 finds 300 in front of the first 0 and becomes 150. The list is not sorted by
    // offset.
    ExportVideoSession first(-1, -1, 0, k140000, k140000 + 1);
    for (std::uint32_t ms : {300u, 300u, 0u, 0u})
        first.addTimeMark(2, ms);
    offsets.clear();
    for (const auto& mark : first.timeMarks)
        offsets.push_back(mark.offsetMs);
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{299, 300, 150, 0}));
}

TEST_F(ExportSessionTest, SaveBeforeShapesWereLoadedKeepsThem)
{
    auto session = storedImage(utf16File("CH_NO = 2\nTIMESTAMP = 2024/03/30 14:05:09\nMILLISECOND = 1\nSHAPE = " + kRect
        + "\nSHAPE = " + kRect + "\n"));
    // Only the header has been read so far. The save must fetch the two shapes from the old file
    // before replacing it, and that fetch must not undo the 3 set here.
    session->channel = 3;
    session->modified = true;
    ASSERT_TRUE(session->save());
    auto again = ExportImageCenter::instance().openSession(L"s");
    EXPECT_EQ(again->channel, 3);
    again->load(true);
    EXPECT_EQ(again->shapes.size(), 2u);
}

// The clocks go back at 03:00 CEST on 2026/10/25: a clip from 02:10 in summer time to 02:30 in
// standard time reads back as that clip, not as one ending an hour early.
TEST_F(ExportSessionTest, ClipTimesInTheRepeatedHourReadBackAsWritten)
{
    // 02:10 in summer time is 00:10 UTC and 02:30 in standard time is 01:30 UTC: 80 minutes apart,
    // though the wall clock shows 20.
    constexpr std::int64_t k0210Summer = 1792887000, k0230Standard = 1792891800;
    auto session = storedVideo(utf16File("CH_NO = 1\nTIME0 = 2026/10/24 12:00:00\nTIME1 = 2026/10/24 12:01:00\n"));
    session->startTime = k0210Summer;
    session->endTime = k0230Standard;
    session->modified = true;
    ASSERT_TRUE(session->save());
    for (const char* before : { "2026/07/01 12:00:00", "2026/12/01 12:00:00" }) {
        // Called for its effect alone: if the parser carried over whether the last date lay in
        // summer or standard time, one of these two dates would change how the clip reads.
        parseDateTime(std::wstring(before, before + std::strlen(before)));
        auto again = ExportVideoCenter::instance().openSession(L"v");
        EXPECT_EQ(again->startTime, k0210Summer) << before;
        EXPECT_EQ(again->endTime, k0230Standard) << before;
    }
}

TEST_F(ExportSessionTest, FailedSaveKeepsModifiedAndTheOldFile)
{
    const std::string old = utf16File("CH_NO = 2\nTIMESTAMP = 2024/03/30 14:05:09\nMILLISECOND = 1\n");
    auto session = storedImage(old);
    session->load(true);
    // Fifty more shapes make the new text far longer than the three-line file, so the save must
    // run into the limit.
    for (int i = 0; i < 50; ++i)
        session->shapes.push_back(UIShapeDrawer::create(std::wstring(kRect.begin(), kRect.end()), {}));
    session->modified = true;
    // No file may grow beyond the old one's size: the new text cannot be written.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered. The hard limit stays, which lets an unprivileged process
    // raise the soft one again.
    rlimit small = saved;
    // A write past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write fails with EFBIG instead, and save can report it.
    small.rlim_cur = old.size();
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The result is checked only after the limit is lifted, since the limit holds for the whole
    // process and would also hit test output that goes to a file.
    const bool saved1 = session->save();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved1);
    EXPECT_TRUE(session->modified);
    EXPECT_EQ(readBytes(imageFolder() / "s.ini"), old);
    ASSERT_TRUE(session->save());
    EXPECT_FALSE(session->modified);
}

TEST_F(ExportSessionTest, DeleteFilesRemovesBothFilesOfASession)
{
    auto session = storedImage(utf16File("CH_NO = 2\n"));
    writeBytes(imageFolder() / "s.png", "png");
    writeBytes(imageFolder() / "t.png", "png");
    session->deleteFiles();
    EXPECT_FALSE(std::filesystem::exists(imageFolder() / "s.ini"));
    EXPECT_FALSE(std::filesystem::exists(imageFolder() / "s.png"));
    EXPECT_TRUE(std::filesystem::exists(imageFolder() / "t.png"));
}

TEST_F(ExportSessionTest, HostileFilesLoadBounded)
{
    const std::string header = "CH_NO = 2\nTIMESTAMP = 2024/03/30 14:05:09\nMILLISECOND = 1\n";
    // The backslash continues the SHAPE line onto the next one. A valid rectangle followed by
    // 1,000,001 such lines yields no shape: the line is given up as a whole, not cut short.
    std::string manyLines = utf16File(header + "SHAPE = " + kRect + "\\\n");
    // substr(2) takes off the byte-order mark, which belongs only at the start of a file. One line
    // is 22 bytes, so the file grows to about 22 MB.
    const std::string tabLine = utf16File("\t$Ix = 1\\\n").substr(2);
    manyLines.reserve(manyLines.size() + tabLine.size() * 1'000'001);
    for (int i = 0; i < 1'000'001; ++i)
        manyLines += tabLine;
    std::string odd = utf16File(header);
    odd.push_back('C');
    std::string nuls = utf16File(header);
    // Offset 6 lies behind the byte-order mark and the two letters CH. Seven is odd, so the bytes
    // after the zeros are also paired wrongly into UTF-16 units.
    nuls.insert(6, std::string(7, '\0'));

    struct Case {
        const char* what;
        std::string bytes;
        bool validHeader;
        std::size_t shapes;
    };
    // The explicit length in the last row keeps the zero bytes, at which a plain C string would
    // end. Huge numbers make the header invalid, yet their SHAPE line still yields its one shape.
    const Case cases[] = {
        {"no byte-order mark", utf16File(header).substr(2), true, 0},
        {"odd length", odd, true, 0},
        {"zeros inside", nuls, false, 0},
        {"a million continuation lines", manyLines, true, 0},
        {"huge numbers",
            utf16File("CH_NO = 99999999999999999999\nTIMESTAMP = 99999999/03/30 14:05:09\nMILLISECOND = "
                      "99999999999\nSHAPE = TYPE=RECT : BOUND=(1e400,-1e400,nan,inf)\n"),
            false, 1},
        {"not UTF-16 at all", std::string("\x00\xD8\x00\xDC=\n\xFF", 7), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto session = storedImage(c.bytes);
        EXPECT_EQ(session->isValid(), c.validHeader);
        session->load(true);
        EXPECT_EQ(session->shapes.size(), c.shapes);
    }

    // A 100 MB line is not read at all.
    {
        const auto path = imageFolder() / "big.ini";
        writeBytes(path, utf16File(header + "SHAPE = "));
        // The file grows by zero bytes without a line end, so its last line runs on to the end at
        // 104,857,600 bytes. The short header lines in front are not taken either, hence time 0
        // below.
        std::filesystem::resize_file(path, 100u << 20);
        auto session = ExportImageCenter::instance().openSession(L"big");
        EXPECT_EQ(session->time, 0);
        session->load(true);
        EXPECT_TRUE(session->shapes.empty());
    }
    // A folder named like a session file.
    std::filesystem::create_directories(imageFolder() / "x.ini");
    auto folder = ExportImageCenter::instance().openSession(L"x");
    EXPECT_FALSE(folder->isValid());
    folder->deleteFiles();
    EXPECT_TRUE(std::filesystem::is_directory(imageFolder() / "x.ini"));
}

TEST_F(ExportSessionTest, FoldersFollowTheCurrentAccountsHostAsOneSafePart)
{
    const std::wstring data = exportDataFolder();
    EXPECT_EQ(ExportImageCenter::instance().exportFolder(), data + L"ExportImage/");
    EXPECT_EQ(ExportVideoCenter::instance().exportFolder(), data + L"ExportVideo/");
    auto account = std::make_shared<CRemoteAccount>();
    // The centres form the folder from the current account on each call, so a new host takes
    // effect without clearing or reloading them.
    CClientProfile::instance().currentAccount = account;
    struct Case {
        std::wstring host;
        std::wstring image;
    };
    // A slash becomes an underscore, and so does each dot of a double dot: ../x turns into ___x.
    // Single dots stay, so addresses and host names remain readable.
    for (const Case& c : {Case{L"192.168.0.10", L"ExportImage-192.168.0.10/"}, Case{L"../x", L"ExportImage-___x/"},
             Case{L"..", L"ExportImage-__/"}, Case{L"nvr.local", L"ExportImage-nvr.local/"}}) {
        account->host = c.host;
        const std::wstring folder = ExportImageCenter::instance().exportFolder();
        EXPECT_EQ(folder.substr(0, data.size()), data);
        EXPECT_EQ(folder.substr(data.size()), c.image) << std::string(c.host.begin(), c.host.end());
    }
}
