// The polygon: vertex insertion and removal with the edge search's limits, keyframes of whole
// vertex lists, rotation of the vertices, hit tests, masks, golden records, and a sheet of the
// arrow and the polygon over a detailed picture to look at.
#include "ShapeTestSupport.h"
#include "support/RenderToPng.h"

#include "shapes/UIShapeDrawerArrow.h"
#include "shapes/UIShapeDrawerPolygon.h"
#include "ui/draw/UIGr.h"
#include "ui/render/UID2D.h"
#include "ui/theme/UIResourceManager.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPen>

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace
{

using Vertices = std::vector<ShapeVertex>;

using shapetest::fixture;

// A 200 x 100 canvas with the square (40, 20) to (120, 80): edges within 20 pixels take clicks.
struct SquareFixture {
    UIShapeDrawerPolygon polygon;
    SquareFixture()
    {
        polygon.setCanvasGeometry(0, 0, 200, 100, 1.0f);
        polygon.setBounds(0.2f, 0.2f, 0.4f, 0.6f);
    }
};

const Vertices kSquare = { { 0.2f, 0.2f }, { 0.6f, 0.2f }, { 0.6f, 0.8f }, { 0.2f, 0.8f } };

void expectVertices(const Vertices& got, const Vertices& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-5) << what << " vertex " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-5) << what << " vertex " << i;
    }
}

TEST(ShapePolygon, SetBoundsMakesFourCornersAndDrawingOneSpansTheDrag)
{
    SquareFixture f;
    expectVertices(f.polygon.vertices, kSquare, "set bounds");

    UIShapeDrawerPolygon drawn;
    drawn.setCanvasGeometry(0, 0, 200, 100, 1.0f);
    drawn.beginCreate({ 40, 20 });
    EXPECT_EQ(drawn.hoveredPart, UIShapeDrawer::kPartPolygonBox);
    drawn.beginDrag({ 40, 20 });
    drawn.dragTo({ 120, 80 });
    expectVertices(drawn.vertices, kSquare, "drawn");
    EXPECT_NEAR(drawn.w, 0.4f, 1e-6);
    EXPECT_NEAR(drawn.h, 0.6f, 1e-6);
    // A horizontal drag: four vertices on one line.
    drawn.dragTo({ 120, 20 });
    expectVertices(
        drawn.vertices, { { 0.2f, 0.2f }, { 0.6f, 0.2f }, { 0.6f, 0.2f }, { 0.2f, 0.2f } }, "flat");
    EXPECT_EQ(drawn.h, 0.0f);
}

TEST(ShapePolygon, EdgeSearchMeasuresOnlyAlongTheEdge)
{
    SquareFixture f;
    const ShapeVertex a { 0.2f, 0.2f };
    const ShapeVertex b { 0.6f, 0.2f };
    struct Case {
        const char* name;
        QPointF point;
        ShapeVertex from, to;
        float distance;
    } cases[] = {
        { "above the middle", { 0.4, 0.1 }, a, b, 10.0f },
        { "below the end", { 0.6, 0.3 }, a, b, 10.0f },
        { "beyond the end", { 0.61, 0.1 }, a, b, UIShapeDrawerPolygon::kNoEdgeDistance },
        { "before the start", { 0.19, 0.25 }, a, b, UIShapeDrawerPolygon::kNoEdgeDistance },
        // (0, 0) to (100, 100) in pixels: the point (100, 0) is 70.71 pixels off.
        { "diagonal", { 0.5, 0.0 }, { 0.0f, 0.0f }, { 0.5f, 1.0f }, 70.7107f },
        { "zero length", { 0.2, 0.2 }, a, a, UIShapeDrawerPolygon::kNoEdgeDistance },
    };
    for (const Case& c : cases) {
        const float d = f.polygon.distanceToEdge(c.point, c.from, c.to);
        if (c.distance == UIShapeDrawerPolygon::kNoEdgeDistance)
            EXPECT_EQ(d, c.distance) << c.name;
        else
            EXPECT_NEAR(d, c.distance, 1e-3) << c.name;
    }
}

TEST(ShapePolygon, ClicksNearAnEdgeInsertBetweenItsEnds)
{
    struct Case {
        const char* name;
        QPoint click;
        bool inserted;
        Vertices after;
    } cases[] = {
        { "near the top edge", { 80, 10 }, true,
            { { 0.2f, 0.2f }, { 0.4f, 0.1f }, { 0.6f, 0.2f }, { 0.6f, 0.8f }, { 0.2f, 0.8f } } },
        { "near the right edge, outside", { 125, 50 }, true,
            { { 0.2f, 0.2f }, { 0.6f, 0.2f }, { 0.625f, 0.5f }, { 0.6f, 0.8f }, { 0.2f, 0.8f } } },
        { "near the closing edge: appended", { 30, 50 }, true,
            { { 0.2f, 0.2f }, { 0.6f, 0.2f }, { 0.6f, 0.8f }, { 0.2f, 0.8f }, { 0.15f, 0.5f } } },
        { "19 pixels off", { 80, 1 }, true,
            { { 0.2f, 0.2f }, { 0.4f, 0.01f }, { 0.6f, 0.2f }, { 0.6f, 0.8f }, { 0.2f, 0.8f } } },
        { "20 pixels off is too far", { 80, 0 }, false, kSquare },
        { "beyond both ends of the corner's edges", { 130, 10 }, false, kSquare },
        { "in the middle", { 80, 50 }, false, kSquare },
    };
    for (const Case& c : cases) {
        SquareFixture f;
        EXPECT_EQ(f.polygon.insertVertexAt(c.click), c.inserted) << c.name;
        expectVertices(f.polygon.vertices, c.after, c.name);
        // The bounds follow the vertices.
        float minY = 1.0f;
        for (const ShapeVertex& v : f.polygon.vertices)
            minY = std::min(minY, v.y);
        EXPECT_EQ(f.polygon.y, minY) << c.name;
    }
}

TEST(ShapePolygon, RightClickOnAVertexRemovesItButKeepsThree)
{
    SquareFixture f;
    f.polygon.removeVertexAt({ 80, 50 }); // the body, no vertex
    EXPECT_EQ(f.polygon.vertices.size(), 4u);
    f.polygon.removeVertexAt({ 121, 79 }); // vertex 2
    expectVertices(f.polygon.vertices, { { 0.2f, 0.2f }, { 0.6f, 0.2f }, { 0.2f, 0.8f } }, "triangle");
    EXPECT_NEAR(f.polygon.h, 0.6f, 1e-6);
    f.polygon.removeVertexAt({ 40, 20 });
    EXPECT_EQ(f.polygon.vertices.size(), 3u);
}

// Three keyframes of one square moving right; the polygon stands on the middle one.
struct TimedFixture : SquareFixture {
    TimedFixture()
    {
        polygon.makeMovable(1000);
        for (int i = 0; i < 3; ++i) {
            Vertices moved = kSquare;
            for (ShapeVertex& v : moved)
                v.x += 0.1f * i;
            polygon.vertices = moved;
            polygon.appendKeyframe(1000 * i);
        }
        polygon.setTime(1001, 0);
    }
};

TEST(ShapePolygon, TimedInsertionPutsMidpointsIntoTheOtherKeyframes)
{
    TimedFixture f;
    ASSERT_EQ(f.polygon.currentKeyframe, 1);
    // Near the top edge of the current square (60, 20) to (140, 20).
    ASSERT_TRUE(f.polygon.insertVertexAt({ 70, 12 }));
    const ShapeVertex p { 0.35f, 0.12f };
    expectVertices(f.polygon.polygonKeyframes[1].vertices,
        { { 0.3f, 0.2f }, p, { 0.7f, 0.2f }, { 0.7f, 0.8f }, { 0.3f, 0.8f } }, "current");
    expectVertices(f.polygon.polygonKeyframes[0].vertices,
        { { 0.2f, 0.2f }, { 0.4f, 0.2f }, { 0.6f, 0.2f }, { 0.6f, 0.8f }, { 0.2f, 0.8f } }, "first");
    expectVertices(f.polygon.polygonKeyframes[2].vertices,
        { { 0.4f, 0.2f }, { 0.6f, 0.2f }, { 0.8f, 0.2f }, { 0.8f, 0.8f }, { 0.4f, 0.8f } }, "last");
    expectVertices(f.polygon.vertices, f.polygon.polygonKeyframes[1].vertices, "shown");

    // The closing edge appends everywhere; the others get the midpoint of their last and first.
    ASSERT_TRUE(f.polygon.insertVertexAt({ 52, 50 }));
    EXPECT_NEAR(f.polygon.polygonKeyframes[0].vertices.back().x, 0.2f, 1e-6);
    EXPECT_NEAR(f.polygon.polygonKeyframes[0].vertices.back().y, 0.5f, 1e-6);
    EXPECT_NEAR(f.polygon.polygonKeyframes[1].vertices.back().x, 0.26f, 1e-6);

    // A vertex removed on a keyframe goes from every keyframe.
    f.polygon.removeVertexAt({ 70, 12 });
    for (const PolygonKeyframe& k : f.polygon.polygonKeyframes)
        EXPECT_EQ(k.vertices.size(), 5u);
    EXPECT_NEAR(f.polygon.polygonKeyframes[0].vertices[1].x, 0.6f, 1e-6);

    // Between keyframes nothing is inserted or removed.
    f.polygon.setTime(1001, 500);
    ASSERT_EQ(f.polygon.currentKeyframe, -1);
    EXPECT_FALSE(f.polygon.insertVertexAt({ 80, 12 }));
    f.polygon.hitTest({ 80, 20 }, true, nullptr);
    f.polygon.removeVertexAt({ 80, 20 });
    for (const PolygonKeyframe& k : f.polygon.polygonKeyframes)
        EXPECT_EQ(k.vertices.size(), 5u);
}

TEST(ShapePolygon, KeyframesInterpolateHideAndDragOnlyTheirOwnList)
{
    TimedFixture f;
    f.polygon.setTime(1001, 500);
    EXPECT_NEAR(f.polygon.vertices[0].x, 0.35f, 1e-6);
    EXPECT_NEAR(f.polygon.x, 0.35f, 1e-6); // bounds refitted
    EXPECT_FALSE(f.polygon.hidden);
    f.polygon.setTime(1003, 1);
    EXPECT_TRUE(f.polygon.hidden);
    EXPECT_FALSE(f.polygon.hitTest({ 80, 50 }, true, nullptr));
    f.polygon.setTime(999, 0);
    EXPECT_TRUE(f.polygon.hidden);
    f.polygon.setFirstKeyframeTime(-2000); // a keyframe before the base time is never shown
    f.polygon.setTime(999, 0);
    EXPECT_TRUE(f.polygon.hidden);
    f.polygon.setFirstKeyframeTime(0);

    // A body drag on keyframe 2 moves that keyframe only.
    f.polygon.setTime(1002, 0);
    ASSERT_EQ(f.polygon.currentKeyframe, 2);
    ASSERT_TRUE(f.polygon.hitTest({ 120, 50 }, true, nullptr));
    ASSERT_EQ(f.polygon.hoveredPart, UIShapeDrawer::kPartBody);
    f.polygon.beginDrag({ 120, 50 });
    f.polygon.dragTo({ 140, 60 });
    EXPECT_NEAR(f.polygon.polygonKeyframes[2].vertices[0].x, 0.5f, 1e-6);
    EXPECT_NEAR(f.polygon.polygonKeyframes[2].vertices[0].y, 0.3f, 1e-6);
    EXPECT_NEAR(f.polygon.polygonKeyframes[1].vertices[0].x, 0.3f, 1e-6);
    EXPECT_NEAR(f.polygon.y, 0.3f, 1e-6);

    // Keyframe operations on the vertex lists; merging moves by the base times.
    EXPECT_EQ(f.polygon.keyframeCount(), 3);
    EXPECT_EQ(f.polygon.lastKeyframeTime(), 2000);
    EXPECT_EQ(f.polygon.keyframeIndexAt(1500), 2);
    EXPECT_FALSE(f.polygon.coversTime(2001));
    auto other = std::make_shared<UIShapeDrawerPolygon>();
    other->makeMovable(1010);
    other->vertices = kSquare;
    other->appendKeyframe(500);
    f.polygon.appendKeyframesOf(other);
    EXPECT_EQ(f.polygon.keyframeTime(3), 10500);
    f.polygon.addKeyframe(1001, 0); // equal offset goes before the existing one
    EXPECT_EQ(f.polygon.keyframeTime(1), 1000);
    EXPECT_EQ(f.polygon.polygonKeyframes[1].vertices, kSquare);
    f.polygon.makeStatic();
    EXPECT_FALSE(f.polygon.timed);
    EXPECT_EQ(f.polygon.keyframeCount(), 0);
    EXPECT_EQ(f.polygon.vertices, kSquare);
}

TEST(ShapePolygon, RotationTurnsTheVerticesAndKeepsTheAngle)
{
    SquareFixture f;
    // The square's centre is (80, 50) in pixels; (40, 20) turns a quarter to (110, 10).
    f.polygon.rotateBy(90.0f);
    EXPECT_EQ(f.polygon.rotation, 90.0f);
    EXPECT_NEAR(f.polygon.vertices[0].x, 0.55f, 1e-5);
    EXPECT_NEAR(f.polygon.vertices[0].y, 0.1f, 1e-5);
    EXPECT_EQ(f.polygon.y, 0.2f); // a bare turn leaves the bounds until the next drag step
    f.polygon.rotateBy(-90.0f);
    EXPECT_EQ(f.polygon.rotation, 0.0f);
    expectVertices(f.polygon.vertices, kSquare, "back");
    f.polygon.rotateBy(-30.0f);
    EXPECT_EQ(f.polygon.rotation, 330.0f);
    f.polygon.setRotation(0.0f);
    EXPECT_EQ(f.polygon.rotation, 0.0f);
    expectVertices(f.polygon.vertices, kSquare, "set back");

    // The knob sits 20 pixels right of half the larger side: (80 + 40 + 20, 50).
    ASSERT_TRUE(f.polygon.hitTest({ 140, 50 }, true, nullptr));
    ASSERT_EQ(f.polygon.hoveredPart, UIShapeDrawer::kPartKnob);
    f.polygon.beginDrag({ 140, 50 });
    f.polygon.dragTo({ 80, 110 }); // a quarter turn clockwise about (80, 50)
    EXPECT_NEAR(f.polygon.rotation, 90.0f, 1e-3);
    EXPECT_NEAR(f.polygon.y, 0.1f, 1e-5); // refitted: 60 pixels wide turn into 60 high
    EXPECT_NEAR(f.polygon.h, 0.8f, 1e-5);
}

TEST(ShapePolygon, HitTestFollowsVerticesOutlineAndKnob)
{
    // A triangle (40, 20), (120, 20), (40, 80): the box's bottom-right half is outside it.
    UIShapeDrawerPolygon tri;
    tri.setCanvasGeometry(0, 0, 200, 100, 1.0f);
    tri.vertices = { { 0.2f, 0.2f }, { 0.6f, 0.2f }, { 0.2f, 0.8f } };
    tri.fitBoundsToVertices();
    struct Case {
        const char* name;
        QPoint point;
        bool selected;
        std::int32_t part;
    } cases[] = {
        { "vertex 1", { 123, 17 }, true, 1 },
        { "vertex 1, not selected", { 123, 17 }, false, UIShapeDrawer::kPartNone },
        { "inside", { 50, 30 }, true, UIShapeDrawer::kPartBody },
        { "inside, not selected", { 50, 30 }, false, UIShapeDrawer::kPartBody },
        { "box but outside", { 110, 70 }, true, UIShapeDrawer::kPartNone },
        { "knob", { 80 + 40 + 20, 50 }, true, UIShapeDrawer::kPartKnob },
        { "knob, not selected", { 140, 50 }, false, UIShapeDrawer::kPartNone },
    };
    for (const Case& c : cases) {
        bool changed = false;
        EXPECT_EQ(tri.hitTest(c.point, c.selected, &changed), c.part != UIShapeDrawer::kPartNone) << c.name;
        EXPECT_EQ(tri.hoveredPart, c.part) << c.name;
        tri.hoveredPart = UIShapeDrawer::kPartNone;
    }
    // A vertex drag moves that vertex only.
    tri.hitTest({ 120, 20 }, true, nullptr);
    tri.beginDrag({ 120, 20 });
    tri.dragTo({ 140, 10 });
    expectVertices(tri.vertices, { { 0.2f, 0.2f }, { 0.7f, 0.1f }, { 0.2f, 0.8f } }, "vertex drag");
    EXPECT_NEAR(tri.w, 0.5f, 1e-6);
}

TEST(ShapePolygon, HoverFindsTheEdgeAndThePreviewShowsIt)
{
    SquareFixture f;
    f.polygon.hitTest({ 80, 8 }, true, nullptr);
    ASSERT_EQ(f.polygon.hoveredPart, UIShapeDrawer::kPartNone);
    EXPECT_TRUE(f.polygon.updateHoverEdge({ 80, 8 }));
    EXPECT_EQ(f.polygon.hoverEdge, 1);
    EXPECT_EQ(f.polygon.lastHoverPoint, QPoint(80, 8));
    // A press at the point of the last move is still on the edge, and the preview stays.
    EXPECT_TRUE(f.polygon.updateHoverEdge({ 80, 8 }));
    EXPECT_TRUE(f.polygon.updateHoverEdge({ 80, 8 }));
    EXPECT_EQ(f.polygon.hoverEdge, 1);
    // Over a vertex the edge gives way to the vertex.
    f.polygon.hitTest({ 40, 20 }, true, nullptr);
    EXPECT_TRUE(f.polygon.updateHoverEdge({ 40, 20 }));
    EXPECT_EQ(f.polygon.hoverEdge, 0);
    // Far from every edge nothing is offered.
    f.polygon.hitTest({ 180, 95 }, true, nullptr);
    EXPECT_TRUE(f.polygon.updateHoverEdge({ 180, 95 }));
    EXPECT_EQ(f.polygon.hoverEdge, UIShapeDrawer::kPartNone);

    f.polygon.hitTest({ 80, 8 }, true, nullptr);
    f.polygon.updateHoverEdge({ 80, 8 });
    UID2D renderer;
    renderer.create(200, 100);
    renderer.beginDraw();
    renderer.clear({ 0, 0, 0, 1 });
    f.polygon.drawD2D(renderer, true, false);
    renderer.endDraw();
    const QImage image = renderer.pixels();
    // The preview's two lines run from (40, 20) to (80, 8) to (120, 20).
    EXPECT_GT(qGray(image.pixel(60, 14)), 120);
    EXPECT_GT(qGray(image.pixel(100, 14)), 120);
    EXPECT_GT(qGray(image.pixel(85, 8)), 120); // the handle's right side at 80 + 5
    EXPECT_LT(qGray(image.pixel(80, 50)), 30);
}

TEST(ShapePolygon, MasksCoverTheVerticesInWholePixels)
{
    UIShapeDrawerPolygon tri;
    tri.vertices = { { 0.0f, 0.0f }, { 0.5f, 0.0f }, { 0.0f, 0.5f } };
    tri.fitBoundsToVertices();
    const auto mask = tri.createMask(20, 10);
    ASSERT_NE(mask, nullptr);
    std::vector<UIShapeDrawer::Mask::Data> runs;
    mask->forEach([&](const UIShapeDrawer::Mask::Data* d) {
        runs.push_back(*d);
        return true;
    });
    // Rows 0..4 of a triangle (0, 0), (10, 0), (0, 5): each row shorter than the one above.
    ASSERT_GE(runs.size(), 4u);
    EXPECT_EQ(runs[0].row, 0);
    EXPECT_EQ(runs[0].firstColumn, 0);
    for (std::size_t i = 1; i < runs.size(); ++i)
        EXPECT_LE(runs[i].lastColumn, runs[i - 1].lastColumn);
    EXPECT_LE(runs.back().row, 5);

    struct Case {
        const char* name;
        Vertices vertices;
        bool crop;
        int rows, columns;
    } cases[] = {
        { "whole picture", { { 0.1f, 0.1f }, { 0.5f, 0.1f }, { 0.1f, 0.6f } }, false, 10, 20 },
        { "cropped to the bounds", { { 0.1f, 0.1f }, { 0.5f, 0.1f }, { 0.1f, 0.6f } }, true, 5, 8 },
        { "left of the picture", { { -0.2f, 0.0f }, { 0.3f, 0.0f }, { -0.2f, 0.5f } }, true, 5, 6 },
        { "past the right edge", { { 0.8f, 0.0f }, { 1.3f, 0.0f }, { 0.8f, 0.5f } }, true, 5, 4 },
        { "wholly outside", { { 1.2f, 0.0f }, { 1.5f, 0.0f }, { 1.2f, 0.5f } }, true, 0, 0 },
    };
    for (const Case& c : cases) {
        UIShapeDrawerPolygon shape;
        shape.vertices = c.vertices;
        shape.fitBoundsToVertices();
        const cv::Mat grey = shape.createMaskMat(20, 10, c.crop);
        EXPECT_EQ(grey.rows, c.rows) << c.name;
        EXPECT_EQ(grey.cols, c.columns) << c.name;
        if (grey.empty())
            continue;
        EXPECT_EQ(grey.type(), CV_8UC1) << c.name;
        const double inside = cv::countNonZero(grey == 255);
        EXPECT_GT(inside, 0) << c.name;
        EXPECT_EQ(cv::countNonZero((grey != 255) & (grey != 0)), 0) << c.name << ": whole pixels only";
    }
    const cv::Mat whole = UIShapeDrawerPolygon().createMaskMat(20, 10, false);
    EXPECT_EQ(whole.rows, 10); // no vertices: nothing inside
    EXPECT_EQ(cv::countNonZero(whole), 0);

    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(qRgb(200, 10, 10));
    const QImage clipped = tri.clipImage(picture);
    EXPECT_EQ(qAlpha(clipped.pixel(1, 1)), 255);
    EXPECT_EQ(qAlpha(clipped.pixel(15, 8)), 0);
    const ShapePixelRect r = tri.pixelBounds(20, 10, 0.0f);
    EXPECT_EQ(r.w, 10.0f);
    EXPECT_EQ(r.h, 5.0f);
}

TEST(ShapePolygon, MagnifierSourceIsTheBoxOfTheTurnedVertices)
{
    // The vertices carry the turn, so the angle must not turn the source a second time.
    SquareFixture f;
    f.polygon.rotateBy(30.0f);
    f.polygon.fillType = UIShapeDrawer::kFillMagnifier;
    const QImage picture(200, 100, QImage::Format_RGB32);
    f.polygon.setFrameSource(picture.constBits(), &picture, 200, 100);
    UID2D renderer;
    renderer.create(200, 100);
    renderer.beginDraw();
    f.polygon.drawD2D(renderer, false, false);
    renderer.endDraw();
    const ShapePixelRect box = f.polygon.pixelBounds(200, 100, 0.0f);
    EXPECT_NEAR(f.polygon.magnifierSource.left(), box.x, 1e-3);
    EXPECT_NEAR(f.polygon.magnifierSource.top(), std::max(0.0f, box.y), 1e-3);
    EXPECT_NEAR(f.polygon.magnifierSource.width(), box.w, 1e-3);
}

TEST(ShapePolygon, GoldenRecordsReadAndWriteBackByteForByte)
{
    for (const char* name : { "polygon-static.txt", "polygon-timed.txt" }) {
        const std::wstring text = fixture(name);
        ASSERT_FALSE(text.empty()) << name;
        auto shape = shapetest::readRecord(text);
        ASSERT_NE(shape, nullptr) << name;
        EXPECT_EQ(shape->type, UIShapeDrawer::kTypePoly) << name;
        EXPECT_EQ(shape->toRecordString(), text) << name;
    }
    auto still = std::dynamic_pointer_cast<UIShapeDrawerPolygon>(
        shapetest::readRecord(fixture("polygon-static.txt")));
    ASSERT_NE(still, nullptr);
    expectVertices(still->vertices, { { 0.1f, 0.2f }, { 0.6f, 0.3f }, { 0.35f, 0.6f } }, "static");
    EXPECT_EQ(still->fillType, UIShapeDrawer::kFillBlur);
    EXPECT_EQ(still->properties.texts.at("name"), L"gate");

    auto timed = std::dynamic_pointer_cast<UIShapeDrawerPolygon>(
        shapetest::readRecord(fixture("polygon-timed.txt")));
    ASSERT_NE(timed, nullptr);
    ASSERT_EQ(timed->keyframeCount(), 3);
    EXPECT_TRUE(timed->keyframes.empty()); // the box keyframes stay unused
    EXPECT_EQ(timed->baseTime, 1700000100u);
    EXPECT_EQ(timed->rotation, 330.0f);
    EXPECT_EQ(timed->fadeIn, 1.0f);
    EXPECT_EQ(timed->polygonKeyframes[1].offsetMs, 500);
    expectVertices(timed->polygonKeyframes[1].vertices,
        { { 0.2f, 0.1f }, { 0.5f, 0.1f }, { 0.4f, 0.4f }, { 0.2f, 0.4f } }, "keyframe 1");
    EXPECT_EQ(timed->polygonKeyframes[2].vertices, timed->polygonKeyframes[1].vertices);

    // A TP with two vertices is no keyframe; the long type word makes a polygon too.
    auto shortTp = UIShapeDrawer::create(L"TYPE=POLYGON : BOUND=(0,0,0,0)",
        { L"TIMED_POSITION=(1,5,0,0)", L"TP=(0,0.1,0.1,0.2,0.2)", L"TP=(9,0.1,0.1,0.2,0.2,0.3,0.1)" });
    auto* polygon = dynamic_cast<UIShapeDrawerPolygon*>(shortTp.get());
    ASSERT_NE(polygon, nullptr);
    ASSERT_EQ(polygon->keyframeCount(), 1);
    EXPECT_EQ(polygon->keyframeTime(0), 9);

    // Fades longer than the keyframes' span are fitted to it.
    auto fitted = UIShapeDrawer::create(
        L"TYPE=POLY", { L"TIMED_POSITION=(2,5,2.0,3.0)", L"TP=(0,0,0,1,0,1,1)", L"TP=(4000,=,=,=,=,=,=)" });
    ASSERT_NE(fitted, nullptr);
    EXPECT_NEAR(fitted->fadeIn, 1.6f, 1e-6);
    EXPECT_NEAR(fitted->fadeOut, 2.4f, 1e-6);
}

TEST(ShapePolygon, KeyframesOfDifferentSizesFromARecordInterpolateSafely)
{
    auto shape = UIShapeDrawer::create(
        L"TYPE=POLY", { L"TIMED_POSITION=(2,0,0,0)", L"TP=(0,0,0,1,0,1,1,0,1)", L"TP=(1000,0,0,1,0,1,1)" });
    auto* polygon = dynamic_cast<UIShapeDrawerPolygon*>(shape.get());
    ASSERT_NE(polygon, nullptr);
    polygon->setCanvasGeometry(0, 0, 100, 100, 1.0f);
    polygon->setTime(0, 500);
    ASSERT_EQ(polygon->vertices.size(), 4u);
    EXPECT_EQ(polygon->vertices[3].y, 1.0f); // no partner: it stays
    polygon->setTime(1, 0);
    EXPECT_EQ(polygon->vertices.size(), 3u);
    EXPECT_TRUE(polygon->insertVertexAt({ 50, 5 }));
}

TEST(ShapePolygon, EditsUnderTheOwnersLockBesideADrawingThread)
{
    // The canvas draws on its own thread and edits on the UI thread, each under its shape-list
    // lock; every vertex edit is one call, so the lock covers it whole.
    SquareFixture f;
    std::mutex shapesLock;
    std::atomic<bool> done { false };
    std::atomic<int> draws { 0 };
    std::thread drawing([&] {
        UID2D renderer;
        renderer.create(200, 100);
        while (!done) {
            renderer.beginDraw();
            {
                std::lock_guard<std::mutex> lock(shapesLock);
                f.polygon.drawD2D(renderer, true, false);
            }
            renderer.endDraw();
            ++draws;
        }
    });
    for (int i = 0; i < 200; ++i) {
        std::lock_guard<std::mutex> lock(shapesLock);
        f.polygon.hitTest({ 80, 12 }, true, nullptr);
        f.polygon.updateHoverEdge({ 80, 12 + i % 2 });
        if (i % 2 == 0) {
            EXPECT_TRUE(f.polygon.insertVertexAt({ 80, 12 }));
        } else {
            f.polygon.removeVertexAt({ 80, 12 });
        }
    }
    while (draws < 5)
        std::this_thread::yield();
    done = true;
    drawing.join();
    expectVertices(f.polygon.vertices, kSquare, "after");
}

// --- A sheet to look at ---

void drawPolygonSheet(float scale)
{
    RES->setScale(scale);
    const int cellW = static_cast<int>(220 * scale);
    const int cellH = static_cast<int>(150 * scale);
    const int columns = 5;
    const int rows = 3;
    const QImage picture = shapetest::detailedPicture(cellW * columns, cellH * rows);
    UID2D renderer;
    ASSERT_TRUE(renderer.create(cellW * columns, cellH * rows));
    renderer.beginDraw();
    renderer.drawBitmapAt(picture, 0.0f, 0.0f, 1.0f);
    const Vertices star = { { 0.2f, 0.2f }, { 0.45f, 0.35f }, { 0.7f, 0.15f }, { 0.62f, 0.55f },
        { 0.75f, 0.85f }, { 0.4f, 0.7f }, { 0.15f, 0.8f } };
    auto place = [&](UIShapeDrawer& s, int index) {
        // The whole sheet is the canvas's picture; each cell is one canvas over it.
        s.setCanvasGeometry((index % columns) * cellW, (index / columns) * cellH, cellW, cellH, scale);
    };
    auto withFrame = [&](UIShapeDrawer& s) {
        // Fills read the picture under the cell: the shape is placed in sheet coordinates.
        const int sw = picture.width();
        const int sh = picture.height();
        s.prepareMosaic(picture.constBits(), sw, sh, picture.bytesPerLine());
        s.setFrameSource(picture.constBits(), &picture, sw, sh);
    };
    auto polygonCell = [&](int index, const std::function<void(UIShapeDrawerPolygon&)>& setUp, bool editing) {
        UIShapeDrawerPolygon p;
        place(p, index);
        p.vertices = star;
        p.fitBoundsToVertices();
        if (setUp)
            setUp(p);
        p.drawD2D(renderer, editing, false);
    };
    auto arrowCell = [&](int index, const std::function<void(UIShapeDrawerArrow&)>& setUp, bool editing) {
        UIShapeDrawerArrow a;
        place(a, index);
        a.setBounds(0.15f, 0.3f, 0.6f, 0.4f);
        if (setUp)
            setUp(a);
        a.drawD2D(renderer, editing, false);
    };
    // Row 1: arrows.
    arrowCell(0, nullptr, false);
    arrowCell(
        1, [](UIShapeDrawerArrow& a) { a.hoveredPart = UIShapeDrawer::kPartArrowHead; }, true);
    arrowCell(
        2,
        [](UIShapeDrawerArrow& a) {
            a.setRotation(-25.0f);
            a.fillType = UIShapeDrawer::kFillColor;
            a.fillColor.setFromHex(L"C03070D0");
            a.strokeType = UIShapeDrawer::kStrokeLine;
            a.strokeWidth = 2.0f;
            a.strokeColor.setFromHex(L"FFE04040");
        },
        true);
    arrowCell(
        3,
        [](UIShapeDrawerArrow& a) {
            a.setBounds(0.55f, 0.4f, 0.3f, 0.2f);
            a.headLength = 5.0f; // a record may say so: the head starts left of the box
            a.strokeType = UIShapeDrawer::kStrokeLine;
            a.strokeWidth = 1.0f;
        },
        true);
    // Row 1, last: a polygon selected with a vertex lit.
    polygonCell(
        4, [](UIShapeDrawerPolygon& p) { p.hoveredPart = 3; }, true);
    // Row 2: each fill (colour, blur, mosaic, magnifier, mosaic faded to 0.5).
    const std::int32_t fills[] = { UIShapeDrawer::kFillColor, UIShapeDrawer::kFillBlur,
        UIShapeDrawer::kFillMosaic, UIShapeDrawer::kFillMagnifier, UIShapeDrawer::kFillMosaic };
    for (int i = 0; i < 5; ++i) {
        UIShapeDrawerPolygon p;
        place(p, 5 + i);
        p.vertices = star;
        p.fitBoundsToVertices();
        p.fillType = fills[i];
        p.fillColor.setFromHex(L"B0C02060");
        p.effectSize = 8.0f;
        p.strokeType = UIShapeDrawer::kStrokeLine;
        p.strokeWidth = 1.5f;
        p.strokeColor.setFromHex(L"FFFFFF40");
        if (i == 4) {
            p.fadeOpacity = 0.5f;
            p.setOpacity(0.5f);
        }
        // Fills work in picture pixels and the picture is the whole sheet: the canvas covers
        // the sheet and the vertices move to the cell's place in it.
        p.setCanvasGeometry(0, 0, picture.width(), picture.height(), scale);
        for (ShapeVertex& v : p.vertices) {
            v.x = ((5 + i) % columns * cellW + v.x * cellW) / picture.width();
            v.y = ((5 + i) / columns * cellH + v.y * cellH) / picture.height();
        }
        p.fitBoundsToVertices();
        withFrame(p);
        p.drawD2D(renderer, false, false);
    }
    // Row 3: the insertion preview, a timed polygon between keyframes, the plain outline.
    polygonCell(
        10,
        [&](UIShapeDrawerPolygon& p) {
            const QPoint near(p.canvas().x + static_cast<int>(0.58f * cellW),
                p.canvas().y + static_cast<int>(0.2f * cellH));
            p.hitTest(near, true, nullptr);
            p.updateHoverEdge(near);
        },
        true);
    polygonCell(
        11,
        [&](UIShapeDrawerPolygon& p) {
            p.makeMovable(0);
            p.appendKeyframe(0);
            p.appendKeyframe(2000);
            p.setTime(1, 0);
        },
        true);
    polygonCell(12, nullptr, false);
    renderer.endDraw();

    // GDI+ previews and frames in the last two cells.
    QImage sheet = renderer.pixels().convertToFormat(QImage::Format_ARGB32);
    {
        UIGr gr(&sheet);
        const QPen pen(QColor(0xFF, 0xC0, 0x40), 2.0);
        UIShapeDrawerArrow a;
        place(a, 13);
        a.setBounds(0.15f, 0.3f, 0.6f, 0.4f);
        a.setRotation(20.0f);
        const ShapeCanvas c = a.canvas();
        a.drawGdiplus(gr, UIRect { c.x, c.y, c.x + c.width, c.y + c.height }, pen);
        a.drawHandles(gr, true);
        UIShapeDrawerPolygon p;
        place(p, 14);
        p.vertices = star;
        p.fitBoundsToVertices();
        const ShapeCanvas d = p.canvas();
        // The GDI+ insertion preview near the edge from vertex 1 to vertex 2.
        const QPoint near(d.x + static_cast<int>(0.58f * d.width), d.y + static_cast<int>(0.2f * d.height));
        p.hitTest(near, true, nullptr);
        p.updateHoverEdge(near);
        p.drawGdiplus(gr, UIRect { d.x, d.y, d.x + d.width, d.y + d.height }, pen);
        p.drawHandles(gr, true);
    }
    zyntest::savePng(sheet, QString("shapes-arrow-polygon-%1").arg(scale, 0, 'f', 1));
    RES->setScale(1.0f);
}

TEST(ShapePolygon, SheetsAtScales)
{
    drawPolygonSheet(1.0f);
    drawPolygonSheet(1.5f);
}

} // namespace
