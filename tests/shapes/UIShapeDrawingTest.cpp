// Drawing the point, rectangle and ellipse with the renderer and with UIGr: what pixels show,
// and sheets at scales 1.0 and 1.5 to look at.
#include "support/RenderToPng.h"

#include "shapes/UIShapeDrawerEllipse.h"
#include "shapes/UIShapeDrawerPoint.h"
#include "shapes/UIShapeDrawerRectangle.h"
#include "ui/draw/UIGr.h"
#include "ui/render/UID2D.h"
#include "ui/theme/UIResourceManager.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPen>

#include <functional>
#include <memory>

namespace
{

// Renders shapes into offscreen targets and judges them by single pixels, so the tests rest on
// where a line falls and how bright it is. For most tests drawAlone makes a fresh renderer, gives
// the shape its canvas, draws it and hands back the picture, so between two draws in one test the
// shape carries the state, not the target. Tests of scale or alpha drive the renderer themselves
// in the same order: create, beginDraw, geometry, drawD2D, endDraw, then pixels. The background
// below has a grey level of about 40, which is why "less than 60" stands for "nothing drawn here".
// The sheets are saved as PNG files to be judged by eye.
const D2DColor kBackground { 0.15f, 0.16f, 0.18f, 1.0f };

int grey(const QImage& image, QPointF p)
{
    // toPoint rounds to the nearest whole pixel, and qGray weighs red, green and blue but ignores
    // alpha, so the result says nothing about transparency.
    return qGray(image.pixel(p.toPoint()));
}

// Draws one shape on a fresh 200 x 160 target with the canvas covering it.
QImage drawAlone(UIShapeDrawer& shape, bool editing, bool callbacks = false)
{
    UID2D renderer;
    renderer.create(200, 160);
    renderer.beginDraw();
    renderer.clear(kBackground);
    // The canvas covers the target at scale 1, so a normalised 0.25 lands on pixel 50 across (0.25
    // x 200) and pixel 40 down (0.25 x 160). The pixel positions in the tests below are worked out
    // from this.
    shape.setCanvasGeometry(0, 0, 200, 160, 1.0f);
    shape.drawD2D(renderer, editing, callbacks);
    renderer.endDraw();
    return renderer.pixels();
}

TEST(ShapeDrawing, PlaceholderStrokeAndColourFill)
{
    UIShapeDrawerRectangle placeholder;
    placeholder.setBounds(0.25f, 0.25f, 0.5f, 0.5f); // (50, 40) to (150, 120)
    // Neither a fill nor a stroke is set, which is what brings up the placeholder outline. Row 80
    // is the middle of the box, 40 pixels from its top and bottom edges, so the left edge's line
    // is what the pixels near x = 50 show.
    QImage image = drawAlone(placeholder, false);
    // A 1-pixel line on a whole coordinate covers half of the pixels on each side, as the
    // renderer's grid puts pixel edges on whole numbers.
    EXPECT_GT(grey(image, { 50, 80 }), 170); // white line on the left edge
    EXPECT_GT(grey(image, { 49, 80 }), 170);
    EXPECT_GT(grey(image, { 48, 80 }), 70); // half of the grey rim outside it
    EXPECT_LT(grey(image, { 47, 80 }), 60);
    EXPECT_LT(grey(image, { 100, 80 }), 60); // nothing inside

    UIShapeDrawerRectangle filled;
    filled.setBounds(0.25f, 0.25f, 0.5f, 0.5f);
    filled.fillType = UIShapeDrawer::kFillColor;
    filled.fillColor.setFromHex(L"#FF2080C0");
    image = drawAlone(filled, false);
    // The fill is opaque, so the background adds nothing and the colour can be compared exactly.
    // It also pins the order of the hex digits: alpha first, then red, green and blue.
    EXPECT_EQ(image.pixel(100, 80), 0xFF2080C0u);
    // The mask drops the alpha byte, so the comparison with white is about the colour alone.
    EXPECT_NE(image.pixel(50, 80) & 0xFFFFFF, 0xFFFFFFu); // no border without a stroke

    UIShapeDrawerEllipse stroked;
    stroked.setBounds(0.25f, 0.25f, 0.5f, 0.5f);
    stroked.strokeType = UIShapeDrawer::kStrokeLine;
    stroked.strokeWidth = 4.0f;
    // Six digits and no leading # are accepted as well; the checks below need the result to be a
    // visible red.
    stroked.strokeColor.setFromHex(L"FF0000");
    image = drawAlone(stroked, false);
    // A stroke 4 wide is centred on the edge and covers x = 48 to 52 here, so pixel 50 is fully
    // red.
    EXPECT_GT(qRed(image.pixel(50, 80)), 200);
    EXPECT_LT(qGreen(image.pixel(50, 80)), 80);
    // With centre (100, 80) and radii 50 and 40, the point (55, 45) gives 0.9 squared plus 0.875
    // squared, about 1.58. That is over 1, so it lies well outside the curve though inside the
    // box.
    EXPECT_LT(qRed(image.pixel(55, 45)), 80); // the corner of the box is outside the ellipse
}

TEST(ShapeDrawing, HiddenShapesDrawNothingAndCallbacksFollowTheFlag)
{
    for (int kind = 0; kind < 3; ++kind) {
        std::unique_ptr<UIShapeDrawer> shape;
        if (kind == 0)
            shape = std::make_unique<UIShapeDrawerPoint>();
        else if (kind == 1)
            shape = std::make_unique<UIShapeDrawerRectangle>();
        else
            shape = std::make_unique<UIShapeDrawerEllipse>();
        shape->setBounds(0.25f, 0.25f, 0.5f, 0.5f);
        int calls = 0;
        D2DRectF seen;
        // The callback holds calls and seen by reference, and both are locals of this pass of the
        // loop. The shape that stores the callback ends with the same pass.
        shape->setDrawCallback([&](UID2D&, const D2DRectF& r) {
            ++calls;
            seen = r;
        });
        // A callback is set but the flag is off, so it must not run; the next draw differs in the
        // flag alone.
        drawAlone(*shape, false, false);
        EXPECT_EQ(calls, 0);
        drawAlone(*shape, false, true);
        EXPECT_EQ(calls, 1);
        // The callback receives canvas pixels, not normalised values. 0.25 is exact in binary, so
        // 50 and 40 can be compared without a tolerance, and the point gets the same left and top
        // as the two box shapes.
        EXPECT_EQ(seen.left, 50.0f);
        EXPECT_EQ(seen.top, 40.0f);
        shape->hidden = true;
        // Editing and callbacks are both on here, so this shows that hidden wins over either: no
        // handles appear and the count stays at 1.
        const QImage image = drawAlone(*shape, true, true);
        EXPECT_EQ(calls, 1);
        QImage empty(200, 160, QImage::Format_ARGB32_Premultiplied);
        {
            // The reference picture comes from the same renderer and the same clear, so the images
            // can be compared whole without knowing how the background colour is rounded to bytes.
            UID2D renderer;
            renderer.create(200, 160);
            renderer.beginDraw();
            renderer.clear(kBackground);
            renderer.endDraw();
            empty = renderer.pixels();
        }
        EXPECT_EQ(image, empty) << kind;
    }
}

TEST(ShapeDrawing, PointCrossAndHandle)
{
    UIShapeDrawerPoint point;
    point.setBounds(0.5f, 0.5f, 0.3f, 0.3f); // P = (100, 80); the box's size plays no part
    // Rotation is set to show that it is ignored. An arm reaches at least 9 pixels from P, so a
    // cross turned by 45 degrees would cover (107, 87), which is about 9.9 pixels away on the
    // diagonal.
    point.setRotation(45.0f);
    QImage image = drawAlone(point, false);
    EXPECT_GT(grey(image, { 100, 80 }), 170);
    EXPECT_GT(grey(image, { 109, 80 }), 150);
    EXPECT_LT(grey(image, { 112, 80 }), 60);
    EXPECT_LT(grey(image, { 107, 87 }), 60); // not turned
    // (105, 84) is off both arms of the cross, so brightness there comes from the handle that
    // editing adds.
    image = drawAlone(point, true);
    EXPECT_GT(grey(image, { 105, 84 }), 150); // the handle's corner
}

TEST(ShapeDrawing, FadedOutShapeShowsItsPlaceholderWhileEdited)
{
    UIShapeDrawerRectangle shape;
    shape.setBounds(0.25f, 0.25f, 0.5f, 0.5f);
    shape.fillType = UIShapeDrawer::kFillColor;
    shape.fillColor.setFromHex(L"FF0000");
    // Both opacities are set to 0 by hand because this shape has no keyframes whose fades could do
    // it through setTime.
    shape.fadeOpacity = 0.0f;
    shape.setOpacity(0.0f);
    // The red fill at full opacity would give a grey of about 87, so a value under 60 shows that
    // the fill is gone and that no outline has taken its place.
    EXPECT_LT(grey(drawAlone(shape, false), { 50, 80 }), 60);
    EXPECT_GT(grey(drawAlone(shape, true), { 50, 80 }), 170);
}

TEST(ShapeDrawing, DimmedHandlesBetweenKeyframes)
{
    UIShapeDrawerRectangle shape;
    shape.setBounds(0.25f, 0.25f, 0.5f, 0.5f);
    // (45, 37) is outside the box, 5 pixels left of and 3 above its corner at (50, 40), so it
    // samples the corner handle. This reading is taken while the shape has no keyframes and serves
    // as the full brightness.
    const int bright = grey(drawAlone(shape, true), { 45, 37 });
    shape.makeMovable(0);
    // Both keyframes hold the same box, so the moment between them interpolates to that box again.
    // The handle stays on the sampled pixel and a change in brightness can't come from movement.
    shape.insertKeyframe(0, 0, 0.25f, 0.25f, 0.5f, 0.5f);
    shape.insertKeyframe(2, 0, 0.25f, 0.25f, 0.5f, 0.5f);
    shape.setTime(1, 0);
    // If the shape did not count as dimmed here, the second reading would prove nothing, so the
    // test stops.
    ASSERT_TRUE(shape.handlesDimmed());
    const int dimmed = grey(drawAlone(shape, true), { 45, 37 });
    EXPECT_GT(bright, 170);
    EXPECT_LT(dimmed, bright - 40);
}

TEST(ShapeDrawing, MarkerColoursRecolourHandlesAndPlaceholders)
{
    UIShapeDrawerEllipse shape;
    shape.setBounds(0.25f, 0.25f, 0.5f, 0.5f);
    // Colours are red, green, blue, alpha from 0 to 1. The last two are the first two at half
    // opacity.
    shape.setMarkerColors({ 1, 0, 0, 1 }, { 1, 1, 1, 1 }, { 1, 0, 0, 0.5f }, { 1, 1, 1, 0.5f });
    const QImage image = drawAlone(shape, false);
    // The line is half of pixel 50, the white halo the rest: red clearly leads.
    const QRgb edge = image.pixel(50, 80);
    EXPECT_GT(qRed(edge), 200);
    EXPECT_LT(qGreen(edge), qRed(edge) - 60);
    // The same shape is drawn again without further set-up, so the reset must show in the next
    // draw. Red and green within 2 of each other mean that no tint is left.
    shape.resetMarkerColors();
    const QRgb white = drawAlone(shape, false).pixel(50, 80);
    EXPECT_GT(qGreen(white), 170);
    EXPECT_NEAR(qGreen(white), qRed(white), 2);
}

TEST(ShapeDrawing, RoundedCornersFollowTheCanvasScale)
{
    UIShapeDrawerRectangle shape;
    shape.setBounds(0.25f, 0.25f, 0.5f, 0.5f);
    shape.cornerRadius = 20.0f;
    shape.fillType = UIShapeDrawer::kFillColor;
    UID2D renderer;
    renderer.create(200, 160);
    // There is no clear, unlike in drawAlone: the checks read alpha and need a target that stays
    // transparent wherever the shape does not draw.
    renderer.beginDraw();
    shape.setCanvasGeometry(0, 0, 200, 160, 0.5f); // 10 canvas pixels of rounding
    shape.drawD2D(renderer, false, false);
    renderer.endDraw();
    const QImage& image = renderer.pixels();
    EXPECT_EQ(qAlpha(image.pixel(51, 41)), 0); // cut off by the rounding
    // A 10-pixel corner is centred on (60, 50). The middle of pixel (54, 44) is about 7.8 from
    // there and inside, while that of (51, 41) is about 12 away and outside. With an unscaled
    // radius of 20 the centre would be (70, 60) and this pixel, about 21.9 away, would be cut off
    // too.
    EXPECT_EQ(qAlpha(image.pixel(54, 44)), 255); // inside a 10-pixel corner
    EXPECT_EQ(qAlpha(image.pixel(100, 41)), 255);
}

// On a target of renderer scale 2 the outline doubles; the ellipse's lines and a colour-filled
// rectangle's stroke double with it. The left edge is at x = 100 on row 160.
TEST(ShapeDrawing, LinesAtTheRendererScale)
{
    // The columns follow from the edge at x = 100. A stroke of 2 becomes 4 and covers 98 to 102,
    // so 98 is inside and 96 clear; undoubled it would stop at 99. The placeholder with its rim is
    // 3 wide, becomes 6 and covers 97 to 103, hence 97 and 95.
    struct Case {
        const char* what;
        bool ellipse;
        bool filled;
        bool stroked;
        int inside; // a pixel left of the edge the doubled line covers
        int outside; // the first pixel left of it that no line reaches
    } cases[] = {
        { "ellipse stroke", true, false, true, 98, 96 },
        { "ellipse placeholder", true, false, false, 97, 95 },
        { "filled rectangle stroke", false, true, true, 98, 96 },
    };
    for (const Case& c : cases) {
        std::unique_ptr<UIShapeDrawer> shape;
        if (c.ellipse)
            shape = std::make_unique<UIShapeDrawerEllipse>();
        else
            shape = std::make_unique<UIShapeDrawerRectangle>();
        shape->setBounds(0.25f, 0.25f, 0.5f, 0.5f);
        if (c.filled) {
            shape->fillType = UIShapeDrawer::kFillColor;
            shape->fillColor.setFromHex(L"#FF2080C0");
        }
        if (c.stroked) {
            shape->strokeType = UIShapeDrawer::kStrokeLine;
            shape->strokeWidth = 2.0f;
            shape->strokeColor.setFromHex(L"FFE04040");
        }
        UID2D renderer;
        ASSERT_TRUE(renderer.create(400, 320));
        renderer.setScale(2.0f);
        renderer.beginDraw();
        renderer.clear(kBackground);
        // The canvas is given in unscaled units and its own scale stays 1, so the doubling comes
        // from the renderer alone: the left edge at 50 lands on 100, and the middle row 80 on 160.
        shape->setCanvasGeometry(0, 0, 200, 160, 1.0f);
        shape->drawD2D(renderer, false, false);
        renderer.endDraw();
        const QImage& image = renderer.pixels();
        const QRgb covered = image.pixel(c.inside, 160);
        const QRgb clear = image.pixel(c.outside, 160);
        if (c.stroked) {
            // The stroke is 224 red and 64 green, so a fully covered pixel passes both limits; the
            // background has a red of about 38.
            EXPECT_GT(qRed(covered), 180) << c.what;
            EXPECT_LT(qGreen(covered), 110) << c.what;
        } else {
            EXPECT_GT(qGray(covered), 90) << c.what; // the grey rim
        }
        EXPECT_LT(qGray(clear), 60) << c.what;
        EXPECT_LT(qRed(clear), 60) << c.what;
        EXPECT_LT(qGray(image.pixel(50, 80)), 60) << c.what; // nothing at the unscaled edge
    }
}

// A sheet of every look, to open and judge.
void drawSheet(float scale)
{
    RES->setScale(scale);
    // Both scales give whole cells: 200 x 150 at 1.0 and 300 x 225 at 1.5, so the cast drops
    // nothing and the sheets are 1200 x 450 and 1800 x 675.
    const int cellW = static_cast<int>(200 * scale);
    const int cellH = static_cast<int>(150 * scale);
    const int columns = 6;
    const int rows = 3;
    UID2D renderer;
    ASSERT_TRUE(renderer.create(cellW * columns, cellH * rows));
    renderer.beginDraw();
    renderer.clear(kBackground);
    // Declared after the renderer, so the shapes are destroyed before it. They stay alive past
    // endDraw.
    std::vector<std::unique_ptr<UIShapeDrawer>> kept;
    // Cells run left to right, then down: index 8 is column 2 of row 1. setUp comes after the
    // default bounds and before the draw, so it can change anything about the shape and still be
    // seen.
    auto cell = [&](int index, std::unique_ptr<UIShapeDrawer> shape, bool editing,
                    const std::function<void(UIShapeDrawer&)>& setUp) {
        shape->setCanvasGeometry((index % columns) * cellW, (index / columns) * cellH, cellW, cellH, scale);
        shape->setBounds(0.2f, 0.25f, 0.5f, 0.5f);
        // Some cells pass nullptr, which makes an empty std::function; calling that would throw.
        if (setUp)
            setUp(*shape);
        shape->drawD2D(renderer, editing, false);
        kept.push_back(std::move(shape));
    };
    auto red = [](UIShapeDrawer& s) {
        s.strokeType = UIShapeDrawer::kStrokeLine;
        s.strokeWidth = 3.0f;
        s.strokeColor.setFromHex(L"FFE04040");
    };
    auto blueFill = [](UIShapeDrawer& s) {
        s.fillType = UIShapeDrawer::kFillColor;
        // The leading C0 is the alpha, about three quarters, so the background shows through the
        // fill.
        s.fillColor.setFromHex(L"#C03070D0");
    };
    cell(0, std::make_unique<UIShapeDrawerPoint>(), false, nullptr);
    // The hovered part is set directly, without a hit test, to show the highlighted look of the
    // handle.
    cell(1, std::make_unique<UIShapeDrawerPoint>(), true, [](UIShapeDrawer& s) { s.hoveredPart = 0; });
    cell(2, std::make_unique<UIShapeDrawerRectangle>(), false, nullptr);
    cell(3, std::make_unique<UIShapeDrawerRectangle>(), false, [&](UIShapeDrawer& s) {
        static_cast<UIShapeDrawerRectangle&>(s).cornerRadius = 15.0f;
        red(s);
    });
    cell(4, std::make_unique<UIShapeDrawerRectangle>(), false, [&](UIShapeDrawer& s) {
        s.setRotation(30.0f);
        blueFill(s);
        red(s);
    });
    cell(5, std::make_unique<UIShapeDrawerEllipse>(), false, nullptr);
    cell(6, std::make_unique<UIShapeDrawerEllipse>(), false, red);
    cell(7, std::make_unique<UIShapeDrawerEllipse>(), false, blueFill);
    cell(8, std::make_unique<UIShapeDrawerRectangle>(), true, [&](UIShapeDrawer& s) {
        blueFill(s);
        s.hoveredPart = 2;
    });
    cell(9, std::make_unique<UIShapeDrawerEllipse>(), true, [&](UIShapeDrawer& s) {
        s.setRotation(20.0f);
        red(s);
        s.hoveredPart = UIShapeDrawer::kPartKnob;
    });
    // The keyframes repeat the cell's own box, so the shape stays in place at the moment between
    // them.
    cell(10, std::make_unique<UIShapeDrawerRectangle>(), true, [&](UIShapeDrawer& s) {
        red(s);
        s.makeMovable(0);
        s.insertKeyframe(0, 0, 0.2f, 0.25f, 0.5f, 0.5f);
        s.insertKeyframe(2, 0, 0.2f, 0.25f, 0.5f, 0.5f);
        s.setTime(1, 0); // between keyframes: dimmed handles
    });
    cell(11, std::make_unique<UIShapeDrawerRectangle>(), true, [&](UIShapeDrawer& s) {
        s.constrain = true;
        s.hoveredPart = 2;
    });
    renderer.endDraw();

    // The last row: GDI+ previews (left) and GDI+ frames with handles (right).
    QImage sheet = renderer.pixels().convertToFormat(QImage::Format_ARGB32);
    {
        // gr paints straight into sheet, and the block ends gr before the picture is saved.
        UIGr gr(&sheet);
        const QPen pen(QColor(0xFF, 0xC0, 0x40), 2.0);
        // Columns 0 to 2 are previews and 3 to 5 frames with handles; i % 3 picks point, rectangle
        // or ellipse in both halves. The rectangle in column 4 is the one that is turned.
        for (int i = 0; i < 6; ++i) {
            std::unique_ptr<UIShapeDrawer> shape;
            if (i % 3 == 0)
                shape = std::make_unique<UIShapeDrawerPoint>();
            else if (i % 3 == 1)
                shape = std::make_unique<UIShapeDrawerRectangle>();
            else
                shape = std::make_unique<UIShapeDrawerEllipse>();
            const int left = i * cellW;
            const int top = 2 * cellH;
            shape->setCanvasGeometry(left, top, cellW, cellH, scale);
            shape->setBounds(0.2f, 0.25f, 0.5f, 0.5f);
            shape->setRotation(i == 4 ? 25.0f : 0.0f);
            if (i < 3) {
                shape->drawGdiplus(gr, UIRect { left, top, left + cellW, top + cellH }, pen);
            } else {
                shape->hoveredPart = 1;
                shape->drawHandles(gr, true);
            }
        }
    }
    // One fixed decimal keeps the names apart and regular: shapes-sheet-1.0 and shapes-sheet-1.5.
    zyntest::savePng(sheet, QString("shapes-sheet-%1").arg(scale, 0, 'f', 1));
    // RES outlives this function, so a scale left at 1.5 would reach whatever runs next.
    RES->setScale(1.0f);
}

TEST(ShapeDrawing, SheetsAtScales)
{
    drawSheet(1.0f);
    drawSheet(1.5f);
}

TEST(ShapeDrawing, GdiplusPreviewUsesTheFirstKeyframe)
{
    UIShapeDrawerRectangle shape;
    shape.setCanvasGeometry(0, 0, 200, 160, 1.0f);
    shape.makeMovable(0);
    shape.insertKeyframe(0, 0, 0.1f, 0.1f, 0.2f, 0.2f);
    shape.insertKeyframe(5, 0, 0.6f, 0.6f, 0.2f, 0.2f);
    // The time is put on the second keyframe, so the current box is (120, 96) to (160, 128) while
    // the first keyframe's is (20, 16) to (60, 48). The two pixels checked lie on the left edges
    // of these boxes, which tells them apart.
    shape.setTime(5, 0);
    UIGr gr(200, 160);
    shape.drawGdiplus(gr, UIRect { 0, 0, 200, 160 }, QPen(Qt::white, 1.0));
    const QImage image = gr.takeBitmap();
    EXPECT_GT(qAlpha(image.pixel(20, 30)), 100); // left edge of the first keyframe's box
    EXPECT_EQ(qAlpha(image.pixel(120, 120)), 0); // the current box is not drawn
}

TEST(ShapePointMask, OneRunUnderThePoint)
{
    // The pixel is the coordinate times the size, with the fraction dropped: 0.5 x 101 = 50.5
    // gives column 50 and 0.5 x 11 = 5.5 gives row 5. At 1.0 the result is one past the last
    // column or row, so there is no run, just as for a negative coordinate.
    struct Case {
        float x, y;
        int width, height;
        int runs, column, row;
    } cases[] = {
        { 0.5f, 0.5f, 101, 11, 1, 50, 5 },
        { 1.0f, 0.5f, 101, 11, 0, 0, 0 },
        { 1.0f, 0.5f, 7, 7, 0, 0, 0 },
        { 0.0f, 0.0f, 10, 10, 1, 0, 0 },
        { -0.5f, 0.5f, 10, 10, 0, 0, 0 },
        { 0.5f, 1.0f, 10, 10, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        UIShapeDrawerPoint point;
        point.setBounds(c.x, c.y, 0.3f, 0.3f);
        auto mask = point.createMask(c.width, c.height);
        // A point outside still yields a mask object, one with no runs, rather than null.
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(mask->count(), static_cast<std::size_t>(c.runs)) << c.x << " " << c.width;
        // Without runs nothing is visited, so the column and row of those cases are not compared.
        // Equal first and last columns mean a run one pixel wide, as both ends are inclusive.
        mask->forEach([&](const UIShapeDrawer::Mask::Data* d) {
            EXPECT_EQ(d->firstColumn, c.column);
            EXPECT_EQ(d->lastColumn, c.column);
            EXPECT_EQ(d->row, c.row);
            EXPECT_EQ(d->reserved, 0);
            return true;
        });
    }
}

} // namespace
