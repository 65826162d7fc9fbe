// The numbers both tables decide: visible range, content height, tracks, thumb, hit index, the
// drag displacement rule and the group frame pieces.
#include "ui/tables/UITableGeometry.h"

#include <gtest/gtest.h>

using namespace UITableGeometry;

TEST(TableGeometry, VisibleRangeCountsRowsUnderTheHeader)
{
    struct Case {
        int scroll, bodyTop, height, rowHeight, columns, items, first, last;
    };
    const Case cases[] = {
        // No header: 100 px show rows 0..3 (30 px rows), the last one partly.
        { 0, 0, 100, 30, 1, 50, 0, 3 },
        // A 40 px header: the range starts at the widget's top, so row 0 counts from -40.
        { 0, 40, 100, 30, 1, 50, 0, 2 },
        { 70, 40, 100, 30, 1, 50, 1, 4 },
        // Three columns: whole rows of indexes.
        { 30, 0, 60, 30, 3, 50, 3, 11 },
        // Clamped to the items.
        { 0, 0, 1000, 30, 1, 5, 0, 4 },
        // No division by zero: no pitch or no columns caches nothing.
        { 0, 0, 100, 0, 1, 50, 0, -1 },
        { 0, 0, 100, 30, 0, 50, 0, -1 },
        { 0, 0, 100, 30, 1, 0, 0, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.scroll << "/" << c.bodyTop << "/" << c.columns << "/" << c.rowHeight);
        const ItemRange r = visibleItems(c.scroll, c.bodyTop, c.height, c.rowHeight, c.columns, c.items);
        if (c.last < c.first) {
            EXPECT_TRUE(r.empty());
        } else {
            EXPECT_EQ(r.first, c.first);
            EXPECT_EQ(r.last, c.last);
        }
    }
}

TEST(TableGeometry, ContentHeightIsRowsTimesPitchPlusThePanel)
{
    EXPECT_EQ(contentHeight(10, 1, 30, 0), 300);
    EXPECT_EQ(contentHeight(10, 3, 30, 0), 120); // four rows, the last one partly filled
    EXPECT_EQ(contentHeight(10, 1, 30, 54), 354);
    EXPECT_EQ(contentHeight(0, 1, 30, 54), 0);
    EXPECT_EQ(contentHeight(10, 0, 30, 0), 0);
}

TEST(TableGeometry, TracksAndThumb)
{
    const UIRect body { 0, 40, 200, 440 };
    for (float s : { 1.0f, 1.5f }) {
        SCOPED_TRACE(s);
        const Tracks t = tracks(body, s);
        EXPECT_FLOAT_EQ(t.thin.left(), 200 - 6 * s);
        EXPECT_FLOAT_EQ(t.thin.right(), 200 - 2 * s);
        EXPECT_FLOAT_EQ(t.wide.left(), 200 - 12 * s);
        EXPECT_FLOAT_EQ(t.wide.right(), 200 - 2 * s);
        EXPECT_FLOAT_EQ(t.thin.top(), 40 + 3 * s);
        EXPECT_FLOAT_EQ(t.wide.bottom(), 440 - 3 * s);
    }
    // A 394 px track, 400 px body over 1600 px content, scrolled by 600.
    const QRectF track(190, 43, 8, 394);
    const Thumb th = thumb(track, 600, 1600, 400);
    EXPECT_DOUBLE_EQ(th.top, 600.0 * 394 / 1600 + 43);
    EXPECT_DOUBLE_EQ(th.height, 400.0 * 394 / 1600);
}

TEST(TableGeometry, LargeTablesDoNotOverflow)
{
    // 100,000 rows of 28 px: the products exceed 32 bits.
    const int content = 100000 * 28;
    const QRectF track(0, 3, 8, 1074);
    const Thumb th = thumb(track, content - 1080, content, 1080);
    EXPECT_NEAR(th.top + th.height, track.bottom(), 0.01);
    EXPECT_GT(th.height, 0.0);
    EXPECT_LT(th.height, 2.0); // the minimum-thumb box applies here
    // Moving the thumb by 1000 px on a 1074 px track scrolls about 1000/1074 of the content.
    EXPECT_EQ(thumbScrollDelta(1000, content, 1074), static_cast<int>(1000LL * content / 1074));
    EXPECT_EQ(thumbScrollDelta(-1000, content, 1074), static_cast<int>(-1000LL * content / 1074));
}

TEST(TableGeometry, ItemIndexAtAPoint)
{
    const UIRect body { 0, 40, 300, 400 };
    EXPECT_EQ(itemIndexAt({ 10, 45 }, 0, body, 30, 1, 300.0f), 0);
    EXPECT_EQ(itemIndexAt({ 10, 75 }, 0, body, 30, 1, 300.0f), 1);
    EXPECT_EQ(itemIndexAt({ 10, 45 }, 35, body, 30, 1, 300.0f), 1);
    EXPECT_EQ(itemIndexAt({ 250, 75 }, 0, body, 30, 3, 100.0f), 5);
    EXPECT_EQ(itemIndexAt({ 10, 45 }, 0, body, 0, 1, 300.0f), -1);
}

TEST(TableGeometry, DragDisplacementClosesTheGap)
{
    // Source 2 dragged to 5: rows 3..5 move up one pitch, the rest stay.
    const int expectDown[] = { 0, 0, 0, -30, -30, -30, 0, 0 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(dragDisplacement(i, 2, 5, 30), expectDown[i]) << i;
    // Source 5 dragged to 2: rows 2..4 move down one pitch.
    const int expectUp[] = { 0, 0, 30, 30, 30, 0, 0, 0 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(dragDisplacement(i, 5, 2, 30), expectUp[i]) << i;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(dragDisplacement(i, 3, 3, 30), 0) << i;
}

TEST(TableGeometry, GroupFramePiecesAreOpenWhereTheNextCellContinues)
{
    const float w = 100, h = 30, pen = 2;
    const QRectF whole = groupFramePath(kGroupWhole, w, h, pen, 4).boundingRect();
    EXPECT_FLOAT_EQ(whole.left(), pen / 2);
    EXPECT_FLOAT_EQ(whole.right(), w - pen / 2 - 1);
    // The top piece runs below the cell (open towards the next one), the bottom piece above it.
    const QRectF top = groupFramePath(kGroupTop, w, h, pen, 4).boundingRect();
    EXPECT_FLOAT_EQ(top.top(), pen / 2);
    EXPECT_GT(top.bottom(), h);
    const QRectF bottom = groupFramePath(kGroupBottom, w, h, pen, 4).boundingRect();
    EXPECT_LT(bottom.top(), 0);
    EXPECT_LT(bottom.bottom(), h);
    const QRectF middle = groupFramePath(kGroupMiddle, w, h, pen, 4).boundingRect();
    EXPECT_FLOAT_EQ(middle.top(), -1);
    EXPECT_FLOAT_EQ(middle.bottom(), h + 2);
}
