// Hit tests, drags, rotation and normalisation of box-shaped shapes, in canvas pixels.
#include "shapes/UIShapeDrawerEllipse.h"
#include "shapes/UIShapeDrawerPoint.h"
#include "shapes/UIShapeDrawerRectangle.h"

#include <gtest/gtest.h>

namespace
{

// A 1000 x 1000 canvas at (0, 0): a normalised 0.001 is one pixel.
class BoxShape : public ::testing::Test
{
protected:
    // The framework calls this before each test, and some tests call it again to restore the box
    // between drags. It resets the canvas and the bounds but not the rotation, the hovered part or
    // the constrain flag.
    void SetUp() override
    {
        shape.setCanvasGeometry(0, 0, 1000, 1000, 1.0f);
        shape.setBounds(0.1f, 0.2f, 0.1f, 0.05f); // pixels (100, 200) to (200, 250)
    }
    // Answers by part number: 0 to 3 are the corners clockwise from the top left, -1 is the body,
    // -3 the rotation knob and -999 nothing. The null pointer means that the caller does not ask
    // whether the hovered part changed.
    int hover(QPoint p, bool selected = true)
    {
        shape.hitTest(p, selected, nullptr);
        return shape.hoveredPart;
    }
    // Runs a whole drag. The part must be set before beginDrag, since a drag acts on the hovered
    // part. constrain is written on each call, so a constrained drag does not carry over into the
    // next one.
    void drag(int part, QPoint from, QPoint to, bool constrained = false)
    {
        shape.hoveredPart = part;
        shape.beginDrag(from);
        shape.constrain = constrained;
        shape.dragTo(to);
        shape.endDrag(to);
    }
    // The tolerance of 0.0001 is a tenth of a pixel on this canvas, enough for float rounding but
    // not for a box that is one pixel off.
    void expectBox(float x, float y, float w, float h)
    {
        EXPECT_NEAR(shape.x, x, 1e-4f);
        EXPECT_NEAR(shape.y, y, 1e-4f);
        EXPECT_NEAR(shape.w, w, 1e-4f);
        EXPECT_NEAR(shape.h, h, 1e-4f);
    }
    UIShapeDrawerRectangle shape;
};

TEST_F(BoxShape, HitTestParts)
{
    // The margin reaches 5 pixels on each axis: (204, 196) is 4 off the top-right corner both ways
    // and hits, (206, 200) is 6 off and misses. The knob is centred on (220, 225), 20 right of the
    // edge, with the same reach: 224 hits and 226 does not. Corners and knob answer for a selected
    // shape alone; unselected, the box is plain body.
    struct Case {
        QPoint point;
        bool selected;
        int part;
    } cases[] = {
        { { 200, 202 }, true, 1 }, // on the right edge near the top
        { { 204, 196 }, true, 1 }, // outside the box, within the margin
        { { 206, 200 }, true, -999 }, // past the margin
        { { 203, 225 }, true, -999 }, // beside the middle of the edge: nothing (knob test runs)
        { { 150, 225 }, true, -1 }, // body
        { { 100, 250 }, true, 3 },
        { { 200, 250 }, true, 2 },
        { { 100, 200 }, true, 0 },
        // Inside each corner's square but off its point (the margin is 5 pixels).
        { { 103, 203 }, true, 0 },
        { { 197, 204 }, true, 1 },
        { { 196, 246 }, true, 2 },
        { { 103, 247 }, true, 3 },
        { { 97, 254 }, true, 3 },
        { { 103, 244 }, true, -1 }, // just above corner 3's square: body
        { { 196, 244 }, true, -1 },
        { { 220, 225 }, true, -3 }, // the knob: 2 x handle size right of the edge, half height
        { { 224, 229 }, true, -3 },
        { { 216, 221 }, true, -3 },
        { { 226, 225 }, true, -999 },
        { { 220, 231 }, true, -999 },
        { { 214, 225 }, true, -999 },
        { { 220, 225 }, false, -999 }, // unselected: no knob
        { { 200, 202 }, false, -1 }, // unselected: the edge is body
        { { 204, 196 }, false, -999 },
    };
    // One shape serves the whole table, so each answer must replace the part left by the case
    // before it.
    for (const Case& c : cases)
        EXPECT_EQ(hover(c.point, c.selected), c.part)
            << c.point.x() << "," << c.point.y() << " " << c.selected;
}

TEST_F(BoxShape, HitTestReportsChangesAndRefusesHiddenAndEmptyCanvas)
{
    bool changed = false;
    EXPECT_TRUE(shape.hitTest({ 150, 225 }, true, &changed));
    EXPECT_TRUE(changed);
    // Cleared by hand, so that false afterwards means "no change reported" whether or not the call
    // writes to it. The second point is still in the body, hence no change.
    changed = false;
    EXPECT_TRUE(shape.hitTest({ 151, 225 }, true, &changed));
    EXPECT_FALSE(changed);
    // A hidden shape refuses before it looks at the point: (400, 400) is far off the box, yet the
    // hovered part keeps its old -1 instead of becoming -999.
    shape.hidden = true;
    EXPECT_FALSE(shape.hitTest({ 400, 400 }, true, &changed));
    EXPECT_EQ(shape.hoveredPart, -1);
    EXPECT_FALSE(changed);
    shape.hidden = false;
    // With a canvas 0 pixels wide and high, a pixel can't be expressed as a fraction of it, so the
    // hit test and the drag must give up and leave the box as it was.
    shape.setCanvasGeometry(0, 0, 0, 0, 1.0f);
    EXPECT_FALSE(shape.hitTest({ 0, 0 }, true, &changed));
    drag(-1, { 0, 0 }, { 10, 10 });
    expectBox(0.1f, 0.2f, 0.1f, 0.05f);
}

TEST_F(BoxShape, RotatedShapeSpace)
{
    shape.setBounds(0.1f, 0.1f, 0.2f, 0.2f); // centre (200, 200)
    shape.setRotation(90.0f);
    // The point is turned back by the shape's rotation around its centre and then divided by the
    // canvas size. 50 pixels above the centre (200, 200) becomes 50 pixels left of it, (150, 200),
    // which is (0.15, 0.2).
    const QPointF above = shape.toShapeSpace({ 200, 150 });
    EXPECT_NEAR(above.x(), 0.15, 1e-6); // the left side
    EXPECT_NEAR(above.y(), 0.2, 1e-6);
    // The top-left handle of a box turned by 90 degrees sits at the top right on the screen.
    EXPECT_EQ(hover({ 300, 100 }), 0);
}

TEST_F(BoxShape, CornerDrags)
{
    // The far corner moves by (50, 30), so the size grows by 0.05 and 0.03 while the position
    // stays.
    drag(2, { 200, 250 }, { 250, 280 });
    expectBox(0.1f, 0.2f, 0.15f, 0.08f);
    SetUp();
    // Corner 0 changes position and size together: the opposite corner stays at (200, 250), so
    // what x and y gain is taken from the width and height.
    drag(0, { 100, 200 }, { 150, 230 });
    expectBox(0.15f, 0.23f, 0.05f, 0.02f);
    // Past the opposite corner: a positive box on the far side; normalising changes nothing.
    SetUp();
    // The fixed corner is (100, 200) and the pointer ends at (50, 150), up and left of it. The box
    // spans the two, with x and y at the pointer and both sizes 50 pixels, so no negative size is
    // left for normalizeBounds to turn round.
    drag(2, { 200, 250 }, { 50, 150 });
    expectBox(0.05f, 0.15f, 0.05f, 0.05f);
    shape.normalizeBounds();
    expectBox(0.05f, 0.15f, 0.05f, 0.05f);
}

TEST_F(BoxShape, ConstrainedDrags)
{
    // The pointer moves 30 across and 10 down. Constrained, the body keeps the movement across and
    // drops the one down, so y stays at 0.2.
    drag(-1, { 150, 225 }, { 180, 235 }, true);
    expectBox(0.13f, 0.2f, 0.1f, 0.05f);
    // A corner keeps the width-to-height ratio (2 : 1).
    SetUp();
    // The pointer asks for 100 more across but 10 down, far from 2 : 1. The checks fix the ratio,
    // the resting corner and that the box grew, not the exact size.
    drag(2, { 200, 250 }, { 300, 260 }, true);
    EXPECT_NEAR(shape.w / shape.h, 2.0f, 0.05f);
    EXPECT_NEAR(shape.x, 0.1f, 1e-4f);
    EXPECT_NEAR(shape.y, 0.2f, 1e-4f);
    EXPECT_GT(shape.w, 0.1f);
}

TEST_F(BoxShape, RotatedCornerDragKeepsTheOppositeCorner)
{
    shape.setRotation(30.0f);
    // The top-left corner on the screen before and after a drag of corner 2.
    auto screenCorner0 = [&] {
        const QPointF c((shape.x + shape.w / 2) * 1000, (shape.y + shape.h / 2) * 1000);
        return rotatePoint(QPointF(shape.x * 1000, shape.y * 1000), c, shape.rotation);
    };
    shape.setBounds(0.1f, 0.1f, 0.2f, 0.1f);
    const QPointF before = screenCorner0();
    // Corner 2 as seen on the screen: (300, 200) turned by 30 degrees around the centre (200, 150)
    // is about (261.6, 243.3).
    const QPointF c2 = rotatePoint(QPointF(300, 200), QPointF(200, 150), 30.0f);
    // Mouse positions are whole pixels, so rounding the two ends shifts the drag slightly. The
    // checks below allow one pixel for it.
    drag(2, c2.toPoint(), (c2 + QPointF(40, 10)).toPoint());
    const QPointF after = screenCorner0();
    EXPECT_NEAR(after.x(), before.x(), 1.0);
    EXPECT_NEAR(after.y(), before.y(), 1.0);
    EXPECT_NEAR(shape.rotation, 30.0f, 1e-5f);
}

TEST_F(BoxShape, KnobDragTurnsTheShape)
{
    shape.setBounds(0.1f, 0.1f, 0.2f, 0.2f); // centre (200, 200)
    // The steps are written out because one drag passes through several positions. It starts level
    // with the centre on its right, at the knob: the edge at 300 plus 20.
    shape.hoveredPart = -3;
    shape.beginDrag({ 320, 200 });
    // y grows downwards, so straight below the centre is a clockwise quarter turn from the start.
    shape.dragTo({ 200, 320 }); // a quarter turn clockwise
    EXPECT_NEAR(shape.rotation, 90.0f, 0.01f);
    shape.dragTo({ 80, 200 });
    EXPECT_NEAR(shape.rotation, 180.0f, 0.01f);
    // Moving the pointer back within the same drag takes the turn back as well, from 180 to 90.
    shape.dragTo({ 200, 320 });
    EXPECT_NEAR(shape.rotation, 90.0f, 0.01f);
}

TEST(UIShapeRotation, Wrap)
{
    // useSet picks setRotation(set) or rotateBy(by). Angles wrap into 0 to 360 with both ends
    // allowed: 720 becomes 360 and 360 stays, while -360 becomes 0. Adding 20 to 350 gives 10, and
    // taking 20 from 10 gives 350.
    struct Case {
        float start, set, by, expected;
        bool useSet;
    } cases[] = {
        { 0, 720, 0, 360, true },
        { 0, -30, 0, 330, true },
        { 0, 0, 370, 10, false },
        { 0, 360, 0, 360, true },
        { 350, 0, 20, 10, false },
        { 10, 0, -20, 350, false },
        { 0, -360, 0, 0, true },
        { 0, 1e12f, 0, 0, true },
        { 0, -1e12f, 0, 0, true },
    };
    for (const Case& c : cases) {
        UIShapeDrawerRectangle shape;
        shape.setRotation(c.start);
        // Cleared after the starting angle is set, so the check at the end covers the turn alone:
        // a change of rotation does not mark the geometry as stale.
        shape.geometryStale = false;
        if (c.useSet)
            shape.setRotation(c.set);
        else
            shape.rotateBy(c.by);
        EXPECT_GE(shape.rotation, 0.0f);
        EXPECT_LE(shape.rotation, 360.0f);
        // Near 1e12 neighbouring floats are 65536 apart, so no meaningful angle is left. Those
        // cases check the range alone. Rows that use rotateBy have a set of 0 and are compared.
        if (std::abs(c.set) < 1e6f) {
            EXPECT_NEAR(shape.rotation, c.expected, 1e-4f) << c.set << " " << c.by;
        }
        EXPECT_FALSE(shape.geometryStale);
    }
}

TEST(UIShapeNormalize, NegativeSizesFlip)
{
    UIShapeDrawerRectangle shape;
    shape.setBounds(0.5f, 0.5f, -0.2f, -0.1f);
    // Cleared so that the flag seen afterwards comes from normalizeBounds and not from setBounds.
    shape.geometryStale = false;
    // A negative size means that x and y name the far edge: 0.5 with a width of -0.2 becomes 0.3
    // with 0.2, the same area. The second call finds positive sizes and must leave the flag alone.
    shape.normalizeBounds();
    EXPECT_FLOAT_EQ(shape.x, 0.3f);
    EXPECT_FLOAT_EQ(shape.w, 0.2f);
    EXPECT_FLOAT_EQ(shape.y, 0.4f);
    EXPECT_FLOAT_EQ(shape.h, 0.1f);
    EXPECT_TRUE(shape.geometryStale);
    shape.geometryStale = false;
    shape.normalizeBounds();
    EXPECT_FALSE(shape.geometryStale);
}

TEST(UIShapeTimedDrag, OnlyOnAKeyframeAndOnlyThatKeyframe)
{
    UIShapeDrawerRectangle shape;
    shape.setCanvasGeometry(0, 0, 1000, 1000, 1.0f);
    // The base time is 100 seconds, so the keyframes below get the offsets 0, 1000 and 2000 ms.
    shape.makeMovable(100);
    shape.insertKeyframe(100, 0, 0.1f, 0.1f, 0.1f, 0.1f);
    shape.insertKeyframe(101, 0, 0.2f, 0.1f, 0.1f, 0.1f);
    shape.insertKeyframe(102, 0, 0.3f, 0.1f, 0.1f, 0.1f);
    // Between keyframes 1 and 2: nothing moves.
    shape.setTime(101, 500);
    const float x = shape.x;
    shape.hoveredPart = -1;
    // At offset 1500 the box is interpolated to (250, 100) to (350, 200). The pointer is inside
    // it, so the drag is refused because no keyframe is current, not because the pointer missed.
    shape.beginDrag({ 260, 150 });
    EXPECT_FALSE(shape.dragging);
    shape.dragTo({ 300, 150 });
    EXPECT_EQ(shape.x, x);
    // On keyframe 2: its box changes, no other.
    shape.setTime(102, 0);
    ASSERT_EQ(shape.currentKeyframe, 2);
    shape.hoveredPart = 2;
    // The box of keyframe 2 is (300, 100) to (400, 200), so this takes corner 2 and moves it by
    // (50, 30). The keyframe is read without an endDrag, which shows that dragTo itself writes the
    // new box into it, leaving the offset alone.
    shape.beginDrag({ 400, 200 });
    shape.dragTo({ 450, 230 });
    EXPECT_NEAR(shape.keyframes[2].w, 0.15f, 1e-4f);
    EXPECT_NEAR(shape.keyframes[2].h, 0.13f, 1e-4f);
    EXPECT_EQ(shape.keyframes[2].offsetMs, 2000);
    EXPECT_EQ(shape.keyframes[1], (ShapeKeyframe { 1000, 0.2f, 0.1f, 0.1f, 0.1f }));
    EXPECT_EQ(shape.keyframes[0], (ShapeKeyframe { 0, 0.1f, 0.1f, 0.1f, 0.1f }));
}

TEST(UIShapePoint, HitsWithinHalfSizeWhateverTheSelectionAndRotation)
{
    UIShapeDrawerPoint point;
    // The canvas starts at (10, 10) and is 500 wide and high, so the origin has to be added: 10 +
    // 0.2 x 500 = 110 and 10 + 0.4 x 500 = 210.
    point.setCanvasGeometry(10, 10, 500, 500, 1.0f);
    point.setBounds(0.2f, 0.4f, 0.0f, 0.0f); // pixel (110, 210)
    point.setRotation(45.0f);
    // The hit area is an upright square reaching 5 pixels each way, not a circle: (114, 206) is
    // about 5.7 away and still hits. Turned by 45 degrees, the square would miss that point and
    // take in (116, 210), so these cases also show that rotation is ignored.
    struct Case {
        QPoint p;
        bool hit;
    } cases[] = { { { 110, 210 }, true }, { { 114, 206 }, true }, { { 106, 214 }, true },
        { { 116, 210 }, false }, { { 110, 204 }, false }, { { 104, 210 }, false } };
    for (bool selected : { true, false })
        for (const Case& c : cases)
            EXPECT_EQ(point.hitTest(c.p, selected, nullptr), c.hit) << c.p.x() << "," << c.p.y();
    point.hidden = true;
    EXPECT_FALSE(point.hitTest({ 110, 210 }, true, nullptr));
}

TEST(UIShapePoint, CreatedByAClickAndDraggedByItsHandle)
{
    UIShapeDrawerPoint point;
    point.setCanvasGeometry(0, 0, 1000, 1000, 1.0f);
    // A click alone gives a complete point with no size.
    point.beginCreate({ 300, 400 });
    EXPECT_EQ(point.hoveredPart, 1);
    EXPECT_FLOAT_EQ(point.x, 0.3f);
    EXPECT_FLOAT_EQ(point.w, 0.0f);
    // Left and up: the point follows.
    point.hoveredPart = 0;
    // The handle is part 0 and drags like a box corner: x and y end up at the lesser of start and
    // pointer on each axis. That is the pointer at (280, 370) here, but the start at (300, 400) in
    // the second drag, where the size takes up the difference.
    point.beginDrag({ 300, 400 });
    point.dragTo({ 280, 370 });
    EXPECT_NEAR(point.x, 0.28f, 1e-4f);
    EXPECT_NEAR(point.y, 0.37f, 1e-4f);
    // Right and down from a zero box: it stays and the box grows.
    UIShapeDrawerPoint other;
    other.setCanvasGeometry(0, 0, 1000, 1000, 1.0f);
    other.setBounds(0.3f, 0.4f, 0.0f, 0.0f);
    other.hoveredPart = 0;
    other.beginDrag({ 300, 400 });
    other.dragTo({ 320, 430 });
    EXPECT_NEAR(other.x, 0.3f, 1e-4f);
    EXPECT_NEAR(other.y, 0.4f, 1e-4f);
    EXPECT_NEAR(other.w, 0.02f, 1e-4f);
    EXPECT_NEAR(other.h, 0.03f, 1e-4f);
}

TEST(UIShapeEllipse, BodyOnlyInsideTheCurveHandlesStillInCorners)
{
    // Binary fractions on a 1024-pixel canvas, so "on the curve" is exact: (128, 128) to (384, 256).
    UIShapeDrawerEllipse ellipse;
    ellipse.setCanvasGeometry(0, 0, 1024, 1024, 1.0f);
    ellipse.setBounds(0.125f, 0.125f, 0.25f, 0.125f);
    // With centre (256, 192) and radii 128 and 64, the body needs a sum of squares below 1. (383,
    // 192) gives about 0.98 and hits, (384, 192) gives exactly 1 and does not. Misses inside the
    // box return false while the hovered part still reads -1, so the return value decides there.
    // Handles and knob of a selected ellipse lie outside the curve and are found all the same.
    struct Case {
        QPoint p;
        bool selected;
        bool hit;
        int part;
    } cases[] = {
        { { 256, 192 }, false, true, -1 },
        { { 134, 134 }, false, false, -1 }, // corner, outside the curve
        { { 384, 192 }, false, false, -1 },
        { { 256, 128 }, false, false, -1 }, // exactly on the curve
        { { 383, 192 }, false, true, -1 },
        { { 129, 129 }, true, true, 0 }, // the handle there
        { { 404, 192 }, true, true, -3 },
        { { 500, 500 }, true, false, -999 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ellipse.hitTest(c.p, c.selected, nullptr), c.hit) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(ellipse.hoveredPart, c.part) << c.p.x() << "," << c.p.y();
    }
}

TEST(UIShapeEllipse, PixelBounds)
{
    UIShapeDrawerEllipse ellipse;
    ellipse.setBounds(0.3f, 0.4f, 0.4f, 0.2f);
    ShapePixelRect r = ellipse.pixelBounds(1000, 1000, 0);
    EXPECT_NEAR(r.x, 300, 1e-3);
    EXPECT_NEAR(r.y, 400, 1e-3);
    EXPECT_NEAR(r.w, 400, 1e-3);
    EXPECT_NEAR(r.h, 200, 1e-3);
    // The ellipse applies its own rotation although 0 is passed. Around the centre (500, 500) the
    // 400 x 200 box becomes 200 x 400.
    ellipse.setRotation(90.0f);
    r = ellipse.pixelBounds(1000, 1000, 0);
    EXPECT_NEAR(r.w, 200, 1e-3);
    EXPECT_NEAR(r.h, 400, 1e-3);
    EXPECT_NEAR(r.x + r.w / 2, 500, 1e-3);
    EXPECT_NEAR(r.y + r.h / 2, 500, 1e-3);
    // The box form of the rectangle turned by 90 degrees has the same bounds here.
    UIShapeDrawerRectangle box;
    box.setBounds(0.3f, 0.4f, 0.4f, 0.2f);
    // This box has no rotation of its own; the 90 degrees come in as the argument. At quarter
    // turns an ellipse and its box reach equally far, but at angles in between an ellipse reaches
    // less far, so the two results agree just for such angles.
    const ShapePixelRect b = box.pixelBounds(1000, 1000, 90.0f);
    EXPECT_NEAR(b.w, 200, 1e-3);
    EXPECT_NEAR(b.h, 400, 1e-3);
}

} // namespace

namespace {

TEST(UIShapeMagnifierView, HitWinsOverTheBodyAndItsDragMovesTheOffsets)
{
    UIShapeDrawerRectangle shape;
    shape.setCanvasGeometry(0, 0, 1000, 1000, 1.0f);
    shape.setBounds(0.1f, 0.1f, 0.2f, 0.1f); // (100, 100) to (300, 200)
    shape.fillType = UIShapeDrawer::kFillMagnifier;
    // The view is given in canvas pixels, (150, 120) to (200, 170), and lies inside the box, so
    // (160, 130) belongs to both. (250, 180) is in the box alone and falls through to the body.
    shape.magnifiedGeometry.addRect(QRectF(150, 120, 50, 50));
    EXPECT_TRUE(shape.hitTest({ 160, 130 }, false, nullptr));
    EXPECT_EQ(shape.hoveredPart, UIShapeDrawer::kPartMagnifier);
    EXPECT_TRUE(shape.hitTest({ 160, 130 }, true, nullptr));
    EXPECT_EQ(shape.hoveredPart, UIShapeDrawer::kPartMagnifier);
    shape.hitTest({ 250, 180 }, true, nullptr);
    EXPECT_EQ(shape.hoveredPart, UIShapeDrawer::kPartBody);

    shape.hoveredPart = UIShapeDrawer::kPartMagnifier;
    shape.magnifierOffsetX = 0.5f;
    shape.beginDrag({ 160, 130 });
    // The offsets are fractions of the shape's size, not of the canvas: 20 of 200 pixels across
    // adds 0.1 to the 0.5 already there, and 10 of 100 down gives 0.1. The shape itself stays.
    shape.dragTo({ 180, 140 });
    EXPECT_FLOAT_EQ(shape.magnifierOffsetX, 0.5f + 20.0f / 200.0f);
    EXPECT_FLOAT_EQ(shape.magnifierOffsetY, 10.0f / 100.0f);
    EXPECT_FLOAT_EQ(shape.x, 0.1f);
    // Another fill: no magnified view to hit.
    shape.fillType = UIShapeDrawer::kFillColor;
    shape.hitTest({ 160, 130 }, false, nullptr);
    EXPECT_EQ(shape.hoveredPart, UIShapeDrawer::kPartBody);
}

} // namespace
