// The renderer stand-ins: targets, strokes at the window scale, text formats, bitmaps, the
// context's conversions and the image button.
#include "support/RenderToPng.h"

#include "core/CFFontFamilyTable.h"
#include "ui/render/CFD2DContext.h"
#include "ui/render/CFD2DImageButton.h"
#include "ui/render/UID2D.h"
#include "ui/theme/UIResourceManager.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>

#include <cmath>

namespace
{

const D2DColor kWhite { 1, 1, 1, 1 };
// Components run from 0 to 1 in the order red, green, blue, alpha; this one reads back as
// 0xFFFF0000.
const D2DColor kRed { 1, 0, 0, 1 };

// The point must lie inside the image, as nothing here checks it.
int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

// Columns of row y whose alpha is at least half.
std::vector<int> inkedColumns(const QImage& image, int y)
{
    // The targets start transparent and the strokes are opaque, so alpha tells how much of a pixel
    // is covered. The limit of 128 drops the faint antialiased fringe and keeps the body of the
    // stroke.
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        if (alphaAt(image, x, y) >= 128)
            columns.push_back(x);
    return columns;
}

// Both sides must be at least 1, and neither may pass the side limit. The last case asks for
// 268,435,456 pixels, which would take 1 GiB at four bytes each.
TEST(UID2DTarget, CreateBoundsTheSizeAndStartsTransparent)
{
    struct Case {
        int width, height;
        bool made;
    } cases[] = {
        { 100, 50, true },
        { 1, 1, true },
        { 0, 10, false },
        { 10, -1, false },
        { UID2DTarget::kMaxSidePixels + 1, 1, false },
        { 16384, 16384, false },
    };
    for (const Case& c : cases) {
        // A fresh renderer for each case, so that a target left by an earlier success cannot hide
        // a refusal.
        UID2D renderer;
        EXPECT_EQ(renderer.create(c.width, c.height), c.made) << c.width << " x " << c.height;
        EXPECT_EQ(renderer.hasTarget(), c.made);
        if (c.made) {
            EXPECT_EQ(renderer.pixels().size(), QSize(c.width, c.height));
            EXPECT_EQ(renderer.pixels().pixel(0, 0), 0u);
            EXPECT_EQ(renderer.pixels().format(), QImage::Format_ARGB32_Premultiplied);
        } else {
            // Without a target nothing draws and nothing crashes.
            EXPECT_FALSE(renderer.beginDraw());
            renderer.drawRect({ 0, 0, 5, 5 }, kWhite, 1);
            EXPECT_EQ(renderer.endDraw(), kD2DErrWrongState);
            EXPECT_TRUE(renderer.createBitmap(4, 4).isNull());
        }
    }
}

TEST(UID2D, RectangleAtWindowScaleTwoThirdsKeepsTheStrokeWidth)
{
    UID2D renderer;
    renderer.createFactories();
    // 144 DPI gives a scale of 96 / 144, or two thirds: window pixels are multiplied by it to get
    // target units.
    renderer.setDesktopDpi(144.0f);
    ASSERT_TRUE(renderer.createWindowTarget(100, 100));
    EXPECT_FLOAT_EQ(renderer.scale(), 96.0f / 144.0f);
    ASSERT_TRUE(renderer.beginDraw());
    // 30 x 30 pixels from (30, 30): 20 x 20 target units from (20, 20); the 2-unit stroke stays 2.
    renderer.drawRect({ 30, 30, 60, 60 }, kWhite, 2.0f);
    renderer.endDraw();
    const QImage& image = renderer.pixels();
    // The edges fall at 20 and 40, and a stroke of 2 reaches one unit to each side. It covers 19
    // to 21 and 39 to 41, which are columns 19, 20, 39 and 40. Row 30 crosses the middle of the
    // rectangle, away from its top and bottom edges.
    EXPECT_EQ(inkedColumns(image, 30), (std::vector<int> { 19, 20, 39, 40 }));
    // Without scaling, the left edge would stand at 30 and ink this pixel.
    EXPECT_EQ(alphaAt(image, 30, 30), 0);
    EXPECT_EQ(alphaAt(image, 45, 30), 0);
}

// Unlike the rectangle, the ellipse has its stroke width multiplied by the scale along with its
// position and size.
TEST(UID2D, EllipseAtWindowScaleTwoThirdsScalesTheStrokeToo)
{
    UID2D renderer;
    renderer.createFactories();
    renderer.setDesktopDpi(144.0f);
    ASSERT_TRUE(renderer.createWindowTarget(100, 100));
    ASSERT_TRUE(renderer.beginDraw());
    // Centre (30, 30) in units, radius 15 horizontally; the 3-pixel stroke becomes 2 units.
    renderer.drawEllipse({ 22.5f, 22.5f, 67.5f, 67.5f }, kWhite, 3.0f);
    renderer.endDraw();
    // The box from 22.5 to 67.5 becomes 15 to 45. The stroke of 3 becomes 2, so it covers 14 to 16
    // on the left and 44 to 46 on the right, two columns each.
    const std::vector<int> row = inkedColumns(renderer.pixels(), 30);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[0], 14);
    EXPECT_EQ(row[1], 15);
    EXPECT_EQ(row[3], 45);
}

TEST(UID2D, ZeroWidthStrokeDrawsNothing)
{
    UID2D renderer;
    ASSERT_TRUE(renderer.create(20, 20));
    renderer.beginDraw();
    // A Qt pen of width 0 still draws a line one pixel wide, so a zero stroke has to be handled
    // separately to leave the target untouched.
    renderer.drawRect({ 2, 2, 18, 18 }, kWhite, 0.0f);
    renderer.drawRoundedRect({ 2, 2, 18, 18 }, 4.0f, kWhite, 0.0f);
    renderer.endDraw();
    EXPECT_EQ(renderer.pixels(), makeTransparentBitmap(20, 20));
}

// Formats are compared by address: the same pointer means that the stored format was found again
// instead of a new one being made.
TEST(UID2D, TextFormatsAreMadeOncePerFamilyAndTwoDecimalSize)
{
    UID2D renderer;
    ASSERT_TRUE(renderer.create(10, 10));
    const QFont* first = renderer.setTextFormat(L"Arial", 12.0f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(renderer.setTextFormat(L"Arial", 12.0f), first);
    // Sizes are told apart by two decimals, so 12.004 counts as 12.00 while 12.01 gets a format of
    // its own.
    EXPECT_EQ(renderer.setTextFormat(L"Arial", 12.004f), first);
    // The renderer and the shared font table hand out the same object, so a format is not private
    // to one renderer.
    EXPECT_EQ(CFFontFamilyTable::instance().textFormat(L"Arial", 12.00f), first);
    EXPECT_NE(renderer.setTextFormat(L"Arial", 12.01f), first);
    EXPECT_EQ(first->pixelSize(), 12);
    EXPECT_EQ(first->weight(), QFont::DemiBold);
    EXPECT_EQ(renderer.textAlignment(), int(Qt::AlignLeft | Qt::AlignVCenter));
    EXPECT_EQ(renderer.createTextFormat(L"", 12.0f), nullptr);
    EXPECT_EQ(renderer.createTextFormat(L"Arial", 0.0f), nullptr);
}

// The bitmap is scaled by the smaller of the two side ratios and centred in the rectangle. For 400
// x 100 in 200 x 200 the factor is 0.5, giving 200 x 50 with (200 - 50) / 2 = 75 left above. The
// third case shows that the rectangle's own offset is kept, the last that small bitmaps are
// enlarged.
TEST(UID2D, FitRectToBitmap)
{
    struct Case {
        float bw, bh;
        D2DRectF rect, fitted;
    } cases[] = {
        { 400, 100, { 0, 0, 200, 200 }, { 0, 75, 200, 125 } },
        { 100, 400, { 0, 0, 200, 200 }, { 75, 0, 125, 200 } },
        { 100, 100, { 10, 20, 110, 70 }, { 35, 20, 85, 70 } },
        { 160, 90, { 0, 0, 320, 180 }, { 0, 0, 320, 180 } },
    };
    for (const Case& c : cases) {
        const D2DRectF got = fitRectToBitmap(c.bw, c.bh, c.rect);
        EXPECT_FLOAT_EQ(got.left, c.fitted.left);
        EXPECT_FLOAT_EQ(got.top, c.fitted.top);
        EXPECT_FLOAT_EQ(got.right, c.fitted.right);
        EXPECT_FLOAT_EQ(got.bottom, c.fitted.bottom);
    }
}

TEST(UID2D, BitmapAtAScaleIsDrawnWhole)
{
    // Left half white, right half red: at scale 0.5 the 20 x 20 bitmap fills 10 x 10 units.
    QImage source(20, 20, QImage::Format_ARGB32);
    source.fill(Qt::white);
    // The temporary painter ends with this statement, so the picture is finished before it is
    // converted.
    QPainter(&source).fillRect(10, 0, 10, 20, Qt::red);
    UID2D renderer;
    ASSERT_TRUE(renderer.create(40, 40));
    renderer.setScale(0.5f);
    const QImage bitmap = renderer.createBitmapFromGdiplus(source);
    renderer.beginDraw();
    // The position is scaled as well: (20, 20) becomes (10, 10), so the bitmap covers 10 to 20 in
    // both directions and its colours meet at 15.
    renderer.drawBitmapAt(bitmap, 20, 20, 1.0f);
    renderer.endDraw();
    const QImage& image = renderer.pixels();
    EXPECT_EQ(image.pixel(12, 15), 0xFFFFFFFFu);
    EXPECT_EQ(image.pixel(18, 15), 0xFFFF0000u);
    // This pixel and the next lie just past the right and the bottom edge.
    EXPECT_EQ(alphaAt(image, 21, 15), 0);
    EXPECT_EQ(alphaAt(image, 15, 21), 0);
}

TEST(UID2D, GdiplusBitmapsKeepOpaquePixelsAndPremultiplyStraightAlpha)
{
    QImage opaque(3, 2, QImage::Format_ARGB32);
    const QRgb values[6] = { 0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0, 0xFF000000 };
    for (int i = 0; i < 6; ++i)
        opaque.setPixel(i % 3, i / 3, values[i]);
    UID2D renderer;
    ASSERT_TRUE(renderer.create(4, 4));
    const QImage bitmap = renderer.createBitmapFromGdiplus(opaque);
    ASSERT_EQ(bitmap.size(), QSize(3, 2));
    EXPECT_EQ(bitmap.format(), QImage::Format_ARGB32_Premultiplied);
    // Reads the stored values straight from the scan lines. Premultiplying by full alpha changes
    // nothing, so the opaque colours must come back exactly.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(reinterpret_cast<const QRgb*>(bitmap.constScanLine(i / 3))[i % 3], values[i]);

    QImage straight(1, 1, QImage::Format_ARGB32);
    // Half-transparent red: 255 x 128 / 255 is stored as 128, so red ends up equal to alpha.
    straight.setPixel(0, 0, 0x80FF0000);
    const QImage converted = renderer.createBitmapFromGdiplus(straight);
    const QRgb stored = reinterpret_cast<const QRgb*>(converted.constScanLine(0))[0];
    EXPECT_EQ(qAlpha(stored), 0x80);
    EXPECT_EQ(qRed(stored), 0x80);
}

TEST(CFD2DContext, FactoriesOnceAndDpiScale)
{
    CFD2DContext context;
    context.createFactories();
    // The second call must find the factories already made and add nothing to the count.
    context.createFactories();
    EXPECT_EQ(context.factoryCreations(), 1);
    CFD2DContext noFactories;
    noFactories.setDesktopDpi(144.0f);
    // The context's scale is 144 / 96, the inverse of what UID2D::scale() gives for the same DPI,
    // and it needs no factories.
    EXPECT_FLOAT_EQ(noFactories.dpiScale(), 1.5f);
    EXPECT_EQ(context.createRenderTarget({ 0, 0, 64, 32 }), 0);
    ASSERT_NE(context.renderTarget(), nullptr);
    EXPECT_EQ(context.renderTarget()->image().size(), QSize(64, 32));
    // A refused size also drops the earlier target: the context is left with none rather than with
    // the old 64 x 32 one.
    EXPECT_NE(context.createRenderTarget({ 0, 0, 0, 32 }), 0);
    EXPECT_EQ(context.renderTarget(), nullptr);
}

TEST(CFD2DContext, BitmapsFromMemory)
{
    CFD2DContext context;
    QImage picture(5, 4, QImage::Format_ARGB32);
    picture.fill(0x80FF0000);
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer has to be open for writing before save() can put the PNG into it.
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    const QImage decoded = context.createBitmapFromMemory(png.constData(), png.size());
    ASSERT_EQ(decoded.size(), QSize(5, 4));
    EXPECT_EQ(decoded.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qAlpha(decoded.pixel(2, 2)), 0x80);

    const char noPicture[] = "this is no picture at all";
    EXPECT_TRUE(context.createBitmapFromMemory(noPicture, sizeof noPicture).isNull());
    // A null pointer with a length, and a valid pointer with length 0, both give a null image.
    EXPECT_TRUE(context.createBitmapFromMemory(nullptr, 10).isNull());
    EXPECT_TRUE(context.createBitmapFromMemory(png.constData(), 0).isNull());

    // A header announcing a 60000 x 60000 picture is refused before any pixel is allocated.
    QByteArray huge = png;
    // 0xEA60 is 60000, high byte first as PNG stores it. The width is at byte 16 and the height at
    // byte 20, after the signature and the first chunk's length and type.
    const unsigned char side[4] = { 0x00, 0x00, 0xEA, 0x60 };
    huge.replace(16, 4, reinterpret_cast<const char*>(side), 4);
    huge.replace(20, 4, reinterpret_cast<const char*>(side), 4);
    EXPECT_TRUE(context.createBitmapFromMemory(huge.constData(), huge.size()).isNull());
}

TEST(UID2D, BorrowedRendererDrawsOnTheOwnersTargetAndLeavesIt)
{
    CFD2DContext context;
    context.createFactories();
    ASSERT_EQ(context.createRenderTarget({ 0, 0, 30, 30 }), 0);
    UID2DTarget* target = context.renderTarget();
    // The owner opens the drawing before the target is lent and closes it afterwards; the borrower
    // does neither.
    ASSERT_TRUE(target->beginDraw());
    {
        // The inner block destroys the borrower before the checks below, which shows that its end
        // neither closes the drawing nor loses what it drew.
        UID2D text;
        text.borrowTarget(target, 1.0f);
        EXPECT_TRUE(text.isBorrowed());
        EXPECT_EQ(text.painter(), target->painter());
        text.fillRect({ 0, 0, 10, 10 }, kRed);
    }
    EXPECT_TRUE(target->isDrawing());
    EXPECT_EQ(target->endDraw(), 0);
    EXPECT_EQ(target->image().pixel(5, 5), 0xFFFF0000u);
}

// The image button draws on a context's target or on a renderer.
class ImageButton : public ::testing::Test
{
protected:
    // Opaque white, so the alpha found on a transparent target is the opacity the button was drawn
    // with.
    static QImage whiteSquare(int side)
    {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        return image;
    }
};

TEST_F(ImageButton, NormalAtHalfOpacityHoverAtFull)
{
    // Runs the same checks along both drawing paths; the button gets either a context or a
    // renderer, not both.
    for (bool onContext : { true, false }) {
        CFD2DContext context;
        context.createRenderTarget({ 0, 0, 40, 20 });
        UID2D renderer;
        ASSERT_TRUE(renderer.create(40, 20));
        CFD2DImageButton button;
        button.blocks[2].rect = { 0, 0, 20, 20 };
        button.setBitmaps(whiteSquare(8), whiteSquare(8));
        if (onContext) {
            button.context = &context;
            context.renderTarget()->beginDraw();
        } else {
            button.renderer = &renderer;
            // Only the renderer path is given source rectangles; here they span the whole 8 x 8
            // bitmap.
            button.normalSource = button.hoverSource = { 0, 0, 8, 8 };
            renderer.beginDraw();
        }
        button.draw(false);
        // The same button is moved to the right half for its hover state, so both results can be
        // read from one image.
        button.blocks[2].rect = { 20, 0, 40, 20 };
        button.draw(true);
        const QImage& image = onContext ? context.renderTarget()->image() : renderer.pixels();
        if (onContext)
            context.renderTarget()->endDraw();
        else
            renderer.endDraw();
        // White at half opacity over a transparent target leaves an alpha near 128; the tolerance
        // of 2 allows for rounding.
        EXPECT_NEAR(qAlpha(image.pixel(10, 10)), 128, 2) << onContext;
        EXPECT_EQ(qAlpha(image.pixel(30, 10)), 255) << onContext;
    }
}

TEST_F(ImageButton, EmptyHoverNameKeepsTheHoverBitmap)
{
    CFD2DContext context;
    CFD2DImageButton button;
    // QImage compares size and pixels, so equality further down means that this 3 x 3 picture is
    // still in place.
    const QImage kept = whiteSquare(3);
    button.setBitmaps(QImage(), kept);
    button.setImages(&context, "IMG_VIDEO_EXPORT", "");
    EXPECT_FALSE(button.normalBitmap.isNull());
    EXPECT_EQ(button.hoverBitmap, kept);
    EXPECT_EQ(button.context, &context);
    // Now the hover name is the one that is filled in, and the kept bitmap must give way.
    button.setImages(&context, "", "IMG_VIDEO_EXPORT_ON");
    EXPECT_NE(button.hoverBitmap, kept);
}

TEST_F(ImageButton, BothStatesPicture)
{
    for (float scale : { 1.0f, 1.5f }) {
        const int side = static_cast<int>(48 * scale);
        CFD2DContext context;
        // Leaves a margin of 10 around and between the two buttons: 126 x 68 pixels at scale 1.0
        // and 174 x 92 at 1.5.
        context.createRenderTarget({ 0, 0, side * 2 + 30, side + 20 });
        CFD2DImageButton normal;
        CFD2DImageButton hover;
        normal.setImages(&context, "IMG_VIDEO_EXPORT", "IMG_VIDEO_EXPORT_ON");
        hover.setImages(&context, "IMG_VIDEO_EXPORT", "IMG_VIDEO_EXPORT_ON");
        normal.blocks[2].rect = { 10, 10, 10 + side, 10 + side };
        hover.blocks[2].rect = { 20 + side, 10, 20 + 2 * side, 10 + side };
        UID2DTarget* target = context.renderTarget();
        target->beginDraw();
        // The background has a grey value of about 33, well under the 60 demanded below, so an
        // empty button cannot pass.
        target->clear({ 0.12f, 0.13f, 0.15f, 1.0f });
        normal.draw(false);
        hover.draw(true);
        target->endDraw();
        const QImage& image = target->image();
        zyntest::savePng(image, QString("d2d-image-button-%1").arg(scale, 0, 'f', 1));
        // Something of each state's picture shows, and the lit one is the brighter.
        auto brightest = [&](int x0) {
            // Scans the square of one button, from x0 across its side, and returns the highest
            // grey value found.
            int best = 0;
            for (int y = 10; y < 10 + side; ++y)
                for (int x = x0; x < x0 + side; ++x)
                    best = std::max(best, qGray(image.pixel(x, y)));
            return best;
        };
        EXPECT_GT(brightest(10), 60);
        EXPECT_GT(brightest(20 + side), brightest(10));
    }
}

} // namespace
