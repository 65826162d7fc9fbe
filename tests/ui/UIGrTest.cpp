/*
 * Checks the UIGr drawing surface through the pixels it leaves behind. Most tests make a small
 * surface, draw on it, take its bitmap and compare single pixels or the box around the ink with
 * positions worked out by hand. Text placement and rounded paths are also checked as plain
 * geometry, without a surface. takeBitmap() ends the drawing, so measuring and painting that count
 * must come before it. Tests with text load the font roles first, since RES supplies their fonts.
 */
#include "ThemeTestSupport.h"

#include "ui/draw/UIGr.h"

#include <QBrush>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace {

using zyntest::inkBox;
using zyntest::solid;
using zyntest::ThemeTest;

TEST(UIGrText, PlacementByAlignment)
{
    // The box is 100 x 50 at (10, 20) and the text 40 x 20. Horizontally 1, 2 and 3 give 10, 10 +
    // (100 - 40) / 2 = 40 and 10 + 100 - 40 = 70. Other values, such as 0 or 4, give coordinate 0,
    // not the edge of the box.
    struct Case {
        int horizontal, vertical;
        QPointF origin;
    } cases[] = {
        {1, 1, {10, 20}}, {2, 1, {40, 20}}, {3, 1, {70, 20}}, {0, 1, {0, 20}},
        {1, 2, {10, 35}}, {1, 3, {10, 50}}, {1, 0, {10, 0}},  {4, 9, {0, 0}},
    };
    const QRectF box(10, 20, 100, 50);
    const QSizeF text(40, 20);
    for (const Case& c : cases)
        EXPECT_EQ(UIGr::textOrigin(text, box, c.horizontal, c.vertical), c.origin)
            << c.horizontal << "/" << c.vertical;
}

TEST_F(ThemeTest, TextIsDrawnWhereItWasMeasured)
{
    loadFontRoles();
    const QFont* font = RES->font(kFontBody, 20, kStyleBold);
    UIGr gr(200, 60);
    QSizeF size = gr.measureText(L"WWW", font);
    ASSERT_GT(size.width(), 20);
    QBrush red(QColor(255, 0, 0));
    // The box runs from x = 10 to 190, so text aligned to its end must finish at 190 and begin one
    // measured width before it.
    gr.drawText(L"WWW", 10, 0, 180, 60, kAlignEnd, kAlignCenter, font, &red);
    QImage out = gr.takeBitmap();
    QRect ink = inkBox(out);
    // QRect::right() is the last column inside, hence the + 1 to get the edge.
    EXPECT_NEAR(ink.right() + 1, 190, 3);
    EXPECT_NEAR(ink.left(), 190 - size.width(), 3);
    int solidPixels = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if (qAlpha(out.pixel(x, y)) == 0xFF) {
                EXPECT_EQ(out.pixel(x, y), 0xFFFF0000u);
                ++solidPixels;
            }
    // Only fully opaque pixels are compared with the pure colour, as smoothed glyph edges are
    // translucent. This count makes sure that the loop did compare some.
    EXPECT_GT(solidPixels, 20);
    EXPECT_NEAR((ink.top() + ink.bottom()) / 2.0, 30, 6);
}

TEST_F(ThemeTest, NoFontNoTextAndTheDefaultFontWhenSet)
{
    loadFontRoles();
    UIGr gr(60, 30);
    EXPECT_EQ(gr.measureText(L"Hello"), QSizeF(0, 0));
    gr.drawText(L"Hello", 0, 0, 60, 30, kAlignCenter, kAlignCenter);
    gr.drawTextAt(L"Hello", 0, 0);
    gr.drawTextCentered(L"Hello", QRectF(0, 0, 60, 30));
    // Set only after the three draws, so measuring now works while the bitmap must still be empty.
    gr.setDefaultFont(RES->font(kFontBody, 12, kStyleRegular));
    EXPECT_GT(gr.measureText(L"Hello").width(), 10);
    QImage out = gr.takeBitmap();
    EXPECT_TRUE(inkBox(out, 1).isEmpty());

    UIGr withFont(60, 30);
    withFont.setDefaultFont(RES->font(kFontBody, 12, kStyleRegular));
    withFont.drawTextCentered(L"Hello", QRectF(0, 0, 60, 30));
    QImage text = withFont.takeBitmap();
    ASSERT_FALSE(inkBox(text).isEmpty());
    // The default brush is opaque black.
    QRect ink = inkBox(text, 0xF0);
    EXPECT_EQ(text.pixel(ink.left(), ink.top()) & 0xFFFFFF, 0u);
}

TEST(UIGrImages, FittingAndStretching)
{
    // Mode 3 keeps the proportions and centres the picture: 100 x 100 in a 50 x 80 box becomes 50
    // x 50, moved down by (80 - 50) / 2 = 15 to y = 25. Mode 0 stretches to the whole box, and
    // mode 1 draws nothing and returns an empty rectangle.
    struct Case {
        QSize image;
        QRectF box;
        int mode;
        QRectF used;
    } cases[] = {
        {{200, 100}, {0, 0, 100, 100}, 3, {0, 25, 100, 50}},
        {{100, 200}, {0, 0, 100, 100}, 3, {25, 0, 50, 100}},
        {{100, 100}, {10, 10, 50, 80}, 3, {10, 25, 50, 50}},
        {{200, 100}, {0, 0, 100, 100}, 0, {0, 0, 100, 100}},
        {{200, 100}, {0, 0, 100, 100}, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        QImage picture = solid(c.image.width(), c.image.height(), 0xFF00FF00);
        UIGr gr(100, 100);
        EXPECT_EQ(gr.drawImageFitted(&picture, c.box, c.mode), c.used) << c.mode;
        QImage out = gr.takeBitmap();
        // The picture is opaque throughout, so its ink must fill exactly the rectangle that was
        // returned.
        EXPECT_EQ(inkBox(out), c.used.toAlignedRect().intersected(QRect(0, 0, 100, 100))) << c.mode;
    }
    UIGr gr(10, 10);
    EXPECT_EQ(gr.drawImageFitted(nullptr, QRectF(0, 0, 10, 10), 3), QRectF(0, 0, 0, 0));
}

TEST(UIGrImages, CentredAndTranslucentDraws)
{
    QImage picture = solid(4, 2, 0xFFFF0000);
    UIGr gr(20, 20);
    gr.drawImageCentered(&picture, 10, 10);
    gr.drawImageWithOpacity(&picture, 0, 0, 0.5f);
    QImage out = gr.takeBitmap();
    // The threshold 0xFF leaves out the half-transparent copy at the origin. The centred one
    // starts at 10 - 4 / 2 = 8 and 10 - 2 / 2 = 9.
    EXPECT_EQ(inkBox(out, 0xFF), QRect(8, 9, 4, 2));
    EXPECT_NEAR(qAlpha(out.pixel(1, 1)), 128, 2);
    EXPECT_EQ(out.pixel(5, 5), 0u);
}

TEST(UIGrPaths, RoundedRectanglePaths)
{
    QPainterPath square;
    addRoundRectPathCorners(square, 0, 0, 10, 8, 0, 0, 0, 0);
    EXPECT_EQ(square.boundingRect(), QRectF(0, 0, 10, 8));
    // One move and four lines: a radius of 0 must add no curve elements.
    EXPECT_EQ(square.elementCount(), 5);
    EXPECT_TRUE(square.contains(QPointF(0.2, 0.2)));

    QPainterPath oneCorner;
    addRoundRectPathCorners(oneCorner, 0, 0, 10, 10, 4, 0, 0, 0);
    // The arc's centre is (4, 4), and (0.3, 0.3) is about 5.2 away from it, beyond the radius of
    // 4. The first radius therefore belongs to the top left corner.
    EXPECT_FALSE(oneCorner.contains(QPointF(0.3, 0.3)));
    EXPECT_TRUE(oneCorner.contains(QPointF(9.7, 0.3)));
    EXPECT_TRUE(oneCorner.contains(QPointF(9.7, 9.7)));
    EXPECT_TRUE(oneCorner.contains(QPointF(0.3, 9.7)));

    // One radius for all four; it is not limited to half the size.
    QPainterPath rounded;
    addRoundRectPath(rounded, 0, 0, 20, 10, 3);
    EXPECT_EQ(rounded.boundingRect(), QRectF(0, 0, 20, 10));
    for (QPointF corner : {QPointF(0.2, 0.2), QPointF(19.8, 0.2), QPointF(0.2, 9.8), QPointF(19.8, 9.8)})
        EXPECT_FALSE(rounded.contains(corner));
    EXPECT_TRUE(rounded.contains(QPointF(10, 5)));
}

TEST(UIGrSurface, ItsBitmapOutlivesIt)
{
    QImage kept;
    {
        UIGr gr(8, 6);
        // Pixel centres lie on whole numbers, so the span 1.5 to 3.5 covers pixels 2 and 3
        // completely and leaves no blended edge.
        gr.fillRect(0xFF112233, 1.5f, 1.5f, 2, 2);
        kept = gr.takeBitmap();
        gr.fillRect(0xFFFFFFFF, 0, 0, 8, 6); // after the hand-over: nothing happens
        // Drawing after the hand-over does not crash or touch the kept image; it shows only as a
        // non-zero status.
        EXPECT_NE(gr.lastStatus(), 0);
    }
    ASSERT_EQ(kept.size(), QSize(8, 6));
    EXPECT_EQ(kept.format(), QImage::Format_ARGB32);
    EXPECT_EQ(kept.pixel(0, 0), 0u);
    EXPECT_EQ(kept.pixel(2, 2), 0xFF112233u);
    EXPECT_EQ(kept.pixel(7, 5), 0u);

    QImage one = solid(1, 1, 0xFF000000);
    clearBitmapToTransparentWhite(&one);
    EXPECT_EQ(one.pixel(0, 0), 0x00FFFFFFu);
}

TEST(UIGrSurface, PixelCentresLieOnWholeNumbers)
{
    UIGr gr(6, 6);
    // (-0.5, -0.5, 4, 4) covers pixels 0..3 exactly; a line at x = 5 covers column 5.
    gr.fillRect(0xFF0000FF, -0.5f, -0.5f, 4, 4);
    gr.drawLine(0xFFFF0000, 5, 0, 5, 5);
    QImage out = gr.takeBitmap();
    EXPECT_EQ(out.pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(out.pixel(3, 3), 0xFF0000FFu);
    // Column 4 lies between the fill, which ends at 3.5, and the line, which begins at 4.5. A
    // shift of half a pixel either way would tint it.
    EXPECT_EQ(out.pixel(4, 3), 0u);
    EXPECT_EQ(out.pixel(5, 2), 0xFFFF0000u);
    EXPECT_EQ(out.pixel(4, 2), 0u);
}

TEST(UIGrSurface, RoundedFillsAndOutlines)
{
    UIGr gr(40, 40);
    QBrush green(QColor(0, 255, 0));
    QPen blue(QBrush(QColor(0, 0, 255)), 1.0);
    // The outline is centred on the rectangle's edges, so a size of 39 puts it on pixels 0 and 39
    // of the 40-pixel surface.
    gr.paintRoundRect(&green, &blue, QRectF(0, 0, 39, 39), 8);
    gr.fillRoundRectCorners(&green, QRectF(50, 50, 10, 10), 1, 1, 1, 1); // outside: clipped away
    QImage out = gr.takeBitmap();
    EXPECT_EQ(out.pixel(20, 20), 0xFF00FF00u);
    EXPECT_EQ(out.pixel(20, 0), 0xFF0000FFu);
    EXPECT_EQ(out.pixel(0, 20), 0xFF0000FFu);
    // The radius of 8 cuts the corner off, so neither fill nor outline reaches it.
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
}

TEST_F(ThemeTest, CaptionedFrameLeavesAGapForItsText)
{
    loadFontRoles();
    const QFont* font = RES->font(kFontBody, 10, kStyleRegular);
    UIGr gr(120, 80);
    QSizeF size = gr.measureText(L"Cap", font);
    gr.drawTextTag(0xFFFFFFFF, 10, 20, 100, 40, 5, L"Cap", font);
    QImage out = gr.takeBitmap();
    // The frame's top edge runs through the middle of the caption, half a text height above y =
    // 20. A caption 12 high puts it at 14.
    int top = static_cast<int>(std::lround(20 - size.height() / 2));
    // The frame's top edge left of the gap, and past it.
    EXPECT_GT(qAlpha(out.pixel(10 + 5 + 2, top)), 0x80);
    EXPECT_GT(qAlpha(out.pixel(105, top)), 0x80);
    // The left edge runs down to below the box.
    EXPECT_GT(qAlpha(out.pixel(10, 50)), 0x80);
    // Nothing of the frame in the gap, right of the caption and left of where the edge resumes.
    int gapEnd = static_cast<int>(10 + 5 + 2 * size.height() + size.width());
    // The gap is the caption's width plus twice its height, after the corner radius. A caption of
    // 20 x 12 would end it at 10 + 5 + 24 + 20 = 59, and the probe two pixels earlier must be
    // clear.
    EXPECT_EQ(qAlpha(out.pixel(gapEnd - 2, top)), 0);
}

} // namespace
