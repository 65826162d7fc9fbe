// The shape model: colours, construction, canvas geometry, fitting to a picture, the prototypes.
#include "shapes/UIShapeDrawerEllipse.h"
#include "shapes/UIShapeDrawerPoint.h"
#include "shapes/UIShapeDrawerRectangle.h"
#include "shapes/UIShapePrototypes.h"
#include "ui/theme/UIResourceManager.h"

#include <gtest/gtest.h>

namespace
{

// The text may start with '#'. Six digits get an alpha of FF, eight are read as alpha, red, green,
// blue, and anything after the eighth is ignored. Seven digits still count: in "#FFFFFFF" the lone
// last digit becomes a blue of 0F. With five or fewer the colour stays as it was.
TEST(UIShapeColor, TextsAndPacking)
{
    struct Case {
        const wchar_t* text;
        std::uint32_t argb;
    } cases[] = {
        { L"#80FF0000", 0x80FF0000u },
        { L"FF0000", 0xFFFF0000u },
        { L"#FF0000", 0xFFFF0000u },
        { L"#FFF", 0xFF123456u },
        { L"12345", 0xFF123456u },
        { L"ff00ff00", 0xFF00FF00u },
        { L"#00000000xyz", 0x00000000u },
        { L"#FFFFFFF", 0xFFFFFF0Fu },
    };
    for (const Case& c : cases) {
        UIShapeColor colour;
        // Packs to 0xFF123456, the value the table expects wherever the text is rejected, so an
        // untouched colour can be told from a parsed one.
        colour.setRGBA(0x12, 0x34, 0x56, 0xFF);
        colour.setFromHex(c.text);
        EXPECT_EQ(colour.argb, c.argb) << std::wstring(c.text).size();
    }
    UIShapeColor red;
    red.setFromHex(L"#80FF0000");
    EXPECT_FLOAT_EQ(red.a, 128.0f / 255.0f);
    EXPECT_EQ(red.toHex(), L"80FF0000");
}

// The packed alpha is truncated: 0.5 * 255 = 127.5 gives 7F. The colour's own alpha stays 1.0, so
// opacity is applied to it afresh and going back to 1.0 restores FF instead of compounding.
TEST(UIShapeColor, OpacityScalesOnlyTheDerivedAlpha)
{
    UIShapeDrawerRectangle shape;
    EXPECT_EQ(shape.fillColor.argb, 0xFFFFFFFFu);
    shape.setOpacity(0.5f);
    EXPECT_EQ(shape.fillColor.argb, 0x7FFFFFFFu);
    EXPECT_EQ(shape.strokeColor.argb, 0x7FFFFFFFu);
    EXPECT_FLOAT_EQ(shape.fillColor.d2d.a, 0.5f);
    EXPECT_FLOAT_EQ(shape.fillColor.a, 1.0f);
    shape.setOpacity(1.0f);
    EXPECT_EQ(shape.fillColor.argb, 0xFFFFFFFFu);
}

TEST(UIShapeDrawer, NewShapesAndHandleSizesFollowTheUiScale)
{
    UIShapeDrawerPoint point;
    UIShapeDrawerRectangle rectangle;
    UIShapeDrawerEllipse ellipse;
    EXPECT_EQ(point.type, 1);
    EXPECT_EQ(rectangle.type, 3);
    EXPECT_EQ(ellipse.type, 4);
    EXPECT_EQ(rectangle.strokeWidth, 0.0f);
    EXPECT_EQ(rectangle.fillType, UIShapeDrawer::kFillNone);
    EXPECT_EQ(rectangle.effectSize, 10.0f);
    EXPECT_EQ(rectangle.hoveredPart, -999);
    EXPECT_TRUE(
        rectangle.maskStale && rectangle.geometryStale && rectangle.gdiPathStale && rectangle.mosaicStale);
    EXPECT_EQ(rectangle.handleSize, 10.0f);
    EXPECT_EQ(rectangle.handleHalfSize, 5.0f);

    // A shape takes its handle sizes from the scale in force when it is constructed: 10 * 1.5 =
    // 15, and the later reset does not change them. The scale is shared, so it must return to 1.0
    // before other tests build shapes.
    RES->setScale(1.5f);
    UIShapeDrawerRectangle scaled;
    RES->setScale(1.0f);
    EXPECT_EQ(scaled.handleSize, 15.0f);
    EXPECT_EQ(scaled.handleHalfSize, 7.5f);
}

TEST(UIShapeDrawer, CanvasGeometryMarksStaleOnlyOnAChange)
{
    struct Case {
        ShapeCanvas canvas;
        bool stale;
    } cases[] = {
        { { 10, 20, 640, 480, 1.0f }, false },
        { { 11, 20, 640, 480, 1.0f }, true },
        { { 10, 21, 640, 480, 1.0f }, true },
        { { 10, 20, 641, 480, 1.0f }, true },
        { { 10, 20, 640, 481, 1.0f }, true },
        { { 10, 20, 640, 480, 1.0001f }, true },
    };
    // After the first, each case differs from the starting canvas in one field, so a field left
    // out of the comparison fails its own row. The scale has no tolerance that would hide a step
    // of 0.0001.
    for (const Case& c : cases) {
        UIShapeDrawerRectangle shape;
        shape.setCanvasGeometry(10, 20, 640, 480, 1.0f);
        // New shapes start with all four flags set, so without clearing them the unchanged case
        // could not pass and the others would prove nothing.
        shape.maskStale = shape.geometryStale = shape.gdiPathStale = shape.mosaicStale = false;
        shape.setCanvasGeometry(c.canvas);
        EXPECT_EQ(shape.maskStale, c.stale);
        EXPECT_EQ(shape.geometryStale, c.stale);
        EXPECT_EQ(shape.gdiPathStale, c.stale);
        EXPECT_EQ(shape.mosaicStale, c.stale);
    }
}

TEST(UIShapeDrawer, FitToPicture)
{
    UIShapeDrawerRectangle shape;
    // The scale of 0.5 is there to be overwritten: fitting sets it to 1.
    shape.setCanvasGeometry(0, 0, 1, 1, 0.5f);
    // Whole picture at (100, 50), 400 x 300.
    shape.fitToPicture({ 100, 50, 500, 350 }, { 0, 0, 1, 1 });
    EXPECT_EQ(shape.canvas(), (ShapeCanvas { 100, 50, 400, 300, 1.0f }));
    // Zoomed into the right half's top: s = 2, the vertical term uses the horizontal factor.
    shape.fitToPicture({ 100, 50, 500, 350 }, { 0.5f, 0.25f, 1.0f, 0.75f });
    // The visible width is 0.5, so s = 1 / 0.5 = 2 and the canvas is 800 x 600. Its origin moves
    // back by the hidden part: 100 - 0.5 * 800 = -300 and 50 - 0.25 * 600 = -100.
    EXPECT_EQ(shape.canvas(), (ShapeCanvas { -300, -100, 800, 600, 1.0f }));
    // The same again changes nothing.
    shape.maskStale = shape.geometryStale = false;
    shape.fitToPicture({ 100, 50, 500, 350 }, { 0.5f, 0.25f, 1.0f, 0.75f });
    EXPECT_FALSE(shape.geometryStale);
    // Fractions are truncated.
    shape.fitToPicture({ 0.7f, 0.9f, 100.9f, 50.9f }, { 0, 0, 1, 1 });
    // Rounding would have put the origin at (1, 1).
    EXPECT_EQ(shape.canvas(), (ShapeCanvas { 0, 0, 100, 50, 1.0f }));
}

TEST(UIShapeDrawer, DrawCallbackIsReplacedAndRemoved)
{
    UIShapeDrawerRectangle shape;
    int calls = 0;
    shape.setDrawCallback([&calls](UID2D&, const D2DRectF&) { ++calls; });
    EXPECT_TRUE(shape.hasDrawCallback());
    shape.setDrawCallback({});
    EXPECT_FALSE(shape.hasDrawCallback());
}

TEST(UIShapePrototypes, KindsAndTheirShapes)
{
    auto& prototypes = UIShapePrototypes::instance();
    struct Case {
        int kind;
        int type;
    } cases[] = { { 1, 1 }, { 2, 3 }, { 3, 4 }, { 4, 3 } };
    for (const Case& c : cases) {
        ASSERT_NE(prototypes.forKind(c.kind), nullptr);
        EXPECT_EQ(prototypes.forKind(c.kind)->type, c.type);
    }
    EXPECT_EQ(prototypes.forKind(0), nullptr);
    EXPECT_EQ(prototypes.forKind(5), nullptr);
    // Both kinds hand out the same object, so a change made through one shows through the other.
    EXPECT_EQ(prototypes.forKind(2), prototypes.forKind(4));
    bool ran = false;
    EXPECT_TRUE(prototypes.withPrototype(3, [&](UIShapeDrawer& shape) {
        ran = true;
        shape.setBounds(0.1f, 0.1f, 0.2f, 0.2f);
    }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(prototypes.withPrototype(9, [](UIShapeDrawer&) {}));
}

TEST(UIShapeDrawerMask, PagesOfAThousandAndAnEarlyStop)
{
    UIShapeDrawer::Mask mask;
    // An empty mask already owns its first page.
    EXPECT_EQ(mask.pageCount(), 1u);
    for (int i = 0; i < 2500; ++i)
        mask.append({ i, i * 2, i + 1, 0 });
    EXPECT_EQ(mask.count(), 2500u);
    EXPECT_EQ(mask.pageCount(), 3u);
    int expected = 0;
    bool inOrder = true;
    mask.forEach([&](const UIShapeDrawer::Mask::Data* d) {
        inOrder = inOrder && d->firstColumn == expected && d->row == expected * 2;
        ++expected;
        return true;
    });
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expected, 2500);
    int visited = 0;
    // Entry 1001 is the first on the second page. Returning false there must end the walk over
    // pages too; leaving only the current page would go on to the third and count 1002.
    mask.forEach([&](const UIShapeDrawer::Mask::Data*) { return ++visited < 1001; });
    EXPECT_EQ(visited, 1001);
}

} // namespace
