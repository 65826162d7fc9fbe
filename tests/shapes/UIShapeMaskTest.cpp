// Masks (runs and grey matrices) and the mosaic and blur fills over small fixtures whose pixels
// tell where they came from, plus a sheet of the fills over a detailed picture to look at.
#include "ShapeTestSupport.h"
#include "support/RenderToPng.h"

#include "shapes/UIShapeDrawerEllipse.h"
#include "shapes/UIShapeDrawerRectangle.h"
#include "ui/render/UID2D.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{

using MaskRun = UIShapeDrawer::Mask::Data;

// Copies the runs by value, in the order forEach visits them, so a test can index and count them
// without dealing with pages. The callback has to return true to go on; a false would end the walk
// early and leave the vector short.
std::vector<MaskRun> runsOf(const UIShapeDrawer::Mask& mask)
{
    std::vector<MaskRun> out;
    mask.forEach([&](const MaskRun* r) {
        out.push_back(*r);
        return true;
    });
    return out;
}

// B = 20 x column, G = 40 x row, R = 7: every pixel says where it is.
QImage coordinatePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The bytes wrap modulo 256: blue from column 13 on (20 x 13 = 260 gives 4) and green from row
    // 7 on (280 gives 24). The 10 x 6 pictures stay below that, so their averages can be written
    // down; wider ones have to be averaged from the stored pixels.
    for (int yy = 0; yy < height; ++yy)
        for (int xx = 0; xx < width; ++xx)
            image.setPixel(xx, yy, qRgb(7, (40 * yy) & 0xFF, (20 * xx) & 0xFF));
    return image;
}

// Black and white squares of 2 pixels, strong detail for the blur.
QImage checkerPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Both divisions are integer divisions, so the parity of their sum changes every 2 pixels in
    // either direction: (30, 20) gives 15 + 10 = 25, odd and white, while (26, 18) gives 13 + 9 =
    // 22, even and black.
    for (int yy = 0; yy < height; ++yy)
        for (int xx = 0; xx < width; ++xx)
            image.setPixel(xx, yy, ((xx / 2 + yy / 2) % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return image;
}

// Draws the picture and one shape over it as the canvas does, at canvas scale 1.
QImage drawOver(UIShapeDrawer& shape, const QImage& picture)
{
    // The renderer is new on each call while the shape belongs to the caller. Whatever the shape
    // keeps between two calls, its mosaic blocks or its last blur, is therefore what the tests
    // about reuse observe.
    UID2D renderer;
    renderer.create(picture.width(), picture.height());
    renderer.beginDraw();
    renderer.drawBitmapAt(picture, 0.0f, 0.0f, 1.0f);
    // Geometry, mosaic and frame source are all in place before drawD2D, which takes no picture
    // argument of its own. The mosaic is prepared for each fill type, so one helper serves mosaic
    // and blur alike.
    shape.setCanvasGeometry(0, 0, picture.width(), picture.height(), 1.0f);
    shape.prepareMosaic(picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine());
    shape.setFrameSource(picture.constBits(), &picture, picture.width(), picture.height());
    shape.drawD2D(renderer, false, false);
    renderer.endDraw();
    // In RGB32 a pixel reads back with alpha 255, as it does from the fixture pictures, so the
    // tests can compare whole QRgb values with ==.
    return renderer.pixels().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Checks the block table itself, without drawing. A block cut off by the picture's edge has to be
// divided by the pixels it really holds: the bottom right block of 4 holds 2 x 2 pixels with a
// blue sum of 680, which gives 170; dividing by 16 would give 42.
TEST(ShapeMask, MosaicBlocksAverageOnlyPixelsInsideThePicture)
{
    const QImage picture = coordinatePicture(10, 6);
    struct Case {
        const char* name;
        float effect;
        float fade;
        int columns;
        int rows;
        int entry; // block checked
        int blue;
        int green;
    };
    // Blocks are numbered row by row, entry = row x columns + column. With 10 columns entry 13 is
    // block (3, 1), with blue 20 x 3 = 60 and green 40 x 1 = 40; with 3 columns entry 5 is block
    // (2, 1), the bottom right one.
    const Case cases[] = {
        { "fade 0 gives pixel blocks", 10.0f, 0.0f, 10, 6, 13, 60, 40 }, // block (3, 1)
        { "effect 0.5 is still one pixel", 0.5f, 1.0f, 10, 6, 59, 180, 200 }, // last pixel
        // Blocks of 4: columns 0..2 and rows 0..1; the right block averages columns 8 and 9 and
        // the bottom row averages rows 4 and 5.
        { "edge blocks", 4.0f, 1.0f, 3, 2, 5, (160 + 180) / 2, (160 + 200) / 2 },
        { "first block", 4.0f, 1.0f, 3, 2, 0, (0 + 20 + 40 + 60) / 4, (0 + 40 + 80 + 120) / 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIShapeDrawerRectangle shape;
        shape.setBounds(0.0f, 0.0f, 1.0f, 1.0f);
        shape.fillType = UIShapeDrawer::kFillMosaic;
        shape.effectSize = c.effect;
        shape.fadeOpacity = c.fade;
        shape.prepareMosaic(picture.constBits(), 10, 6, picture.bytesPerLine());
        // A successful preparation clears the stale flag; the next test relies on that when it
        // offers a second picture.
        EXPECT_FALSE(shape.mosaicStale);
        ASSERT_EQ(shape.mosaicColumns, c.columns);
        ASSERT_EQ(shape.mosaicRows, c.rows);
        ASSERT_EQ(shape.mosaicBlocks.size(), static_cast<std::size_t>(c.columns * c.rows * 4));
        // Each block takes four bytes in the order blue, green, red, zero, hence the factor 4 on
        // the entry.
        EXPECT_EQ(shape.mosaicBlocks[4 * c.entry], c.blue);
        EXPECT_EQ(shape.mosaicBlocks[4 * c.entry + 1], c.green);
        EXPECT_EQ(shape.mosaicBlocks[4 * c.entry + 2], 7);
        EXPECT_EQ(shape.mosaicBlocks[4 * c.entry + 3], 0);
    }
}

// Two rules are held here: bounds and block sizes of any magnitude give a table no larger than the
// picture needs, and the table is kept until the shape is marked stale, even if the picture
// changes.
TEST(ShapeMask, MosaicIsBoundedAndRecomputedOnlyWhenStale)
{
    const QImage picture = coordinatePicture(10, 6);
    UIShapeDrawerRectangle shape;
    shape.fillType = UIShapeDrawer::kFillMosaic;
    // Far outside the picture: nothing to walk.
    shape.setBounds(1.0e6f, 1.0e6f, 1.0e6f, 1.0e6f);
    shape.prepareMosaic(picture.constBits(), 10, 6, picture.bytesPerLine());
    EXPECT_TRUE(shape.mosaicBlocks.empty());
    // A huge block from a record: one block of the whole picture.
    shape.setBounds(-0.5f, -0.5f, 2.0f, 2.0f);
    // 1e30 is far beyond the range of an int, so the block size has to be limited before it can
    // serve as a pixel count. The result expected is a single block of four bytes.
    shape.effectSize = 1.0e30f;
    shape.prepareMosaic(picture.constBits(), 10, 6, picture.bytesPerLine());
    ASSERT_EQ(shape.mosaicBlocks.size(), 4u);
    // The columns 0 to 9 add up to 45, so the mean blue is 20 x 45 / 10 = 90. Blue does not depend
    // on the row, so the six rows leave the mean as it is.
    EXPECT_EQ(shape.mosaicBlocks[0], (20 * 45) / 10 / 1); // mean of 0, 20, ..., 180 = 90
    // Not stale: a new picture changes nothing until the shape changes.
    const QImage other = checkerPicture(10, 6);
    shape.prepareMosaic(other.constBits(), 10, 6, other.bytesPerLine());
    EXPECT_EQ(shape.mosaicBlocks[0], 90);
    shape.markStale();
    shape.prepareMosaic(other.constBits(), 10, 6, other.bytesPerLine());
    // The checker picture has 7 white squares out of 15, a mean of about 119, so a recomputed
    // block cannot come out as 90 by chance.
    EXPECT_NE(shape.mosaicBlocks[0], 90);
}

// Checks the drawn mosaic: one flat colour per block, the right average, and nothing painted
// outside the outline.
TEST(ShapeMask, MosaicDrawsBlocksInsideTheShapeOnly)
{
    const QImage picture = coordinatePicture(40, 30);
    UIShapeDrawerRectangle shape;
    shape.setBounds(0.25f, 0.2f, 0.5f, 0.6f); // (10, 6) to (30, 24)
    shape.fillType = UIShapeDrawer::kFillMosaic;
    shape.effectSize = 4.0f;
    const QImage out = drawOver(shape, picture);
    // Block (3, 2) covers columns 12..15, rows 8..11: one colour, the block's average.
    const QRgb block = out.pixel(12, 8);
    // The block grid starts at the picture's origin, not at the shape's corner. Counted from the
    // shape's left edge at 10, the blocks would cover columns 10..13 and 14..17, and pixels 12 and
    // 15 would fall into different ones.
    EXPECT_EQ(out.pixel(15, 11), block);
    int sumBlue = 0;
    int sumGreen = 0;
    for (int yy = 8; yy < 12; ++yy)
        for (int xx = 12; xx < 16; ++xx) {
            // The sums use the wrapped bytes. Columns 12 to 15 hold blue 240, 4, 24 and 44, mean
            // 78; rows 8 to 11 hold green 64, 104, 144 and 184, mean 124.
            sumBlue += qBlue(picture.pixel(xx, yy));
            sumGreen += qGreen(picture.pixel(xx, yy));
        }
    // One level of tolerance leaves room for rounding in the average and in the drawing.
    EXPECT_LE(std::abs(qBlue(block) - sumBlue / 16), 1);
    EXPECT_LE(std::abs(qGreen(block) - sumGreen / 16), 1);
    // Outside the shape the picture is untouched.
    EXPECT_EQ(out.pixel(5, 5), picture.pixel(5, 5));
    EXPECT_EQ(out.pixel(35, 27), picture.pixel(35, 27));
    // At fade 0 the picture shows through unchanged up to its last column and row.
    shape.setBounds(0.0f, 0.0f, 1.0f, 1.0f);
    shape.fadeOpacity = 0.0f;
    const QImage through = drawOver(shape, picture);
    for (QPoint p : { QPoint(0, 0), QPoint(17, 9), QPoint(39, 29) })
        EXPECT_EQ(through.pixel(p), picture.pixel(p)) << p.x() << "," << p.y();
}

// Draws the same shape at both ends of the fade range, then without a source. The sample points
// include white squares, (30, 20) and (31, 21), and a black one, (26, 18), so a uniformly light or
// dark result cannot pass.
TEST(ShapeMask, BlurAtFadeZeroIsThePictureAndBlursOtherwise)
{
    const QImage picture = checkerPicture(60, 40);
    UIShapeDrawerEllipse shape;
    shape.setBounds(0.1f, 0.1f, 0.8f, 0.8f);
    shape.fillType = UIShapeDrawer::kFillBlur;
    shape.effectSize = 4.0f;
    shape.fadeOpacity = 0.0f;
    QImage out = drawOver(shape, picture);
    for (QPoint p : { QPoint(30, 20), QPoint(31, 21), QPoint(26, 18) })
        EXPECT_EQ(out.pixel(p), picture.pixel(p));
    shape.fadeOpacity = 1.0f;
    // fadeOpacity is a plain field, so the shape is marked stale by hand after the change and
    // before it is drawn again.
    shape.markStale();
    out = drawOver(shape, picture);
    for (QPoint p : { QPoint(30, 20), QPoint(31, 21), QPoint(26, 18) })
        EXPECT_NEAR(qGray(out.pixel(p)), 128, 20) << p.x() << "," << p.y();
    EXPECT_EQ(out.pixel(1, 1), picture.pixel(1, 1)); // outside the ellipse
    // Without a frame source the blur draws nothing.
    UID2D renderer;
    renderer.create(60, 40);
    renderer.beginDraw();
    renderer.drawBitmapAt(picture, 0.0f, 0.0f, 1.0f);
    // The shape has just been drawn with a blur, so this also checks that a kept result is not
    // painted once the source is gone.
    shape.setFrameSource(nullptr, nullptr, 0, 0);
    shape.drawD2D(renderer, false, false);
    renderer.endDraw();
    // This picture is read without the conversion to RGB32, so the alpha bits are set by hand to
    // match the opaque value an RGB32 image returns.
    EXPECT_EQ(renderer.pixels().pixel(30, 20) | 0xFF000000u, picture.pixel(30, 20));
}

// planBlur is called without a shape or a renderer, so the limits can be checked as plain numbers:
// the sigma used, the reduction factor, and the part of the picture that is read.
TEST(ShapeMask, BlurStrengthIsBoundedWhateverTheRecordAsks)
{
    struct Case {
        const char* name;
        double sigma;
        QRect region;
        double sigmaUsed;
        int reduction;
        QRect source;
        QRect reducedSource; // widened to whole blocks where the picture has room
    };
    const QSize hd(1920, 1080);
    // In these cases sigma is capped at the region's longer side, the reduction is sigma / 4
    // rounded up, and the source is the region widened by 3 x sigma, rounded up, and clipped to
    // the picture. For the small region: sigma 1000 becomes 30, 30 / 4 = 7.5 gives 8, and the
    // margin of 90 turns (100, 200) 30 x 20 into (10, 110) 210 x 200.
    const Case cases[] = {
        { "full frame at 1000", 1000.0, QRect(0, 0, 1920, 1080), 1000.0, 250, QRect(0, 0, 1920, 1080),
            QRect(0, 0, 1920, 1080) },
        { "small region caps sigma", 1000.0, QRect(100, 200, 30, 20), 30.0, 8, QRect(10, 110, 210, 200),
            QRect(10, 110, 216, 200) },
        { "direct below the threshold", 4.0, QRect(500, 500, 100, 50), 4.0, 1, QRect(488, 488, 124, 74),
            QRect(488, 488, 124, 74) },
        { "just above it", 4.5, QRect(500, 500, 100, 50), 4.5, 2, QRect(486, 486, 128, 78),
            QRect(486, 486, 128, 78) },
        { "at the right edge", 9.0, QRect(1880, 500, 40, 40), 9.0, 3, QRect(1853, 473, 67, 94),
            QRect(1851, 473, 69, 96) },
        { "not a number", std::nan(""), QRect(0, 0, 10, 10), 0.0, 1, QRect(0, 0, 10, 10), QRect(0, 0, 10, 10) },
        { "endless", HUGE_VAL, QRect(0, 0, 40, 10), 40.0, 10, QRect(0, 0, 160, 130), QRect(0, 0, 160, 130) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIShapeDrawer::BlurPlan plan = UIShapeDrawer::planBlur(c.sigma, c.region, hd);
        EXPECT_EQ(plan.sigma, c.sigmaUsed);
        EXPECT_EQ(plan.reduction, c.reduction);
        EXPECT_EQ(plan.source, c.source);
        // The source is widened to a multiple of the reduction. At 8, a width of 210 becomes 216.
        // At the right edge 67 has to become 69 for a reduction of 3, and as there is no room on
        // the right the left side moves from 1853 to 1851. The full frame at 250 has no room at
        // all and stays 1920 x 1080.
        EXPECT_EQ(plan.reducedSource, c.reducedSource);
        // The reduced copy's blur never needs more than the direct sigma.
        EXPECT_LE(plan.sigma / plan.reduction, UIShapeDrawer::kBlurDirectSigma);
    }

    // A full-frame record at 1000 blurs a copy of a few pixels: every pixel is near the mean.
    const QImage picture = shapetest::detailedPicture(1920, 1080);
    auto shape = UIShapeDrawer::create(L"TYPE=RECT : BOUND=(0,0,1,1) : FILL=(BLUR,1000)", {});
    ASSERT_NE(shape, nullptr);
    const QImage out = drawOver(*shape, picture);
    EXPECT_EQ(shape->lastBlur.reduction, 250);
    // 1920 / 250 = 7.68 and 1080 / 250 = 4.32, rounded up to 8 x 5: the blur has to run on at most
    // 40 pixels, however large the sigma in the record.
    EXPECT_LE(shape->lastBlur.blurredSize.width() * shape->lastBlur.blurredSize.height(), 8 * 5);
    // Smooth scaling down to a single pixel gives an approximate mean colour of the whole picture.
    // The sample points lie well away from the borders, and the wide tolerance allows for what is
    // left of the picture's large-scale shading.
    const QRgb mean = picture.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixel(0, 0);
    for (QPoint p : { QPoint(960, 540), QPoint(400, 300), QPoint(1500, 800) }) {
        EXPECT_NEAR(qRed(out.pixel(p)), qRed(mean), 40) << p.x();
        EXPECT_NEAR(qBlue(out.pixel(p)), qBlue(mean), 40) << p.x();
    }
}

// Compares the cheaper blur on a reduced copy with a full-size Gaussian, then counts the runs to
// show when the kept result is used.
TEST(ShapeMask, ReducedBlurMatchesAFullBlurAndIsKeptWhileThePictureStays)
{
    QImage picture = shapetest::detailedPicture(200, 150);
    UIShapeDrawerRectangle shape;
    shape.setBounds(0.2f, 0.2f, 0.6f, 0.6f); // (40, 30) to (160, 120)
    shape.fillType = UIShapeDrawer::kFillBlur;
    shape.effectSize = 9.0f; // reduced by 3
    const QImage out = drawOver(shape, picture);
    EXPECT_EQ(shape.lastBlur.reduction, 3);
    // Read without detaching: a detached picture counts as a new one.
    const cv::Mat whole(picture.height(), picture.width(), CV_8UC4, const_cast<uchar*>(picture.constBits()),
        picture.bytesPerLine());
    cv::Mat reference;
    // The matrix only wraps the picture's memory, so it has to be read before the picture is
    // changed further down. An empty kernel size makes OpenCV derive the kernel from sigma.
    cv::GaussianBlur(whole, reference, cv::Size(0, 0), 9.0, 9.0, cv::BORDER_REFLECT_101);
    int worst = 0;
    // The shape covers (40, 30) to (160, 120). The comparison stays two pixels inside, so blending
    // along the outline does not count as a blur error.
    for (int yy = 32; yy < 118; ++yy)
        for (int xx = 42; xx < 158; ++xx) {
            // The matrix is addressed row first, the image column first. The channels are in the
            // order blue, green, red, alpha.
            const cv::Vec4b want = reference.at<cv::Vec4b>(yy, xx);
            const QRgb got = out.pixel(xx, yy);
            worst = std::max({ worst, std::abs(qBlue(got) - want[0]), std::abs(qGreen(got) - want[1]),
                std::abs(qRed(got) - want[2]) });
        }
    EXPECT_LE(worst, 10);
    EXPECT_EQ(out.pixel(20, 20), picture.pixel(20, 20)); // outside the shape

    // Repaints of the same picture reuse the blur; a new picture, place or strength blurs again.
    EXPECT_EQ(shape.lastBlur.runs, 1u);
    // drawOver makes a new target each time, so an unchanged run count shows that the shape itself
    // keeps the blur.
    for (int i = 0; i < 5; ++i)
        drawOver(shape, picture);
    EXPECT_EQ(shape.lastBlur.runs, 1u);
    // The changed pixel lies inside the shape, so keeping the old blur would show an outdated
    // picture.
    picture.setPixel(100, 75, qRgb(255, 0, 0));
    drawOver(shape, picture);
    EXPECT_EQ(shape.lastBlur.runs, 2u);
    shape.setBounds(0.25f, 0.2f, 0.6f, 0.6f);
    drawOver(shape, picture);
    EXPECT_EQ(shape.lastBlur.runs, 3u);
    // There is no markStale call here: unlike the mosaic blocks, the kept blur has to notice a
    // changed strength by itself. At 2 the blur is direct again, hence the reduction of 1.
    shape.effectSize = 2.0f;
    drawOver(shape, picture);
    EXPECT_EQ(shape.lastBlur.runs, 4u);
    EXPECT_EQ(shape.lastBlur.reduction, 1);
}

// The blur written straight into the target paints what the toolkit's brush fill paints under
// a clip (which takes the general path): each outline, reduced and direct blurs, and canvases
// scaled by whole and by fractional factors.
TEST(ShapeMask, DirectBlurPaintsWhatTheGeneralFillPaints)
{
    const QImage picture = shapetest::detailedPicture(320, 200);
    struct Case {
        const char* name;
        const wchar_t* record;
        float scale;
        int left, top;
    };
    // Strengths up to 4 are blurred directly and larger ones on a reduced copy, so the records
    // cover both. The non-zero left and top values show errors that would cancel out at the
    // origin.
    const Case cases[] = {
        { "rectangle, reduced", L"TYPE=RECT : BOUND=(0.2,0.25,0.5,0.45) : FILL=(BLUR,9)", 1.0f, 0, 0 },
        { "turned ellipse, direct", L"TYPE=ELLIPSE : BOUND=(0.15,0.2,0.6,0.5) : ROTATE=20 : FILL=(BLUR,3)", 1.0f,
            0, 0 },
        { "polygon", L"TYPE=POLY : BOUND=(0.1,0.2,0.5,0.4) : FILL=(BLUR,8)\n\tV=(0.1,0.2)\n\tV=(0.6,0.3)\n\tV=(0.35,0.6)",
            1.0f, 0, 0 },
        { "rectangle, canvas twice as large", L"TYPE=RECT : BOUND=(0.3,0.2,0.4,0.5) : FILL=(BLUR,12)", 2.0f, 10, 6 },
        { "ellipse, canvas 1.5 times as large", L"TYPE=ELLIPSE : BOUND=(0.2,0.2,0.5,0.6) : FILL=(BLUR,6)", 1.5f, 7, 3 },
        { "direct blur, canvas twice as large", L"TYPE=RECT : BOUND=(0.2,0.3,0.5,0.4) : FILL=(BLUR,2)", 2.0f, 4, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = int(picture.width() * c.scale);
        const int height = int(picture.height() * c.scale);
        const QImage shown = picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Each call reads the record into a new shape, so no blur kept by one path can be reused
        // by the other. The clip covers the whole target: it selects the path but hides no pixel.
        auto paint = [&](bool clipped, bool* direct) {
            auto shape = shapetest::readRecord(c.record);
            UID2D renderer;
            renderer.create(width + 2 * c.left, height + 2 * c.top);
            renderer.beginDraw();
            renderer.clear({ 0.0f, 0.0f, 0.0f, 1.0f });
            renderer.drawBitmapAt(shown, float(c.left), float(c.top), 1.0f);
            if (clipped)
                renderer.painter()->setClipRect(QRect(0, 0, renderer.width(), renderer.height()));
            shape->setCanvasGeometry(c.left, c.top, width, height, c.scale);
            // The frame source is the picture at its own size even when the canvas shows it
            // enlarged; the scale passed with the canvas geometry connects the two.
            shape->setFrameSource(picture.constBits(), &picture, picture.width(), picture.height());
            shape->drawD2D(renderer, false, false);
            renderer.endDraw();
            *direct = shape->lastBlur.direct;
            return renderer.pixels().convertToFormat(QImage::Format_RGB32);
        };
        // Both flags start with the opposite of the expected value, so they pass only if paint has
        // really written them.
        bool direct = false;
        bool general = true;
        const QImage fast = paint(false, &direct);
        const QImage slow = paint(true, &general);
        EXPECT_TRUE(direct);
        EXPECT_FALSE(general);
        int worst = 0;
        int blurred = 0;
        for (int yy = 0; yy < fast.height(); ++yy)
            for (int xx = 0; xx < fast.width(); ++xx) {
                const QRgb a = fast.pixel(xx, yy);
                const QRgb b = slow.pixel(xx, yy);
                worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                    std::abs(qBlue(a) - qBlue(b)) });
                // Takes the canvas position back to the shown picture. Pixels in the margin around
                // it fall outside its rectangle and are not counted.
                const QPoint under(xx - c.left, yy - c.top);
                if (shown.rect().contains(under) && std::abs(qGray(a) - qGray(shown.pixel(under))) > 40)
                    ++blurred;
            }
        EXPECT_LE(worst, 3);
        // Without this count two paths that both painted nothing would agree perfectly and pass.
        EXPECT_GT(blurred, 200); // the blur changed the picture
    }
}

TEST(ShapeMask, FillsStayInsideThePicture)
{
    // A 40 x 30 picture shown at (30, 10) of a black 100 x 50 target; the shape reaches 20
    // pixels left of it and 10 below it.
    const QImage picture = coordinatePicture(40, 30);
    struct Case {
        const char* name;
        std::int32_t fill;
        float fade;
    } cases[] = { { "blur", UIShapeDrawer::kFillBlur, 1.0f }, { "unblurred", UIShapeDrawer::kFillBlur, 0.0f },
        { "mosaic", UIShapeDrawer::kFillMosaic, 1.0f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIShapeDrawerRectangle shape;
        // On the canvas the shape covers x from 30 - 20 = 10 to 50 and y from 10 + 15 = 25 to 49,
        // so it sticks out of the picture on the left and at the bottom.
        shape.setBounds(-0.5f, 0.5f, 1.0f, 0.8f);
        shape.fillType = c.fill;
        shape.effectSize = 3.0f;
        shape.fadeOpacity = c.fade;
        UID2D renderer;
        renderer.create(100, 50);
        renderer.beginDraw();
        renderer.clear({ 0.0f, 0.0f, 0.0f, 1.0f });
        renderer.drawBitmapAt(picture, 30.0f, 10.0f, 1.0f);
        shape.setCanvasGeometry(30, 10, 40, 30, 1.0f);
        shape.prepareMosaic(picture.constBits(), 40, 30, picture.bytesPerLine());
        shape.setFrameSource(picture.constBits(), &picture, 40, 30);
        shape.drawD2D(renderer, false, false);
        renderer.endDraw();
        const QImage out = renderer.pixels().convertToFormat(QImage::Format_RGB32);
        int painted = 0;
        // The scan starts at the shape's top row and runs to the bottom of the target, so it
        // covers each place where the fill could spill over. That is also why the picture test
        // below needs no upper row limit.
        for (int yy = 25; yy < 50; ++yy)
            for (int xx = 0; xx < 100; ++xx) {
                const bool inPicture = xx >= 30 && xx < 70 && yy < 40;
                if (!inPicture)
                    painted += out.pixel(xx, yy) != qRgb(0, 0, 0);
            }
        EXPECT_EQ(painted, 0);
        // Inside the picture the fill is there: picture column 5 of row 20 is drawn from the
        // picture (its red byte 7 shows), not left black.
        EXPECT_NEAR(qRed(out.pixel(35, 30)), 7, 3);
        // Canvas (35, 30) is picture (5, 20), whose green is 800 modulo 256 = 32. An unpainted
        // black pixel would fail both checks, as red 0 lies outside 4 to 10.
        EXPECT_GT(qGreen(out.pixel(35, 30)), 0);
    }
}

// Checks how a bitmap becomes runs: the last column is inclusive, and a run still open at the
// window's right edge is closed there instead of continuing in the next row.
TEST(ShapeMask, RunsEndAtTheLastSetPixelOrTheWindowEdge)
{
    // Window = the whole 10 x 3 picture (the shape covers it).
    UIShapeDrawerRectangle shape;
    shape.setBounds(0.0f, 0.0f, 1.0f, 1.0f);
    QImage bitmap(10, 3, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(0);
    for (int c : { 2, 3, 4, 7, 8, 9 })
        bitmap.setPixel(c, 0, 0x40FFFFFFu); // antialiased pixels count
    bitmap.setPixel(0, 2, 0xFFFFFFFFu);
    const auto mask = shape.createMaskFromBitmap(10, 3, bitmap);
    ASSERT_TRUE(mask);
    const std::vector<MaskRun> runs = runsOf(*mask);
    ASSERT_EQ(runs.size(), 3u);
    // The fields are first column, row, last column, reserved. Row 1 has no set pixel and so gives
    // no run, and the single pixel in row 2 gives a run that starts and ends in column 0.
    const MaskRun expected[] = { { 2, 0, 4, 0 }, { 7, 0, 9, 0 }, { 0, 2, 0, 0 } };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(runs[i].firstColumn, expected[i].firstColumn) << i;
        EXPECT_EQ(runs[i].row, expected[i].row) << i;
        EXPECT_EQ(runs[i].lastColumn, expected[i].lastColumn) << i;
        EXPECT_EQ(runs[i].reserved, 0);
    }
    // The size fits and only the pixel format differs: a bitmap without an alpha channel is
    // refused with an empty result.
    EXPECT_FALSE(shape.createMaskFromBitmap(10, 3, QImage(10, 3, QImage::Format_Grayscale8)));
}

TEST(ShapeMask, ShapeMasksFollowPlaceAndPicture)
{
    struct Case {
        const char* name;
        float x, y, w, h;
        std::size_t runs;
        int firstColumn;
        int lastColumn;
    };
    // A 100 x 50 picture; rectangles give one run per covered row.
    const Case cases[] = {
        { "inside", 0.1f, 0.2f, 0.5f, 0.4f, 20, 10, 59 },
        // Half pixels at both ends: the partly covered columns 10 and 30 belong to the runs.
        { "half pixels", 0.105f, 0.2f, 0.2f, 0.4f, 20, 10, 30 },
        { "partly left and above", -0.2f, -0.2f, 0.5f, 0.5f, 15, 0, 29 },
        { "entirely outside", 1.5f, 0.2f, 0.3f, 0.3f, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIShapeDrawerRectangle shape;
        shape.setBounds(c.x, c.y, c.w, c.h);
        const auto mask = shape.createMask(100, 50);
        // A shape entirely outside the picture still gets a mask object, one with no runs, so
        // callers can tell it from the refusal of a bad bitmap.
        ASSERT_TRUE(mask);
        const std::vector<MaskRun> runs = runsOf(*mask);
        // One run per covered row: 0.4 x 50 = 20 rows inside, and for the shape partly above the
        // picture, rows -10 to 15 clipped to 15. Its columns -20 to 30 are clipped to 0..29.
        ASSERT_EQ(runs.size(), c.runs);
        if (!runs.empty()) {
            EXPECT_EQ(runs.front().firstColumn, c.firstColumn);
            EXPECT_EQ(runs.front().lastColumn, c.lastColumn);
        }
    }
    // An ellipse 40 wide and 20 high turned a quarter: it stands 20 wide and 40 high.
    UIShapeDrawerEllipse ellipse;
    // On 80 x 80 pixels this is (20, 30) to (60, 50) about (40, 40). Turned a quarter it covers
    // columns 30 to 50 and rows 20 to 60; the limits below leave room for antialiased pixels at
    // the rim.
    ellipse.setBounds(0.25f, 0.375f, 0.5f, 0.25f);
    ellipse.rotation = 90.0f;
    const auto mask = ellipse.createMask(80, 80);
    ASSERT_TRUE(mask);
    const std::vector<MaskRun> runs = runsOf(*mask);
    ASSERT_GE(runs.size(), 38u);
    EXPECT_LE(runs.size(), 42u);
    for (const MaskRun& r : runs) {
        EXPECT_GE(r.firstColumn, 29);
        EXPECT_LE(r.lastColumn, 50);
        EXPECT_GE(r.row, 19);
        EXPECT_LE(r.row, 60);
    }
}

// Checks that the runs survive the change of page in order, and that the callback can end the
// walk.
TEST(ShapeMask, RunsGoOnToNewPagesAndForEachStops)
{
    // A tall rectangle: one run per row, 1200 rows.
    UIShapeDrawerRectangle shape;
    shape.setBounds(0.0f, 0.0f, 0.5f, 1.0f);
    const auto mask = shape.createMask(10, 1200);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->count(), 1200u);
    // With 1200 runs on two pages the page change falls somewhere inside the rows. The consecutive
    // row numbers checked below show that no run is lost, repeated or moved there.
    EXPECT_EQ(mask->pageCount(), 2u);
    int expectedRow = 0;
    mask->forEach([&](const MaskRun* r) {
        EXPECT_EQ(r->row, expectedRow);
        ++expectedRow;
        return true;
    });
    EXPECT_EQ(expectedRow, 1200);
    int calls = 0;
    // The callback returns true at the first and second call and false at the third, so exactly 3
    // calls mean that the walk stops at once.
    mask->forEach([&](const MaskRun*) { return ++calls < 3; });
    EXPECT_EQ(calls, 3);
}

// Uncropped, the matrix has the size of the picture. Cropped, it has the size of the shape's box
// clipped to the picture: for the one partly left, columns -10 to 20 leave 20 and rows 40 to 60
// leave 20. Outside the picture it is empty.
TEST(ShapeMask, GreyMatrixSizeAndValues)
{
    struct Case {
        const char* name;
        float x, y, w, h;
        bool crop;
        int cols;
        int rows;
    };
    const Case cases[] = {
        { "whole image", 0.1f, 0.1f, 0.5f, 0.5f, false, 100, 80 },
        { "cropped", 0.1f, 0.1f, 0.5f, 0.5f, true, 50, 40 },
        { "larger than the picture", -0.5f, -0.5f, 2.0f, 2.0f, true, 100, 80 },
        { "partly left", -0.1f, 0.5f, 0.3f, 0.25f, true, 20, 20 },
        { "outside", 2.0f, 2.0f, 0.1f, 0.1f, true, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIShapeDrawerRectangle shape;
        shape.setBounds(c.x, c.y, c.w, c.h);
        const cv::Mat m = shape.createMaskMat(100, 80, c.crop);
        EXPECT_EQ(m.cols, c.cols);
        EXPECT_EQ(m.rows, c.rows);
        if (!m.empty())
            EXPECT_EQ(m.type(), CV_8UC1);
    }
    UIShapeDrawerRectangle shape;
    shape.setBounds(0.1f, 0.1f, 0.5f, 0.5f); // (10, 8) to (60, 48)
    const cv::Mat whole = shape.createMaskMat(100, 80, false);
    // The arguments are row, then column: (20, 30) lies inside the shape, and (20, 70) is right of
    // its edge at column 60.
    EXPECT_EQ(whole.at<std::uint8_t>(20, 30), 255);
    EXPECT_EQ(whole.at<std::uint8_t>(5, 5), 0);
    EXPECT_EQ(whole.at<std::uint8_t>(20, 70), 0);
    const cv::Mat cropped = shape.createMaskMat(100, 80, true);
    EXPECT_EQ(cropped.at<std::uint8_t>(0, 0), 255); // origin at the shape's corner
    // The last element, row 39 and column 49, is picture pixel (59, 47), the shape's last one.
    EXPECT_EQ(cropped.at<std::uint8_t>(39, 49), 255);
    // A class without a region gives an empty matrix.
    UIShapeDrawerEllipse ellipse;
    ellipse.setBounds(0.0f, 0.0f, 1.0f, 1.0f);
    const cv::Mat round = ellipse.createMaskMat(40, 40, false);
    EXPECT_EQ(round.at<std::uint8_t>(20, 20), 255);
    // This corner lies inside the ellipse's bounding box but outside its outline, so the matrix
    // follows the outline and not the box.
    EXPECT_EQ(round.at<std::uint8_t>(1, 1), 0);
}

TEST(ShapeMask, SheetOfRegionFills)
{
    // A detailed picture: gradients, lines and text.
    QImage picture(360, 200, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the picture's pixels are handed to the shapes;
        // an image should not be read while a painter is still active on it.
        QPainter p(&picture);
        QLinearGradient g(0, 0, 360, 200);
        g.setColorAt(0, QColor(30, 90, 160));
        g.setColorAt(1, QColor(220, 160, 40));
        p.fillRect(picture.rect(), g);
        p.setPen(QPen(Qt::white, 2));
        for (int i = 0; i < 360; i += 12)
            p.drawLine(i, 0, 360 - i, 200);
        p.setFont(QFont("DejaVu Sans", 18));
        p.drawText(QRect(0, 80, 360, 40), Qt::AlignCenter, "ABC 123 plate");
    }
    struct Fill {
        float x;
        std::int32_t type;
        float fade;
        bool ellipse;
    };
    const Fill fills[] = {
        { 0.02f, UIShapeDrawer::kFillBlur, 1.0f, false },
        { 0.27f, UIShapeDrawer::kFillMosaic, 1.0f, true },
        { 0.52f, UIShapeDrawer::kFillBlur, 0.5f, true },
        { 0.77f, UIShapeDrawer::kFillMosaic, 0.5f, false },
    };
    UID2D renderer;
    renderer.create(360, 200);
    renderer.beginDraw();
    renderer.drawBitmapAt(picture, 0.0f, 0.0f, 1.0f);
    for (const Fill& f : fills) {
        // The two branches make pointers to different classes, so one is converted to the base
        // pointer to give the conditional expression a common type.
        std::unique_ptr<UIShapeDrawer> shape = f.ellipse
            ? std::unique_ptr<UIShapeDrawer>(std::make_unique<UIShapeDrawerEllipse>())
            : std::make_unique<UIShapeDrawerRectangle>();
        shape->setBounds(f.x, 0.3f, 0.21f, 0.4f);
        shape->rotation = 15.0f;
        shape->fillType = f.type;
        shape->fadeOpacity = f.fade;
        shape->strokeType = UIShapeDrawer::kStrokeLine;
        shape->strokeWidth = 2.0f;
        shape->setCanvasGeometry(0, 0, 360, 200, 1.0f);
        shape->prepareMosaic(picture.constBits(), 360, 200, picture.bytesPerLine());
        shape->setFrameSource(picture.constBits(), &picture, 360, 200);
        shape->drawD2D(renderer, false, false);
    }
    renderer.endDraw();
    const QImage out = renderer.pixels();
    zyntest::savePng(out, "shapes-region-fills");
    // The mosaic flattened the detail inside it: neighbours inside one block are equal.
    EXPECT_EQ(out.pixel(131, 101), out.pixel(132, 101));
}

// clipImage keeps the picture's size and makes what lies outside the outline transparent instead
// of cutting it off. A fill type without a name of its own is labelled NA and not treated as an
// error.
TEST(ShapeMask, ClipKeepsOnlyTheInsideAndUnknownFillsAreNA)
{
    const QImage picture = coordinatePicture(40, 20);
    UIShapeDrawerEllipse ellipse;
    ellipse.setBounds(0.0f, 0.0f, 1.0f, 1.0f);
    const QImage clipped = ellipse.clipImage(picture);
    ASSERT_EQ(clipped.size(), picture.size());
    EXPECT_EQ(qAlpha(clipped.pixel(0, 0)), 0);
    EXPECT_EQ(clipped.pixel(20, 10), picture.pixel(20, 10));
    ellipse.fillType = 7;
    EXPECT_EQ(ellipse.fillTypeLabel(), L"NA");
}

TEST(ShapeMask, FillsFollowTheCanvasScale)
{
    // A 40 x 30 picture shown at twice its size with the image rectangle at (10, 6).
    const QImage picture = coordinatePicture(40, 30);
    // The default scaling repeats pixels without smoothing, so each picture pixel becomes an exact
    // 2 x 2 square.
    const QImage shown = picture.scaled(80, 60);
    UIShapeDrawerRectangle mosaic;
    mosaic.setBounds(0.25f, 0.2f, 0.5f, 0.6f);
    mosaic.fillType = UIShapeDrawer::kFillMosaic;
    // The block size counts picture pixels, so at canvas scale 2 a block of 4 is 8 canvas pixels
    // wide.
    mosaic.effectSize = 4.0f;
    UIShapeDrawerRectangle blur;
    blur.setBounds(0.25f, 0.2f, 0.5f, 0.6f);
    blur.fillType = UIShapeDrawer::kFillBlur;
    blur.fadeOpacity = 0.0f;
    for (UIShapeDrawer* shape :
        { static_cast<UIShapeDrawer*>(&mosaic), static_cast<UIShapeDrawer*>(&blur) }) {
        UID2D renderer;
        renderer.create(100, 72);
        renderer.beginDraw();
        renderer.clear({ 0.0f, 0.0f, 0.0f, 1.0f });
        renderer.drawBitmapAt(shown, 10.0f, 6.0f, 1.0f);
        shape->setCanvasGeometry(10, 6, 80, 60, 2.0f);
        shape->prepareMosaic(picture.constBits(), 40, 30, picture.bytesPerLine());
        shape->setFrameSource(picture.constBits(), &picture, 40, 30);
        shape->drawD2D(renderer, false, false);
        renderer.endDraw();
        const QImage out = renderer.pixels().convertToFormat(QImage::Format_RGB32);
        if (shape == &mosaic) {
            // Block (3, 2) is picture columns 12..15 and rows 8..11: canvas 34..41 by 22..29.
            EXPECT_EQ(out.pixel(34, 22), out.pixel(41, 29));
            // Columns 42 and 33 are the first canvas columns past the block on either side. A grid
            // that is one pixel off, or that ignores the image's left edge at 10, would make one
            // of these checks fail.
            EXPECT_NE(out.pixel(34, 22), out.pixel(42, 22));
            EXPECT_NE(out.pixel(34, 22), out.pixel(33, 22));
        } else {
            // Unblurred, the picture lies where the canvas shows it (smoothed enlargement blends
            // a quarter of the next column in; a shift by one column would differ by 20).
            for (QPoint p : { QPoint(14, 9), QPoint(20, 15) })
                EXPECT_NEAR(
                    qBlue(out.pixel(10 + 2 * p.x() + 1, 6 + 2 * p.y() + 1)), qBlue(picture.pixel(p)), 6);
        }
    }
}
