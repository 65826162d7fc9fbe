// The channel lists' numbers without a window: labels, frame pieces, pages and clicks, the frame
// animation's steps and the rows each step repaints, the design's fonts and the codec names.
#include "ChannelListTestSupport.h"

#include "app/channels/ChannelListRules.h"
#include "app/channels/MTVideoListDesign.h"
#include "ui/tables/UITableGeometry.h"
#include "video/display/CVideoDisplayRenderer.h"

#include <gtest/gtest.h>

#include <QFont>

#include <random>
#include <set>

using namespace channel_list;

// The compact label drops the title and its dot. The number is padded to two characters, so 5
// becomes " 5", while 512 keeps all three digits.
TEST(ChannelListRules, LabelsAndTheCompactWidth)
{
    EXPECT_EQ(rowLabel(5, L"Stairs", false), L" 5. Stairs");
    EXPECT_EQ(rowLabel(12, L"Hall", false), L"12. Hall");
    EXPECT_EQ(rowLabel(5, L"Stairs", true), L" 5");
    EXPECT_EQ(rowLabel(512, L"Roof", true), L"512");
    struct Case {
        int width;
        float scale;
        // The limit is 100 times the scale, and a width equal to it is not compact: at 1.5 the
        // limit is 150, so 149 is compact and 150 is not.
        bool compact;
    } const cases[] = { { 99, 1.0f, true }, { 100, 1.0f, false }, { 149, 1.5f, true }, { 150, 1.5f, false } };
    for (const Case& c : cases)
        EXPECT_EQ(isCompact(c.width, c.scale), c.compact) << c.width << " at " << c.scale;
}

// A page covers the rows from start up to, but not including, end; a row outside it gives -1. Rows
// past slotCount do not count: for 12 to 18 with 16 slots, row 15 is the last one shown, so it
// takes the bottom piece and the frame closes.
TEST(ChannelListRules, FramePiecesOfPagesAndTheShortLastPage)
{
    using G = UITableGeometry::GroupPiece;
    struct Case {
        const char* what;
        int row, start, end, size, slotCount;
        int piece;
    } const cases[] = {
        { "one-row page", 3, 3, 4, 1, 16, G::kGroupWhole },
        { "first row", 4, 4, 8, 4, 16, G::kGroupTop },
        { "middle row", 5, 4, 8, 4, 16, G::kGroupMiddle },
        { "last row", 7, 4, 8, 4, 16, G::kGroupBottom },
        { "above the page", 3, 4, 8, 4, 16, -1 },
        { "below the page", 8, 4, 8, 4, 16, -1 },
        { "short last page closes at the last slot", 15, 12, 18, 6, 16, G::kGroupBottom },
        { "a page of one slot left", 15, 15, 21, 6, 16, G::kGroupWhole },
    };
    for (const Case& c : cases)
        EXPECT_EQ(framePiece(c.row, c.start, c.end, c.size, c.slotCount), c.piece) << c.what;
}

// A click inside the page that begins at the given start toggles the row. A click on another page
// selects it, and its first row is the clicked row rounded down to a multiple of the page size: 13
// with size 6 gives 12.
TEST(ChannelListRules, LayoutSevenPagesAndWhatClicksDo)
{
    // Layout 7 has six tiles; sixteen rows make pages at 0, 6 and 12, the last of four rows.
    const int size = layoutTileCount(7);
    ASSERT_EQ(size, 6);
    std::set<int> firsts;
    for (int row = 0; row < 16; ++row) {
        const PageClick c = pageClick(row, 16, 0, size);
        if (c.kind == PageClick::kSelectPage)
            firsts.insert(c.firstRow);
        else
            EXPECT_EQ(c.kind, PageClick::kToggle) << row;
    }
    EXPECT_EQ(firsts, (std::set<int> { 6, 12 }));
    EXPECT_EQ(pageClick(13, 16, 0, size).firstRow, 12);
    EXPECT_EQ(pageClick(3, 16, 0, size).kind, PageClick::kToggle);
    EXPECT_EQ(pageClick(15, 16, 12, size).kind, PageClick::kToggle);
    // Below a short last page, outside the rows, in an empty list, or without a page size.
    for (const auto& [row, slotCount, start] : std::vector<std::tuple<int, int, int>> {
             { 16, 16, 12 }, { 17, 16, 0 }, { -1, 16, 0 }, { 0, 0, 0 }, { 2, 0, 0 } })
        EXPECT_EQ(pageClick(row, slotCount, start, size).kind, PageClick::kIgnore) << row << "/" << slotCount;
    EXPECT_EQ(pageClick(3, 16, 0, 0).kind, PageClick::kIgnore);
}

// Start, end and size each move on their own, and the distance moved is cut toward zero, not the
// result. Start 6 to 0 at f = 0.2 moves by -1.2, cut to -1, which gives 5. End 7 to 16 gives 8 and
// size 1 to 16 gives 4, so size cannot be taken as end minus start, here 3.
TEST(ChannelListRules, InterpolatedFramesAtTheGivenTimes)
{
    // The frame's animation lasts 0.5 s: t = 0.1 s and 0.25 s are f = 0.2 and 0.5.
    struct Case {
        int fromStart, fromSize, toStart, toSize;
        double f;
        PageFrame expected;
    } const cases[] = {
        { 4, 4, 8, 4, 0.1 / 0.5, { 4, 8, 4 } }, // no whole row yet
        { 4, 4, 8, 4, 0.25 / 0.5, { 6, 10, 4 } }, { 0, 4, 0, 9, 0.1 / 0.5, { 0, 5, 5 } },
        { 0, 4, 0, 9, 0.25 / 0.5, { 0, 6, 6 } }, { 12, 6, 0, 6, 0.25 / 0.5, { 6, 12, 6 } },
        { 6, 1, 0, 16, 0.1 / 0.5, { 5, 8, 4 } }, // start, end and size move apart
    };
    for (const Case& c : cases) {
        const PageFrame got = interpolateFrame(c.fromStart, c.fromSize, c.toStart, c.toSize, c.f);
        EXPECT_EQ(got.start, c.expected.start);
        EXPECT_EQ(got.end, c.expected.end);
        EXPECT_EQ(got.size, c.expected.size);
    }
}

// Both ends are exclusive. A row in both frames is listed only if its piece changes: when 0 to 4
// grows to 0 to 6, row 3 turns from bottom to middle, while 0, 1 and 2 keep theirs.
TEST(ChannelListRules, RepaintsExactlyTheRowsWhoseFramePieceChanges)
{
    // 4..7 to 6..9: rows 4 and 5 leave, 8 and 9 enter, 6 gains the top and 7 loses the bottom.
    EXPECT_EQ(rowsToRepaint(16, 4, 8, 6, 10), (std::vector<int> { 4, 5, 6, 7, 8, 9 }));
    // Growing at the end only: the old last row and the new ones.
    EXPECT_EQ(rowsToRepaint(16, 0, 4, 0, 6), (std::vector<int> { 3, 4, 5 }));
    EXPECT_TRUE(rowsToRepaint(16, 4, 8, 4, 8).empty());
    EXPECT_TRUE(rowsToRepaint(0, 0, 4, 4, 8).empty());
    // Row 15 is the last slot and closes both frames, so it keeps its bottom piece and is left
    // out.
    EXPECT_EQ(rowsToRepaint(16, 12, 18, 14, 20), (std::vector<int> { 12, 13, 14 }));

    // Every row whose piece differs between two frames is repainted, for random frames.
    std::mt19937 random(7);
    // The fixed seed gives the same frames on every run, some of them partly or wholly past the
    // last slot. Only a missing row fails here; a needless one has to be caught by the exact lists
    // above.
    for (int round = 0; round < 2000; ++round) {
        const int slotCount = 1 + int(random() % 40);
        const int a = int(random() % 40), sizeA = 2 + int(random() % 8);
        const int c = int(random() % 40), sizeC = 2 + int(random() % 8);
        const std::vector<int> dirty = rowsToRepaint(slotCount, a, a + sizeA, c, c + sizeC);
        const std::set<int> marked(dirty.begin(), dirty.end());
        for (int r = 0; r < slotCount; ++r) {
            if (framePiece(r, a, a + sizeA, sizeA, slotCount)
                != framePiece(r, c, c + sizeC, sizeC, slotCount)) {
                ASSERT_TRUE(marked.count(r)) << "row " << r << " of " << slotCount << ": " << a << "+"
                                             << sizeA << " -> " << c << "+" << sizeC;
            }
        }
    }
}

// Codes 254 and 255 share one name, and a code without a name, such as 0 or 4, gives N/A.
TEST(ChannelListRules, VideoCodecNames)
{
    const std::pair<int, const wchar_t*> cases[] = { { 1, L"MPEG4" }, { 2, L"H.264" }, { 3, L"HEVC" },
        { 253, L"XarDual" }, { 254, L"XARSingle" }, { 255, L"XARSingle" }, { 4, L"N/A" }, { 0, L"N/A" } };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(videoCodecText(std::uint8_t(code)), text) << code;
}

// The base class loads the theme at scale 1.0 before and after each test, so a test here may
// change the scale without affecting later ones.
class ChannelListDesign : public chlisttest::ChannelListTest
{
};

TEST_F(ChannelListDesign, FontsFollowTheListFontSizeAndTheSmallOneIsScaledTwice)
{
    for (float scale : { 1.0f, 1.5f }) {
        SCOPED_TRACE(scale);
        chlisttest::loadTheme(scale);
        // The design is made anew after each loadTheme, because that call clears the resources an
        // earlier design was loaded from.
        MTVideoListDesign d;
        d.loadDesign();
        EXPECT_FLOAT_EQ(d.listFontSize, 14 * scale);
        EXPECT_EQ(d.textHeight, 0);
        EXPECT_EQ(d.regularFont, RES->fontUnscaled(kFontBody, 14 * scale, kStyleRegular));
        EXPECT_EQ(d.boldFont, RES->fontUnscaled(kFontBody, 14 * scale, kStyleBold));
        EXPECT_TRUE(d.underlinedFont->underline());
        // The scale goes in twice: at 1.5 the size is 0.7 * 14 * 2.25 = 22.05, which is larger
        // than the list font's 21.
        EXPECT_EQ(d.smallFont, RES->fontUnscaled(kFontBody, 0.7f * 14 * scale * scale, kStyleRegular));
        EXPECT_EQ(d.titleFont, RES->fontUnscaled(kFontTitle, 15 * scale, kStyleBold));
        // The lamps by state byte.
        EXPECT_EQ(d.lampFor(1), d.lampConnected);
        EXPECT_EQ(d.lampFor(3), d.lampRecording);
        for (int other : { 0, 2, 4, 255 })
            EXPECT_EQ(d.lampFor(other), d.lampPlaceholder) << other;
        ASSERT_NE(d.lampConnected, nullptr);
        EXPECT_EQ(d.lampConnected->width(), int(16 * scale));
    }
    // The loop leaves the theme at 1.5. At 1.0 the double scaling has no effect, so the size is
    // plainly 0.7 * 14 = 9.8.
    chlisttest::loadTheme(1.0f);
    MTVideoListDesign d;
    d.loadDesign();
    EXPECT_EQ(d.smallFont, RES->fontUnscaled(kFontBody, 9.8f, kStyleRegular));
}
