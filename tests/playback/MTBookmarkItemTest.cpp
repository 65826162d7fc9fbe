// Bookmark lines and files: the golden files read to their items and written back byte for
// byte, the lines that lose something, the display texts and the file of each server.
#include "playback/MTBookmarkItem.h"

#include "BookmarkTestSupport.h"
#include "support/FailingWrites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace bookmarktest;

namespace
{

struct Expected {
    std::int64_t time;
    int kind;
    std::vector<std::int32_t> ids;
    float zoom;
    std::wstring title;
};

void expectItems(const BookmarkManager& store, const std::vector<Expected>& expected)
{
    ASSERT_EQ(store.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const MTBookmarkItem& item = *store.items[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(item.time, expected[i].time);
        EXPECT_EQ(item.kind, expected[i].kind);
        EXPECT_EQ(item.ids, expected[i].ids);
        EXPECT_FLOAT_EQ(item.zoom, expected[i].zoom);
        EXPECT_EQ(item.title, expected[i].title);
        EXPECT_FALSE(item.marked);
    }
}

constexpr int G = MTBookmarkItem::kKindGroup;
constexpr int C = MTBookmarkItem::kKindChannels;

} // namespace

class BookmarkFile : public BookmarkFolder
{
};

TEST_F(BookmarkFile, GoldenFileReadsToItsItemsAndWritesBackByteForByte)
{
    connectTo(L"10.0.0.5");
    const QByteArray golden = fixtureBytes("bookmark-golden.ini");
    ASSERT_FALSE(golden.isEmpty());
    writeFile(dataFolder() + L"bookmark-10.0.0.5.ini", golden);

    BookmarkManager store;
    ASSERT_TRUE(store.load());
    expectItems(store,
        {
            { 1700000000, C, { 3, 5, 7 }, 1.0f, L"Gate at night" },
            { 1700000100, C, { 3, 1005 }, 2.5f, L"Lobby and stairs" },
            { 1700000200, G, { 2 }, 1.0f, L"Service rooms" },
            { 1700000300, G, { 0 }, 0.25f, L"No group" },
            { 1700000400, C, { 4 }, 1.0f, L"North, south" },
            { 1700000500, C, { 6 }, 0.75f, L"" },
            { 4102444800, C, { 5 }, 1.0f, L"After 2038" },
        });

    ASSERT_TRUE(QFile::remove(QString::fromStdWString(dataFolder() + L"bookmark-10.0.0.5.ini")));
    ASSERT_TRUE(store.save());
    EXPECT_EQ(fileBytes(dataFolder() + L"bookmark-10.0.0.5.ini"), golden);
    EXPECT_TRUE(boxes->texts.empty());
}

// Trailing spaces are trimmed away (every line is), a two-field line is dropped; commas and "^"
// in a title stay as they are; negative ids stay as they were read.
TEST_F(BookmarkFile, LossyLinesReadToTheirItemsAndSaveWhatWasKept)
{
    writeFile(dataFolder() + L"bookmark.ini", fixtureBytes("bookmark-lossy.ini"));
    BookmarkManager store;
    ASSERT_TRUE(store.load());
    expectItems(store,
        {
            { 1700000000, C, { 3 }, 1.0f, L"a,,b" },
            { 1700000001, C, { 4 }, 1.0f, L"^" },
            { 1700000002, C, { 5 }, 1.0f, L"trailing" },
            { 1700000004, C, { -3, 8 }, 2.0f, L"negative" },
            { 1700000005, G, { -1 }, 1.0f, L"negative group" },
        });
    EXPECT_EQ(store.items[3]->channelText(), L"Ch #9");
    EXPECT_EQ(store.items[4]->channelText(), L"");
    ASSERT_TRUE(store.save());
    EXPECT_EQ(fileBytes(dataFolder() + L"bookmark.ini"), fixtureBytes("bookmark-lossy-saved.ini"));
}

// Every field keeps its place: an empty title, an empty or "^" channel field and commas in a
// title read back after a save as they were first read.
TEST_F(BookmarkFile, EmptyFieldsAndCommasReadBackAfterASave)
{
    const std::wstring lines = L"1700000000,3,1.0000,North,,South\n"
                               L"1700000001,4,1.0000,Hall,\n"
                               L"1700000002,^,2.0000,Caret\n"
                               L"1700000003,,0.5000,Blank\n"
                               L"1700000004,,0.2500\n"
                               L"1700000005,G1,1.0000,\n";
    const std::wstring path = dataFolder() + L"bookmark.ini";
    QByteArray bytes("\xff\xfe", 2);
    for (wchar_t c : lines)
        bytes.append(char(c & 0xff)).append(char(c >> 8));
    writeFile(path, bytes);
    const std::vector<Expected> expected {
        { 1700000000, C, { 3 }, 1.0f, L"North,,South" },
        { 1700000001, C, { 4 }, 1.0f, L"Hall," },
        { 1700000002, C, {}, 2.0f, L"Caret" },
        { 1700000003, C, {}, 0.5f, L"Blank" },
        { 1700000004, C, {}, 0.25f, L"" },
        { 1700000005, G, { 1 }, 1.0f, L"" },
    };
    BookmarkManager store;
    ASSERT_TRUE(store.load());
    expectItems(store, expected);
    ASSERT_TRUE(store.save());
    BookmarkManager again;
    ASSERT_TRUE(again.load());
    expectItems(again, expected);
}

// A title is kept as a line can hold it: no line break, no blanks at its end.
TEST_F(BookmarkFile, TitlesAreKeptAsTheLineHoldsThem)
{
    EXPECT_EQ(MTBookmarkItem::storableTitle(L"  Gate\r\nnorth  \t"), L"  Gatenorth");
    // A file of one line without its line break comes untrimmed: its title as a line keeps it.
    MTBookmarkItem whole;
    ASSERT_TRUE(whole.parseLine(L"1700000000,3,1.0000,Gate  "));
    EXPECT_EQ(whole.title, L"Gate");
    MTBookmarkItem item;
    item.title = MTBookmarkItem::storableTitle(L"Two\nlines ");
    MTBookmarkItem back;
    ASSERT_TRUE(back.parseLine(item.toLine()));
    EXPECT_EQ(back.title, item.title);
}

TEST_F(BookmarkFile, AnsiFileWithoutByteOrderMarkSavesAsUtf16)
{
    writeFile(dataFolder() + L"bookmark.ini", fixtureBytes("bookmark-ansi.ini"));
    BookmarkManager store;
    ASSERT_TRUE(store.load());
    expectItems(store,
        {
            { 1700000000, C, { 2, 7 }, 1.5f, L"Caf\u00e9 door" },
            { 1700000060, G, { 1 }, 1.0f, L"Inside" },
        });
    ASSERT_TRUE(store.save());
    EXPECT_EQ(fileBytes(dataFolder() + L"bookmark.ini"), fixtureBytes("bookmark-ansi-saved.ini"));
}

TEST_F(BookmarkFile, MissingFileGivesAnEmptyStore)
{
    BookmarkManager store;
    store.items.push_back(std::make_unique<MTBookmarkItem>());
    EXPECT_FALSE(store.load());
    EXPECT_TRUE(store.items.empty());
}

TEST_F(BookmarkFile, EachServerHasItsOwnFileAndAHostNeverLeavesTheFolder)
{
    EXPECT_EQ(bookmarkFilePath(), dataFolder() + L"bookmark.ini");
    connectTo(L"192.168.1.20");
    EXPECT_EQ(bookmarkFilePath(), dataFolder() + L"bookmark-192.168.1.20.ini");
    connectTo(L"../x");
    const std::wstring path = bookmarkFilePath();
    EXPECT_EQ(path.find(L".."), std::wstring::npos) << std::string(path.begin(), path.end());
    EXPECT_EQ(QFileInfo(QString::fromStdWString(path)).absolutePath(),
        QDir(QString::fromStdWString(dataFolder())).absolutePath());

    // The same list without an account and on the server comes from two files.
    BookmarkManager store;
    auto item = std::make_unique<MTBookmarkItem>();
    item->setChannels(1700000000, { 1 }, {}, 1.0f);
    store.items.push_back(std::move(item));
    ASSERT_TRUE(store.save());
    clientProfile().currentAccount.reset();
    EXPECT_FALSE(store.load());
    connectTo(L"../x");
    EXPECT_TRUE(store.load());
    EXPECT_EQ(store.items.size(), 1u);
}

// A save that cannot write keeps the old file and the items, and says so.
TEST_F(BookmarkFile, FailedSaveKeepsTheFileAndTheItemsAndReports)
{
    const QByteArray golden = fixtureBytes("bookmark-golden.ini");
    writeFile(dataFolder() + L"bookmark.ini", golden);
    BookmarkManager store;
    ASSERT_TRUE(store.load());
    store.items.pop_back();

    const QString dirPath = folder();
    bool saved = true;
    zyntest::withFailingWrites(dirPath, [&] { saved = store.save(); });

    EXPECT_FALSE(saved);
    EXPECT_EQ(fileBytes(dataFolder() + L"bookmark.ini"), golden);
    EXPECT_EQ(store.items.size(), 6u);
    ASSERT_EQ(boxes->texts.size(), 1u);
    EXPECT_NE(boxes->texts[0].find(dataFolder() + L"bookmark.ini"), std::wstring::npos);
}

TEST_F(BookmarkFile, LinesOfMadeBookmarks)
{
    MTBookmarkItem item;
    EXPECT_EQ(item.kind, C);
    EXPECT_FLOAT_EQ(item.zoom, 1.0f);

    // Channel 5 is shown in its second view; 3 and 7 in their first.
    item.setChannels(1700000000, { 3, 5, 7 }, { 9, 5 }, 1.0f);
    item.title = L"Gate";
    EXPECT_EQ(item.toLine(), L"1700000000,3/1005/7,1.0000,Gate");

    item.kind = G;
    item.ids.clear();
    EXPECT_EQ(item.toLine(), L"1700000000,G0,1.0000,Gate");
    MTBookmarkItem back;
    ASSERT_TRUE(back.parseLine(item.toLine()));
    EXPECT_EQ(back.kind, G);
    EXPECT_EQ(back.ids, std::vector<std::int32_t> { 0 });

    // Past 2038 the time keeps its 64 bits.
    item.time = 2200000000;
    item.ids = { 2 };
    item.zoom = 12.34567f;
    EXPECT_EQ(item.toLine(), L"2200000000,G2,12.3457,Gate");

    // Fewer than three fields leave the bookmark as it was.
    EXPECT_FALSE(back.parseLine(L"1700000003,6"));
    EXPECT_FALSE(back.parseLine(L",1700000003,6,1.0"));
    EXPECT_EQ(back.time, 1700000000);
}

TEST_F(BookmarkFile, ChannelTextsFromTheSetup)
{
    struct Case {
        int kind;
        std::vector<std::int32_t> ids;
        std::wstring text;
    } cases[] = {
        { C, { 3 }, L"Ch #4" },
        { C, { 1003 }, L"Ch #4" },
        { C, { 3, 1005, 12, 0 }, L"Ch #4, 6, 1" }, // 12 is beyond the nine channels
        { C, { 40, 8 }, L"Ch #9" },
        { C, {}, L"" },
        { G, { 2 }, L"Group: Service" },
        { G, { 1000 }, L"Group: Outside" },
        { G, { 3 }, L"" },
        { G, {}, L"" },
    };
    for (const Case& c : cases) {
        MTBookmarkItem item;
        item.kind = c.kind;
        item.ids = c.ids;
        EXPECT_EQ(item.channelText(), c.text) << c.ids.size();
    }
}
