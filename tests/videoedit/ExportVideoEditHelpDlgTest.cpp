// The help's layout of marked-up lines into rows (sections, topics, icon lines, wrapping), with a
// measure of ten pixels a character; and the dialog itself with the shipped English help.
#include "videoedit/ExportVideoEditHelpDlg.h"

#include "../export/ExportTestSupport.h"
#include "core/CFLanguage.h"
#include "support/RenderToPng.h"
#include "support/UiTestSupport.h"

#include <QApplication>

namespace
{

using Help = ExportVideoEditHelpDlg;
using Row = ExportVideoEditHelpDlg::Row;

// A fixed width lets the wraps be counted by hand. At a width of 100 a long word is cut after nine
// characters, so a tenth one, which would bring the row to exactly 100, goes to the next row.
float tenPerCharacter(std::wstring_view text)
{
    return 10.0f * static_cast<float>(text.size());
}

} // namespace

class HelpLayout : public ::testing::Test
{
protected:
    // Lays out a single line with -1, that is without a section limit, and returns the text of
    // each row. The rows stay in help afterwards, so a test can go on to check their kinds, counts
    // and icons.
    std::vector<std::wstring> texts(const std::wstring& line, float width)
    {
        help.buildContent({ line }, -1, width, tenPerCharacter);
        std::vector<std::wstring> out;
        for (const Row& row : help.rows)
            out.push_back(help.rowText(row));
        return out;
    }
    Help help { nullptr };
};

TEST_F(HelpLayout, SectionLimitCutsAtTheFirstSeparator)
{
    const std::vector<std::wstring> list { L"* Shapes", L"Drag to draw.", L"@@@", L"* Moving", L"Drag a keyframe." };
    help.buildContent(list, 0, 500, tenPerCharacter);
    // A topic pairs a line of the list with the row it became.
    EXPECT_EQ(help.topics, (std::vector<Help::Topic> { { 0, 0 } }));
    // The heading's text starts at character 2, past the star and the blank. A count of -1 means
    // the row runs to the end of its line.
    EXPECT_EQ(help.rows, (std::vector<Row> { { Help::kHeading, 0, 2, -1, {} }, { Help::kBullet, 1, 0, -1, {} } }));
    EXPECT_EQ(help.rowText(help.rows[0]), L"Shapes");

    help.buildContent(list, -1, 500, tenPerCharacter);
    EXPECT_EQ(help.topics, (std::vector<Help::Topic> { { 0, 0 }, { 3, 2 } }));
    EXPECT_EQ(help.rows, (std::vector<Row> { { Help::kHeading, 0, 2, -1, {} }, { Help::kBullet, 1, 0, -1, {} },
                             { Help::kHeading, 3, 2, -1, {} }, { Help::kBullet, 4, 0, -1, {} } }));
    EXPECT_FALSE(help.needsBuild);

    // An empty list has to clear the rows and topics of the build before it, not leave them
    // standing.
    help.buildContent({}, -1, 500, tenPerCharacter);
    EXPECT_TRUE(help.rows.empty());
    EXPECT_TRUE(help.topics.empty());
}

TEST_F(HelpLayout, LinesWrapAtBlanksThenByCharacters)
{
    struct Case {
        const char* name;
        std::wstring line;
        float width;
        std::vector<std::wstring> rows;
    };
    // The twenty-letter word does not fit after "aaaa", so it starts a new row and is cut into 9,
    // 9 and 2. At width 5 not even one character fits, yet each row still takes one; otherwise the
    // layout would make no progress. A mark without its closing braces is kept as plain text.
    const Case cases[] = {
        { "fits", L"short line", 200, { L"short line" } },
        { "empty", L"", 100, { L"" } },
        { "at blanks, the blank dropped", L"aaaa bbbb cccc dddd", 100, { L"aaaa bbbb", L"cccc dddd" } },
        { "long last word", L"aaaa bbbbbbbbbbbbbbbbbbbb", 100, { L"aaaa", L"bbbbbbbbb", L"bbbbbbbbb", L"bb" } },
        { "too narrow for one character", L"abc", 5, { L"a", L"b", L"c" } },
        { "open icon mark", L"{{ICON_HELP Open", 500, { L"{{ICON_HELP Open" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(c.line, c.width), c.rows);
        // Even the empty line has to give one row, and the checks on the first and last row below
        // rely on it.
        ASSERT_FALSE(help.rows.empty());
        EXPECT_EQ(help.rows.front().kind, Help::kBullet);
        // The last piece runs to the end of the line, whether or not the line was wrapped.
        EXPECT_EQ(help.rows.back().count, -1);
        for (std::size_t i = 1; i < help.rows.size(); ++i)
            EXPECT_EQ(help.rows[i].kind, Help::kContinuation);
    }
}

TEST_F(HelpLayout, IconLineCarriesItsIconOnItsFirstRow)
{
    EXPECT_EQ(texts(L"{{ICON_HELP}}Open", 500), (std::vector<std::wstring> { L"Open" }));
    // The text starts at 13: two opening braces, the nine characters of the name and two closing
    // braces.
    EXPECT_EQ(help.rows, (std::vector<Row> { { Help::kIcon, 0, 13, -1, L"ICON_HELP" } }));
    // Wrapped, only the first row is the icon's; the mark counts in the width.
    EXPECT_EQ(texts(L"{{ICON_HELP}}aaaa bbbb cccc", 120), (std::vector<std::wstring> { L"aaaa bbbb", L"cccc" }));
    ASSERT_EQ(help.rows.size(), 2u);
    EXPECT_EQ(help.rows[0].icon, L"ICON_HELP");
    EXPECT_EQ(help.rows[1].kind, Help::kContinuation);
    EXPECT_TRUE(help.rows[1].icon.empty());
}

class HelpDialog : public ::testing::Test, public ::testing::WithParamInterface<float>
{
protected:
    void SetUp() override { exporttest::loadTheme(GetParam()); }
    // The theme is shared by the whole process, so scale 1 is put back for the tests that follow.
    void TearDown() override { exporttest::loadTheme(1.0f); }
};

// The shipped help: every section for a video session, topics that scroll the text, the last
// no further than its end.
TEST_P(HelpDialog, ShowsTheHelpAndScrollsToTopics)
{
    Help dialog(nullptr);
    ASSERT_TRUE(dialog.Create());
    // Create returning true does not mean the rows exist yet. The events are pumped until the
    // build has run.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !dialog.needsBuild; }));
    // Topic lines of the list, all and before the first separator.
    const std::vector<std::wstring> list = CFLanguage::instance().textListByKey("VideoEditHelp");
    // Counted from the raw text list, so the dialog's topics are compared with something it did
    // not work out itself.
    std::size_t topicLines = 0, firstSectionTopics = 0;
    bool firstSection = true;
    for (const std::wstring& line : list) {
        // Once a separator has been seen this stays false. rfind with position 0 tests the start
        // of the line.
        firstSection = firstSection && line.rfind(L"@@@", 0) != 0;
        if (line.rfind(L"*", 0) == 0) {
            ++topicLines;
            firstSectionTopics += firstSection ? 1 : 0;
        }
    }
    // Makes index 1 and the last index valid and distinct.
    ASSERT_GE(topicLines, 4u);
    ASSERT_EQ(dialog.topics.size(), topicLines);
    EXPECT_EQ(dialog.topicTable->itemCount, static_cast<int>(topicLines));
    EXPECT_EQ(dialog.contentTable->itemCount, static_cast<int>(dialog.rows.size()));
    // A separator gives no row, so without wrapping there could be at most one row fewer than
    // lines.
    EXPECT_GT(dialog.rows.size(), dialog.lines.size() - 1); // some lines wrap
    dialog.onTopicClicked(1);
    EXPECT_EQ(dialog.highlightedRow, dialog.topics[1].firstRow);
    // The offset is in pixels, hence the row number times the row height.
    EXPECT_EQ(dialog.contentTable->scrollOffset, dialog.topics[1].firstRow * dialog.contentTable->rowHeight);
    QApplication::processEvents();
    zyntest::renderToPng(&dialog, QString("videoedit-help-%1").arg(int(GetParam() * 10)));
    const int last = static_cast<int>(topicLines) - 1;
    dialog.onTopicClicked(last);
    EXPECT_GT(dialog.contentTable->maxScrollOffset, 0);
    EXPECT_EQ(dialog.contentTable->scrollOffset, dialog.contentTable->maxScrollOffset);
    // The last topic's own position lies beyond the furthest offset, which shows that the scroll
    // was really held back.
    EXPECT_LT(dialog.contentTable->scrollOffset, dialog.topics[last].firstRow * dialog.contentTable->rowHeight);

    // A still-image session's help stops at the first section.
    Help still(nullptr);
    // Set before Create, so the build that follows already works with the limit.
    still.sectionLimit = 0;
    ASSERT_TRUE(still.Create());
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !still.needsBuild; }));
    EXPECT_EQ(still.topics.size(), firstSectionTopics);
    // Were all topics in the first section, the comparison above would pass without any limit at
    // work.
    EXPECT_LT(firstSectionTopics, topicLines);
}

INSTANTIATE_TEST_SUITE_P(Scales, HelpDialog, ::testing::Values(1.0f, 1.5f));
