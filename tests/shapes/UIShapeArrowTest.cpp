// The block arrow: its seven corners, the head handle's drag and clamps, hit tests that follow
// the outline rather than the box, drawing, and its golden records.
#include "ShapeTestSupport.h"

#include "shapes/UIShapeDrawerArrow.h"
#include "ui/draw/UIGr.h"
#include "ui/render/UID2D.h"

#include <gtest/gtest.h>

#include <QPen>

#include <algorithm>
#include <cstdlib>

namespace
{

using shapetest::fixture;

// A 200 x 100 canvas with an arrow over pixels (20, 20) to (140, 60): the head handle sits at
// (120, 46.67), the shaft from y 33.33 to 46.67, the tip at (140, 40).
struct ArrowFixture {
    UIShapeDrawerArrow arrow;
    ArrowFixture()
    {
        arrow.setCanvasGeometry(0, 0, 200, 100, 1.0f);
        arrow.setBounds(0.1f, 0.2f, 0.6f, 0.4f);
    }
};

// The arrow alone on a black 200 x 100 target.
QImage drawn(UIShapeDrawer& shape, bool editing)
{
    UID2D renderer;
    renderer.create(200, 100);
    renderer.beginDraw();
    renderer.clear({ 0, 0, 0, 1 });
    shape.drawD2D(renderer, editing, false);
    renderer.endDraw();
    return renderer.pixels();
}

int grey(const QImage& image, int px, int py)
{
    return qGray(image.pixel(px, py));
}

TEST(ShapeArrow, SevenCornersInOrderAndNothingClamped)
{
    struct Case {
        const char* name;
        float left, top, width, height, head, body;
        QPointF corners[7];
    } cases[] = {
        { "defaults", 0, 0, 100, 60, 0.5f, 1.0f / 3.0f,
            { { 0, 20 }, { 70, 20 }, { 70, 0 }, { 100, 30 }, { 70, 60 }, { 70, 40 }, { 0, 40 } } },
        { "placed", 10, 5, 100, 60, 0.5f, 0.5f,
            { { 10, 20 }, { 80, 20 }, { 80, 5 }, { 110, 35 }, { 80, 65 }, { 80, 50 }, { 10, 50 } } },
        { "head length 5 starts left of the box", 0, 0, 100, 60, 5.0f, 1.0f / 3.0f,
            { { 0, 20 }, { -200, 20 }, { -200, 0 }, { 100, 30 }, { -200, 60 }, { -200, 40 }, { 0, 40 } } },
        { "narrow box", 0, 0, 20, 60, 0.5f, 1.0f / 3.0f,
            { { 0, 20 }, { -10, 20 }, { -10, 0 }, { 20, 30 }, { -10, 60 }, { -10, 40 }, { 0, 40 } } },
        { "zero body", 0, 0, 100, 60, 0.5f, 0.0f,
            { { 0, 30 }, { 70, 30 }, { 70, 0 }, { 100, 30 }, { 70, 60 }, { 70, 30 }, { 0, 30 } } },
    };
    for (const Case& c : cases) {
        const auto got = UIShapeDrawerArrow::outline(c.left, c.top, c.width, c.height, c.head, c.body);
        for (int i = 0; i < 7; ++i) {
            EXPECT_NEAR(got[i].x(), c.corners[i].x(), 1e-4) << c.name << " corner " << i;
            EXPECT_NEAR(got[i].y(), c.corners[i].y(), 1e-4) << c.name << " corner " << i;
        }
    }
    UIShapeDrawerArrow fresh;
    EXPECT_EQ(fresh.type, UIShapeDrawer::kTypeArrow);
    EXPECT_EQ(fresh.headLength, 0.5f);
    EXPECT_EQ(fresh.bodyWidth, 0.33333334f);
}

TEST(ShapeArrow, HitsFollowTheOutlineNotTheBox)
{
    struct Case {
        const char* name;
        QPoint point;
        bool selected;
        float rotation;
        std::int32_t part;
    } cases[] = {
        { "shaft", { 30, 40 }, false, 0, UIShapeDrawer::kPartBody },
        { "above the shaft near the left edge", { 25, 25 }, false, 0, UIShapeDrawer::kPartNone },
        { "same, selected", { 27, 28 }, true, 0, UIShapeDrawer::kPartNone },
        { "inside the head", { 125, 30 }, false, 0, UIShapeDrawer::kPartBody },
        { "box corner beside the tip", { 138, 22 }, false, 0, UIShapeDrawer::kPartNone },
        { "corner handle outside the outline", { 21, 21 }, true, 0, 0 },
        { "bottom-right handle", { 139, 59 }, true, 0, 2 },
        { "knob", { 160, 40 }, true, 0, UIShapeDrawer::kPartKnob },
        { "head handle, selected", { 121, 46 }, true, 0, UIShapeDrawer::kPartArrowHead },
        { "head handle spot, not selected, is the shaft", { 118, 45 }, false, 0, UIShapeDrawer::kPartBody },
        // Turned half a turn about (80, 40): the shaft lies right, the head left.
        { "turned: the shaft", { 130, 40 }, false, 180, UIShapeDrawer::kPartBody },
        { "turned: beside the shaft", { 135, 55 }, false, 180, UIShapeDrawer::kPartNone },
        { "turned: the head handle", { 40, 33 }, true, 180, UIShapeDrawer::kPartArrowHead },
    };
    for (const Case& c : cases) {
        ArrowFixture f;
        f.arrow.setRotation(c.rotation);
        bool changed = false;
        const bool hit = f.arrow.hitTest(c.point, c.selected, &changed);
        EXPECT_EQ(f.arrow.hoveredPart, c.part) << c.name;
        EXPECT_EQ(hit, c.part != UIShapeDrawer::kPartNone) << c.name;
        EXPECT_EQ(changed, c.part != UIShapeDrawer::kPartNone) << c.name;
    }
}

TEST(ShapeArrow, HeadDragSetsBothRatiosWithinTheirLimits)
{
    struct Case {
        const char* name;
        QPoint to;
        float rotation;
        float head, body;
    } cases[] = {
        { "right edge: no head", { 140, 47 }, 0, 0.0f, 0.35f },
        { "far left stops at 2", { -500, 47 }, 0, 2.0f, 0.35f },
        { "above the middle: no shaft", { 100, 30 }, 0, 1.0f, 0.0f },
        { "below the bottom: full shaft", { 100, 90 }, 0, 1.0f, 1.0f },
        { "on the bottom edge", { 110, 60 }, 0, 0.75f, 1.0f },
        // Half a turn: the screen point (60, 50) is (100, 30) in the shape's own frame.
        { "turned", { 60, 50 }, 180, 1.0f, 0.0f },
    };
    for (const Case& c : cases) {
        ArrowFixture f;
        f.arrow.setRotation(c.rotation);
        const QPointF handle = f.arrow.headHandlePosition();
        const QPointF screen
            = rotatePoint(QPointF(handle.x() * 200, handle.y() * 100), { 80, 40 }, c.rotation);
        const QPoint grab = screen.toPoint();
        ASSERT_TRUE(f.arrow.hitTest(grab, true, nullptr)) << c.name;
        ASSERT_EQ(f.arrow.hoveredPart, UIShapeDrawer::kPartArrowHead) << c.name;
        f.arrow.beginDrag(grab);
        f.arrow.geometryStale = false;
        f.arrow.dragTo(c.to);
        EXPECT_NEAR(f.arrow.headLength, c.head, 1e-3) << c.name;
        EXPECT_NEAR(f.arrow.bodyWidth, c.body, 1e-3) << c.name;
        // The box stays; the outline is rebuilt.
        EXPECT_NEAR(f.arrow.x, 0.1f, 1e-5) << c.name;
        EXPECT_NEAR(f.arrow.w, 0.6f, 1e-5) << c.name;
        EXPECT_NEAR(f.arrow.h, 0.4f, 1e-5) << c.name;
        EXPECT_TRUE(f.arrow.geometryStale) << c.name;
    }
}

TEST(ShapeArrow, TimedArrowBetweenKeyframesNeitherDragsNorDrawsWhenHidden)
{
    ArrowFixture f;
    f.arrow.makeMovable(100);
    f.arrow.insertKeyframe(100, 0, 0.1f, 0.2f, 0.6f, 0.4f);
    f.arrow.insertKeyframe(102, 0, 0.1f, 0.2f, 0.6f, 0.4f);
    f.arrow.setTime(101, 0);
    f.arrow.hoveredPart = UIShapeDrawer::kPartArrowHead;
    f.arrow.beginDrag({ 120, 47 });
    f.arrow.dragTo({ 140, 30 });
    EXPECT_EQ(f.arrow.headLength, 0.5f);
    EXPECT_EQ(f.arrow.bodyWidth, 0.33333334f);

    f.arrow.setTime(103, 0);
    ASSERT_TRUE(f.arrow.hidden);
    EXPECT_FALSE(f.arrow.hitTest({ 30, 40 }, true, nullptr));
    const QImage image = drawn(f.arrow, true);
    for (int yy = 0; yy < 100; yy += 3)
        for (int xx = 0; xx < 200; xx += 3)
            ASSERT_EQ(image.pixel(xx, yy) & 0xFFFFFF, 0u) << xx << "," << yy;
}

TEST(ShapeArrow, DrawsItsOutlineFillAndPreview)
{
    // Neither stroke nor fill: a white line with a grey rim along the outline, nothing inside.
    ArrowFixture plain;
    QImage image = drawn(plain.arrow, false);
    EXPECT_GT(grey(image, 60, 33), 150); // the shaft's top edge at y 33.33
    EXPECT_LT(grey(image, 60, 40), 30); // inside the shaft
    EXPECT_LT(grey(image, 60, 25), 30); // the box above the shaft

    // A colour fill covers the arrow, not its box.
    ArrowFixture filled;
    filled.arrow.fillType = UIShapeDrawer::kFillColor;
    filled.arrow.fillColor.setFromHex(L"FF00FF00");
    image = drawn(filled.arrow, false);
    EXPECT_EQ(image.pixel(60, 40), 0xFF00FF00u);
    EXPECT_EQ(image.pixel(125, 30), 0xFF00FF00u);
    EXPECT_EQ(image.pixel(60, 25) & 0xFFFFFF, 0u);
    EXPECT_EQ(image.pixel(138, 22) & 0xFFFFFF, 0u);
    EXPECT_NEAR(filled.arrow.headHandle.x(), 0.6, 1e-5);
    EXPECT_NEAR(filled.arrow.headHandle.y(), 0.4667, 1e-3);

    // The preview strokes the whole-pixel outline with the pen and fills nothing.
    UIGr gr(200, 100);
    filled.arrow.drawGdiplus(gr, UIRect { 0, 0, 200, 100 }, QPen(Qt::white, 1.0));
    image = gr.takeBitmap();
    EXPECT_EQ(filled.arrow.outlinePoints[3], QPoint(140, 40));
    EXPECT_EQ(filled.arrow.outlinePoints[0], QPoint(20, 33));
    EXPECT_GT(std::max(qAlpha(image.pixel(60, 32)), qAlpha(image.pixel(60, 33))), 100);
    EXPECT_EQ(qAlpha(image.pixel(60, 40)), 0);
}

// A head length from a file far beyond the picture: the preview's whole-pixel outline is held
// inside the integers (as the polygon's is) and the row's picture is drawn.
TEST(ShapeArrow, PreviewOfAHugeHeadStaysInsideTheIntegers)
{
    for (const wchar_t* length : { L"1e9", L"-1e9", L"3e38" }) {
        auto shape = shapetest::readRecord(std::wstring(L"TYPE=ARROW : BOUND=(0.1,0.2,0.6,0.4) : ROTATE=0 : FILL=(NONE)"
                                                        L" : STROKE=(NONE,0,#FFFFFFFF) : ARROW_HEAD_LEN=")
            + length + L" : ARROW_BODY_WIDTH=0.3");
        ASSERT_NE(shape, nullptr);
        auto& arrow = static_cast<UIShapeDrawerArrow&>(*shape);
        UIGr gr(200, 100);
        arrow.drawGdiplus(gr, UIRect { 0, 0, 200, 100 }, QPen(Qt::white, 1.0));
        for (const QPoint& p : arrow.outlinePoints) {
            EXPECT_GE(p.x(), -2000000000);
            EXPECT_LE(p.x(), 2000000000);
        }
        // The tip stays where the box says.
        EXPECT_EQ(arrow.outlinePoints[3], QPoint(140, 40));
    }
    // The rectangle's preview and a point's handles from bounds far outside the picture.
    for (const wchar_t* record : { L"TYPE=RECT : BOUND=(-1e9,0.1,3e9,0.5)", L"TYPE=POINT : BOUND=(1e9,-1e9,0,0)" }) {
        auto shape = shapetest::readRecord(record);
        ASSERT_NE(shape, nullptr);
        shape->setCanvasGeometry(0, 0, 200, 100, 1.0f);
        UIGr gr(200, 100);
        shape->drawGdiplus(gr, UIRect { 0, 0, 200, 100 }, QPen(Qt::white, 1.0));
        shape->drawHandles(gr, true);
        const QImage image = gr.takeBitmap();
        EXPECT_EQ(qAlpha(image.pixel(100, 50)), 0);
    }
}

TEST(ShapeArrow, GoldenRecordsReadAndWriteBackByteForByte)
{
    for (const char* name : { "arrow-timed.txt", "arrow-long-head.txt" }) {
        const std::wstring text = fixture(name);
        ASSERT_FALSE(text.empty()) << name;
        auto shape = shapetest::readRecord(text);
        ASSERT_NE(shape, nullptr) << name;
        EXPECT_EQ(shape->type, UIShapeDrawer::kTypeArrow) << name;
        EXPECT_EQ(shape->toRecordString(), text) << name;
    }
    auto timed
        = std::dynamic_pointer_cast<UIShapeDrawerArrow>(shapetest::readRecord(fixture("arrow-timed.txt")));
    ASSERT_NE(timed, nullptr);
    EXPECT_EQ(timed->headLength, 0.75f);
    EXPECT_EQ(timed->bodyWidth, 0.25f);
    EXPECT_EQ(timed->rotation, 45.0f);
    EXPECT_EQ(timed->fillType, UIShapeDrawer::kFillMosaic);
    ASSERT_EQ(timed->keyframeCount(), 2);
    EXPECT_EQ(timed->keyframes[1], (ShapeKeyframe { 2000, 0.5f, 0.2f, 0.4f, 0.15f }));
    EXPECT_EQ(timed->fadeIn, 0.5f);
    EXPECT_EQ(timed->properties.ints.at("lane"), 2);

    // A head five times the height is kept as read; the head then starts left of the box.
    auto longHead = std::dynamic_pointer_cast<UIShapeDrawerArrow>(
        shapetest::readRecord(fixture("arrow-long-head.txt")));
    ASSERT_NE(longHead, nullptr);
    EXPECT_EQ(longHead->headLength, 5.0f);
    longHead->setCanvasGeometry(0, 0, 100, 100, 1.0f); // a box 30 wide, 10 high: a head 50 long
    EXPECT_LT(longHead->headHandlePosition().x(), longHead->x);

    // Keys missing from a record leave the constructor's ratios.
    auto bare = std::dynamic_pointer_cast<UIShapeDrawerArrow>(
        UIShapeDrawer::create(L"TYPE=ARROW : BOUND=(0.1,0.1,0.2,0.2) : ARROW_HEAD_LEN=abc", {}));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->headLength, 0.0f);
    EXPECT_EQ(bare->bodyWidth, 0.33333334f);
}

} // namespace
