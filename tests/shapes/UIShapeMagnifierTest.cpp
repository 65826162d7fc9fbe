// The magnifier fill: the view's geometry (scale, offset, clamping at the picture's edges), the
// super-resolution networks (scale choice, one load per scale, one run per unchanged picture,
// missing or broken models falling back to interpolation), and sheets of the looks.
#include "ShapeTestSupport.h"
#include "support/RenderToPng.h"

#include "core/CFLog.h"
#include "platform/KnownFolders.h"
#include "shapes/UIShapeDrawerEllipse.h"
#include "shapes/UIShapeDrawerPolygon.h"
#include "shapes/UIShapeDrawerRectangle.h"
#include "shapes/UIShapeSuperRes.h"
#include "ui/render/UID2D.h"
#include "ui/theme/UIResourceManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

namespace
{

std::wstring modelFolder()
{
    const char* source = std::getenv("ZYN_SOURCE_DIR");
    return QString("%1/resources/superres").arg(source ? source : ".").toStdWString();
}

// B = step x column, G = step x row (modulo 256), R = 50: every pixel says where it is.
QImage coordinatePicture(int width, int height, int step = 2)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int yy = 0; yy < height; ++yy)
        for (int xx = 0; xx < width; ++xx)
            image.setPixel(xx, yy, qRgb(50, (step * yy) & 0xFF, (step * xx) & 0xFF));
    return image;
}

// A magnifier rectangle over picture shown at (left, top) of a grey target, canvas scale 1.
struct Scene {
    QImage picture;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

QImage drawScene(const Scene& scene, UIShapeDrawer& shape, bool editing = false)
{
    UID2D renderer;
    renderer.create(scene.width, scene.height);
    renderer.beginDraw();
    renderer.clear({ 0.5f, 0.5f, 0.5f, 1.0f });
    renderer.drawBitmapAt(scene.picture, static_cast<float>(scene.left), static_cast<float>(scene.top), 1.0f);
    shape.setCanvasGeometry(scene.left, scene.top, scene.picture.width(), scene.picture.height(), 1.0f);
    shape.setFrameSource(
        scene.picture.constBits(), &scene.picture, scene.picture.width(), scene.picture.height());
    shape.drawD2D(renderer, editing, false);
    renderer.endDraw();
    return renderer.pixels().convertToFormat(QImage::Format_RGB32);
}

void makeMagnifier(UIShapeDrawer& shape, float scale, int algorithm)
{
    shape.fillType = UIShapeDrawer::kFillMagnifier;
    shape.magnifierScale = scale;
    shape.magnifierAlgorithm = algorithm;
}

// The largest difference of one channel between two pictures of the same size, over a rectangle.
int largestDifference(const QImage& a, const QImage& b, const QRect& area)
{
    int worst = 0;
    for (int yy = area.top(); yy <= area.bottom(); ++yy)
        for (int xx = area.left(); xx <= area.right(); ++xx) {
            const QRgb p = a.pixel(xx, yy);
            const QRgb q = b.pixel(xx, yy);
            worst = std::max({ worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                      std::abs(qBlue(p) - qBlue(q)) });
        }
    return worst;
}

} // namespace

TEST(ShapeMagnifier, ViewIsTheOutlineScaledAboutItsCentreAndShiftedByTheOffset)
{
    const Scene scene { coordinatePicture(100, 80), 0, 0, 100, 80 };
    struct Case {
        float scale;
        float offsetX;
        float offsetY;
        QRectF backdrop;
    } cases[] = {
        // The shape covers (40, 32) to (60, 48): 20 x 16 canvas pixels about (50, 40).
        { 2.0f, 0.0f, 0.0f, QRectF(30, 24, 40, 32) },
        { 2.0f, 0.5f, 0.0f, QRectF(40, 24, 40, 32) }, // half the shape's width to the right
        { 3.0f, 0.0f, -0.25f, QRectF(20, 12, 60, 48) },
        { 1.5f, -1.0f, 1.0f, QRectF(15, 44, 30, 24) },
    };
    for (const Case& c : cases) {
        UIShapeDrawerRectangle shape;
        shape.setBounds(0.4f, 0.4f, 0.2f, 0.2f);
        makeMagnifier(shape, c.scale, 1);
        shape.magnifierOffsetX = c.offsetX;
        shape.magnifierOffsetY = c.offsetY;
        drawScene(scene, shape);
        const QRectF b = shape.magnifierBackdrop;
        EXPECT_NEAR(b.left(), c.backdrop.left(), 1e-3) << c.scale << " " << c.offsetX;
        EXPECT_NEAR(b.top(), c.backdrop.top(), 1e-3) << c.scale << " " << c.offsetY;
        EXPECT_NEAR(b.width(), c.backdrop.width(), 1e-3);
        EXPECT_NEAR(b.height(), c.backdrop.height(), 1e-3);
        // The source is the region under the shape; inside the picture nothing is pulled in.
        EXPECT_EQ(shape.magnifierSource, QRectF(40, 32, 20, 16));
        EXPECT_EQ(shape.magnifierDestination, shape.magnifierBackdrop);
    }
}

TEST(ShapeMagnifier, TurnedShapeShowsThePictureUnderItsTurnedOutline)
{
    // A 20 x 16 rectangle about (50, 40) turned a quarter stands 16 wide and 20 high.
    const Scene scene { coordinatePicture(100, 80, 4), 0, 0, 100, 80 };
    UIShapeDrawerRectangle shape;
    shape.setBounds(0.4f, 0.4f, 0.2f, 0.2f);
    shape.setRotation(90.0f);
    makeMagnifier(shape, 2.0f, 1);
    const QImage out = drawScene(scene, shape);
    EXPECT_NEAR(shape.magnifierSource.left(), 42.0, 1e-3);
    EXPECT_NEAR(shape.magnifierSource.top(), 30.0, 1e-3);
    EXPECT_NEAR(shape.magnifierSource.width(), 16.0, 1e-3);
    EXPECT_NEAR(shape.magnifierSource.height(), 20.0, 1e-3);
    // The view (34..66 by 20..60) shows the picture enlarged about the centre: canvas (50, 22)
    // shows picture row 31, canvas (36, 40) picture column 43.
    EXPECT_NEAR(qGreen(out.pixel(50, 22)), 4 * 30.75, 3);
    EXPECT_NEAR(qBlue(out.pixel(36, 40)), 4 * 42.75, 3);
}

TEST(ShapeMagnifier, ClampFollowsACanvasLargerThanThePicture)
{
    // A 100 x 80 picture shown twice its size at (40, 10); the shape half outside its left edge.
    const QImage picture = coordinatePicture(100, 80, 2);
    const QImage shown = picture.scaled(200, 160);
    UIShapeDrawerRectangle shape;
    shape.setBounds(-0.1f, 0.4f, 0.2f, 0.2f); // picture -10..10, canvas 20..60
    makeMagnifier(shape, 2.0f, 1);
    UID2D renderer;
    renderer.create(280, 180);
    renderer.beginDraw();
    renderer.clear({ 0.5f, 0.5f, 0.5f, 1.0f });
    renderer.drawBitmapAt(shown, 40.0f, 10.0f, 1.0f);
    shape.setCanvasGeometry(40, 10, 200, 160, 2.0f);
    shape.setFrameSource(picture.constBits(), &picture, 100, 80);
    shape.drawD2D(renderer, false, false);
    renderer.endDraw();
    const QImage out = renderer.pixels().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shape.magnifierSource, QRectF(0, 32, 10, 16));
    EXPECT_NEAR(shape.magnifierBackdrop.left(), 0.0, 1e-3);
    // The clipped 10 picture columns are 20 canvas pixels, 40 when enlarged.
    EXPECT_NEAR(shape.magnifierDestination.left(), 40.0, 1e-3);
    EXPECT_NEAR(shape.magnifierDestination.right(), 80.0, 1e-3);
    // Canvas 60 shows picture column 5 (the region's middle) where the shape's middle lies.
    EXPECT_NEAR(qBlue(out.pixel(60, 90)), 2 * 5, 4);
    EXPECT_EQ(out.pixel(20, 90), qRgb(0, 0, 0)); // backdrop left of the picture
}

TEST(ShapeMagnifier, TurnedPolygonTakesItsSourceFromItsVertices)
{
    // The polygon's vertices are turned already: its source is their box, not turned again.
    const Scene scene { coordinatePicture(100, 80), 0, 0, 100, 80 };
    UIShapeDrawerPolygon polygon;
    polygon.setCanvasGeometry(0, 0, 100, 80, 1.0f);
    polygon.setBounds(0.4f, 0.4f, 0.2f, 0.2f);
    polygon.setRotation(30.0f);
    makeMagnifier(polygon, 2.0f, 1);
    drawScene(scene, polygon);
    ASSERT_NE(polygon.rotation, 0.0f);
    QPolygonF corners;
    for (const ShapeVertex& v : polygon.vertices)
        corners << QPointF(100.0 * v.x, 80.0 * v.y);
    const QRectF box = corners.boundingRect();
    EXPECT_NEAR(polygon.magnifierSource.left(), box.left(), 1e-3);
    EXPECT_NEAR(polygon.magnifierSource.top(), box.top(), 1e-3);
    EXPECT_NEAR(polygon.magnifierSource.right(), box.right(), 1e-3);
    EXPECT_NEAR(polygon.magnifierSource.bottom(), box.bottom(), 1e-3);
}

TEST(ShapeMagnifier, InterpolatedViewShowsTheRegionEnlargedAndTheHitTestFindsIt)
{
    const Scene scene { coordinatePicture(100, 80, 4), 0, 0, 100, 80 };
    UIShapeDrawerRectangle shape;
    shape.setBounds(0.4f, 0.4f, 0.2f, 0.2f);
    makeMagnifier(shape, 2.0f, 1);
    shape.magnifierOffsetX = 1.0f; // the view to the right: (50, 24) to (90, 56)
    const QImage out = drawScene(scene, shape);
    // Canvas (60, 30) shows picture (45, 35), canvas (84, 50) picture (57, 45).
    for (const auto& [canvas, picture] : { std::pair { QPoint(60, 30), QPoint(45, 35) },
             std::pair { QPoint(84, 50), QPoint(57, 45) } }) {
        const QRgb got = out.pixel(canvas);
        const QRgb want = scene.picture.pixel(picture);
        EXPECT_NEAR(qBlue(got), qBlue(want), 4) << canvas.x();
        EXPECT_NEAR(qGreen(got), qGreen(want), 4) << canvas.y();
    }
    // Outside the view the picture is untouched.
    EXPECT_EQ(out.pixel(95, 70), scene.picture.pixel(95, 70));
    // The view can be grabbed where it leaves the shape.
    EXPECT_TRUE(shape.hitTest(QPoint(80, 40), true, nullptr));
    EXPECT_EQ(shape.hoveredPart, UIShapeDrawer::kPartMagnifier);
}

TEST(ShapeMagnifier, SourceLeavingThePictureIsClampedAndTheViewStaysAligned)
{
    // The picture at (40, 10) of a 200 x 100 target; the shape half outside its left edge.
    const Scene scene { coordinatePicture(100, 80, 9), 40, 10, 200, 100 };
    UIShapeDrawerRectangle shape;
    shape.setBounds(-0.1f, 0.4f, 0.2f, 0.2f); // canvas 30..50 about 40; picture -10..10
    makeMagnifier(shape, 2.0f, 1);
    const QImage out = drawScene(scene, shape);
    EXPECT_EQ(shape.magnifierSource.left(), 0.0);
    EXPECT_EQ(shape.magnifierSource.right(), 10.0);
    EXPECT_NEAR(shape.magnifierBackdrop.left(), 20.0, 1e-3); // the whole enlarged outline
    EXPECT_NEAR(shape.magnifierDestination.left(), 40.0, 1e-3); // moved right by 10 x 2
    EXPECT_NEAR(shape.magnifierDestination.right(), 60.0, 1e-3);
    // Black backdrop where the source has no picture; the region aligned where it has.
    const int row = 10 + 40;
    EXPECT_EQ(out.pixel(25, row), qRgb(0, 0, 0));
    const QRgb shown = out.pixel(45, row); // picture column 2.5
    EXPECT_NEAR(qBlue(shown), 9 * 2.5, 6);
    EXPECT_NEAR(qRed(out.pixel(15, row)), 128, 1); // outside the view: the background

    // Entirely outside the picture: nothing to enlarge, only the backdrop.
    UIShapeDrawerRectangle outside;
    outside.setBounds(-0.5f, 0.4f, 0.2f, 0.2f);
    makeMagnifier(outside, 2.0f, 2);
    ShapeSuperResModels models(modelFolder());
    outside.superResModels = &models;
    drawScene(scene, outside);
    EXPECT_EQ(models.runs(), 0u);
}

TEST(ShapeMagnifier, SuperResolutionNetworkByMagnifierScale)
{
    const Scene scene { coordinatePicture(120, 90), 0, 0, 120, 90 };
    struct Case {
        float scale;
        int network;
    } cases[] = { { 1.5f, 2 }, { 2.0f, 2 }, { 2.5f, 3 }, { 3.0f, 3 }, { 3.5f, 4 }, { 8.0f, 4 } };
    for (const Case& c : cases) {
        ShapeSuperResModels models(modelFolder());
        UIShapeDrawerRectangle shape;
        shape.superResModels = &models;
        shape.setBounds(0.4f, 0.4f, 0.2f, 0.2f); // picture region (48, 36) 24 x 18
        makeMagnifier(shape, c.scale, 2);
        const QImage out = drawScene(scene, shape);
        EXPECT_EQ(ShapeSuperResModels::modelScale(c.scale), c.network);
        EXPECT_EQ(models.loadedKeys(), std::vector<std::string> { "ESPCN" + std::to_string(c.network) })
            << c.scale;
        EXPECT_EQ(models.runs(), 1u);
        EXPECT_EQ(shape.superResPictureSize(), QSize(24 * c.network, 18 * c.network)) << c.scale;
        // The network's picture is drawn into the view (shrunk at 1.5): the centre of the view
        // shows the picture at the shape's centre.
        const QRgb centre = out.pixel(60, 45);
        EXPECT_NEAR(qBlue(centre), qBlue(scene.picture.pixel(60, 45)), 12) << c.scale;
        EXPECT_NEAR(qGreen(centre), qGreen(scene.picture.pixel(60, 45)), 12) << c.scale;
    }
}

TEST(ShapeMagnifier, PaddedRowsAreReadWithTheirStride)
{
    // A 120 x 90 frame whose rows are 136 pixels apart (padding as decoders leave it).
    const QImage padded = coordinatePicture(136, 90);
    const QImage picture = padded.copy(0, 0, 120, 90);
    ShapeSuperResModels models(modelFolder());
    UIShapeDrawerRectangle shape;
    shape.superResModels = &models;
    shape.setBounds(0.4f, 0.4f, 0.2f, 0.2f);
    makeMagnifier(shape, 2.0f, 2);
    UID2D renderer;
    renderer.create(120, 90);
    renderer.beginDraw();
    renderer.drawBitmapAt(picture, 0.0f, 0.0f, 1.0f);
    shape.setCanvasGeometry(0, 0, 120, 90, 1.0f);
    shape.setFrameSource(padded.constBits(), &picture, 120, 90, padded.bytesPerLine());
    shape.drawD2D(renderer, false, false);
    renderer.endDraw();
    const QImage out = renderer.pixels().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(models.runs(), 1u);
    // Rows read 120 pixels apart would shift each row 16 pixels further: the view's corners
    // would show other columns.
    for (QPoint p : { QPoint(60, 45), QPoint(40, 30), QPoint(78, 58) }) {
        const QPoint source(60 + (p.x() - 60) / 2, 45 + (p.y() - 45) / 2);
        EXPECT_NEAR(qBlue(out.pixel(p)), qBlue(picture.pixel(source)), 12) << p.x() << "," << p.y();
        EXPECT_NEAR(qGreen(out.pixel(p)), qGreen(picture.pixel(source)), 12) << p.x() << "," << p.y();
    }
}

TEST(ShapeMagnifier, ModelsLoadOncePerScaleAndAPausedPictureRunsTheNetworkOnce)
{
    QImage picture = coordinatePicture(120, 90);
    const Scene scene { picture, 0, 0, 120, 90 };
    ShapeSuperResModels models(modelFolder());
    UIShapeDrawerRectangle two;
    UIShapeDrawerEllipse three;
    UIShapeDrawerRectangle twoAgain;
    for (UIShapeDrawer* s : { static_cast<UIShapeDrawer*>(&two), static_cast<UIShapeDrawer*>(&three),
             static_cast<UIShapeDrawer*>(&twoAgain) }) {
        s->superResModels = &models;
        s->setBounds(0.3f, 0.3f, 0.2f, 0.2f);
    }
    makeMagnifier(two, 2.0f, 2);
    makeMagnifier(three, 3.0f, 2);
    makeMagnifier(twoAgain, 1.8f, 2);
    drawScene(scene, two);
    drawScene(scene, three);
    EXPECT_EQ(models.loadAttempts(), 2);
    drawScene(scene, twoAgain);
    EXPECT_EQ(models.loadAttempts(), 2);
    EXPECT_EQ(models.loadedKeys(), (std::vector<std::string> { "ESPCN2", "ESPCN3" }));
    EXPECT_EQ(models.runs(), 3u);

    // Repaints of the same picture reuse the last result.
    for (int i = 0; i < 20; ++i)
        drawScene(scene, two);
    EXPECT_EQ(models.runs(), 3u);
    // What makes it run again: a changed pixel under the shape, a new place, a new network.
    Scene changed = scene;
    changed.picture.setPixel(40, 30, qRgb(255, 0, 0));
    drawScene(changed, two);
    EXPECT_EQ(models.runs(), 4u);
    changed.picture.setPixel(110, 80, qRgb(255, 0, 0)); // outside the region
    drawScene(changed, two);
    EXPECT_EQ(models.runs(), 4u);
    two.setBounds(0.35f, 0.3f, 0.2f, 0.2f);
    drawScene(changed, two);
    EXPECT_EQ(models.runs(), 5u);
    two.magnifierScale = 2.5f;
    two.markStale();
    drawScene(changed, two);
    EXPECT_EQ(models.runs(), 6u);
    EXPECT_EQ(models.loadAttempts(), 2);
}

TEST(ShapeMagnifier, MissingOrBrokenModelAndLargeRegionsInterpolate)
{
    const Scene scene { coordinatePicture(100, 80), 0, 0, 100, 80 };
    UIShapeDrawerRectangle reference;
    reference.setBounds(0.4f, 0.4f, 0.2f, 0.2f);
    makeMagnifier(reference, 2.0f, 1);
    const QImage interpolated = drawScene(scene, reference);

    QTemporaryDir empty;
    QTemporaryDir broken;
    {
        QFile bad(broken.filePath("ESPCN_x2.pb"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not a network at all");
    }
    struct Case {
        const char* name;
        std::wstring folder;
        int algorithm;
    } cases[] = {
        { "missing model", empty.path().toStdWString(), 2 },
        { "unreadable model", broken.path().toStdWString(), 2 },
        { "algorithm 3", modelFolder(), 3 },
    };
    // Logging on into a scratch folder, so the lines can be read back from the ring.
    QTemporaryDir logs;
    CFLog::instance().writer().setFolder(logs.path().toStdWString());
    for (const Case& c : cases) {
        const int logged = CFLog::instance().recentCount();
        ShapeSuperResModels models(c.folder);
        UIShapeDrawerRectangle shape;
        shape.superResModels = &models;
        shape.setBounds(0.4f, 0.4f, 0.2f, 0.2f);
        makeMagnifier(shape, 2.0f, c.algorithm);
        QImage out;
        for (int i = 0; i < 3; ++i)
            out = drawScene(scene, shape);
        EXPECT_EQ(largestDifference(out, interpolated, QRect(0, 0, 100, 80)), 0) << c.name;
        EXPECT_EQ(models.runs(), 0u) << c.name;
        // Tried and logged once, not once per repaint.
        EXPECT_EQ(models.loadAttempts(), c.algorithm == 2 ? 1 : 0) << c.name;
        int lines = 0;
        for (int i = logged; i < CFLog::instance().recentCount(); ++i)
            lines += CFLog::instance().recentEntry(i)->text.find(L"super-resolution model") != std::wstring::npos;
        EXPECT_EQ(lines, c.algorithm == 2 ? 1 : 0) << c.name;
    }
    CFLog::instance().writer().setFolder(L"");

    // A region above the bound is interpolated without touching the network.
    const Scene large { coordinatePicture(800, 600), 0, 0, 800, 600 };
    ShapeSuperResModels models(modelFolder());
    UIShapeDrawerRectangle wide;
    wide.superResModels = &models;
    wide.setBounds(0.05f, 0.05f, 0.9f, 0.9f); // 720 x 540 picture pixels
    makeMagnifier(wide, 2.0f, 2);
    drawScene(large, wide);
    EXPECT_EQ(models.runs(), 0u);
    EXPECT_EQ(models.loadAttempts(), 0);
}

TEST(ShapeMagnifier, ScalesFromRecordsDrawWithinTheTarget)
{
    // A record may carry any number: the view is drawn, at most over the whole target.
    const Scene scene { coordinatePicture(100, 80), 0, 0, 100, 80 };
    struct Case {
        const wchar_t* scale;
        bool coversCorner; // the view reaches the target's corner
    } cases[] = { { L"1e30", true }, { L"1e6", true }, { L"nan", false }, { L"-3", false }, { L"0", false },
        { L"1e-30", false }, { L"inf", false } };
    for (const Case& c : cases) {
        auto shape = UIShapeDrawer::create(
            std::wstring(L"TYPE=RECT : BOUND=(0.4,0.4,0.2,0.2) : FILL=(MAGNIFIER,") + c.scale + L",0.5,0,none)", {});
        ASSERT_NE(shape, nullptr);
        const QImage out = drawScene(scene, *shape);
        EXPECT_EQ(out.pixel(2, 2) != scene.picture.pixel(2, 2), c.coversCorner)
            << QString::fromWCharArray(c.scale).toStdString();
    }
}

TEST(ShapeMagnifier, ShippedModelsAreFoundInTheDataFolder)
{
    for (int scale : { 2, 3, 4 })
        EXPECT_TRUE(QFile::exists(QString::fromStdWString(platform::joinPath(
            platform::dataFolder(), L"superres/ESPCN_x" + std::to_wstring(scale) + L".pb"))));
    EXPECT_TRUE(ShapeSuperResModels::shared().available("ESPCN", 2));
}

TEST(ShapeMagnifier, FadedOutViewIsInvisibleButForItsPlaceholderWhileEdited)
{
    const Scene scene { coordinatePicture(100, 80), 0, 0, 100, 80 };
    UIShapeDrawerRectangle shape;
    shape.setBounds(0.4f, 0.4f, 0.2f, 0.2f);
    makeMagnifier(shape, 2.0f, 1);
    shape.fadeOpacity = 0.0f;
    const QImage plain = drawScene(scene, shape, false);
    EXPECT_EQ(largestDifference(plain, scene.picture, QRect(0, 0, 100, 80)), 0);
    const QImage edited = drawScene(scene, shape, true);
    // The view's left edge at x = 30: white over grey, where the picture is greenish.
    const QRgb edge = edited.pixel(29, 40);
    EXPECT_GT(qRed(edge), 150);
    EXPECT_NEAR(qGreen(edge), qRed(edge), 10);
    EXPECT_NEAR(qBlue(edge), qRed(edge), 10);
}

TEST(ShapeMagnifier, DrawingThreadsShareTheNetworksWhileTheUiThreadHitTests)
{
    ShapeSuperResModels models(modelFolder());
    UIShapeDrawerRectangle shapes[2];
    Scene scenes[2] = { { coordinatePicture(120, 90), 0, 0, 120, 90 }, { coordinatePicture(120, 90), 0, 0, 120, 90 } };
    for (int i = 0; i < 2; ++i) {
        shapes[i].superResModels = &models;
        shapes[i].setBounds(0.3f + 0.2f * i, 0.3f, 0.2f, 0.2f);
        makeMagnifier(shapes[i], 2.0f + i, 2);
        shapes[i].magnifierOffsetY = 1.0f; // the view below the shape
        shapes[i].setCanvasGeometry(0, 0, 120, 90, 1.0f);
    }
    constexpr int kFrames = 4;
    std::atomic<int> running { 2 };
    auto feed = [&](int i) {
        for (int frame = 0; frame < kFrames; ++frame) {
            scenes[i].picture.setPixel(40 + 24 * i, 30, qRgb(frame * 40, 0, 0)); // a new picture
            drawScene(scenes[i], shapes[i]);
        }
        --running;
    };
    std::thread first(feed, 0);
    std::thread second(feed, 1);
    // The UI thread hovers over the first view while both threads draw.
    bool found = false;
    while (running.load() > 0)
        found = shapes[0].hitTest(QPoint(42, 52), false, nullptr) || found;
    first.join();
    second.join();
    found = shapes[0].hitTest(QPoint(42, 52), false, nullptr) || found;
    EXPECT_TRUE(found);
    EXPECT_EQ(shapes[0].hoveredPart, UIShapeDrawer::kPartMagnifier);
    EXPECT_EQ(models.runs(), 2u * kFrames);
    EXPECT_EQ(models.loadAttempts(), 2);
}

namespace
{

void drawMagnifierSheet(float scale)
{
    RES->setScale(scale);
    const int width = static_cast<int>(720 * scale);
    const int height = static_cast<int>(400 * scale);
    const QImage picture = shapetest::detailedPicture(width, height);
    UID2D renderer;
    ASSERT_TRUE(renderer.create(width, height));
    renderer.beginDraw();
    renderer.drawBitmapAt(picture, 0.0f, 0.0f, 1.0f);
    ShapeSuperResModels models(modelFolder());
    struct Look {
        float x;
        float y;
        bool ellipse;
        int algorithm;
        float fade;
        float rotation;
    } looks[] = {
        { 0.03f, 0.08f, false, 1, 1.0f, 0.0f },
        { 0.36f, 0.08f, false, 2, 1.0f, 0.0f },
        { 0.66f, 0.08f, true, 2, 1.0f, 0.0f },
        { 0.03f, 0.58f, true, 1, 0.5f, 20.0f },
        { 0.36f, 0.58f, false, 2, 0.5f, 20.0f },
        { 0.66f, 0.58f, false, 1, 0.0f, 0.0f },
    };
    for (const Look& look : looks) {
        std::unique_ptr<UIShapeDrawer> shape = look.ellipse
            ? std::unique_ptr<UIShapeDrawer>(std::make_unique<UIShapeDrawerEllipse>())
            : std::make_unique<UIShapeDrawerRectangle>();
        shape->superResModels = &models;
        shape->setBounds(look.x, look.y + 0.06f, 0.08f, 0.12f);
        shape->setRotation(look.rotation);
        makeMagnifier(*shape, 2.5f, look.algorithm);
        shape->magnifierOffsetX = 1.9f;
        shape->fadeOpacity = look.fade;
        shape->strokeType = UIShapeDrawer::kStrokeLine;
        shape->strokeWidth = 2.0f;
        shape->strokeColor.setFromHex(L"FFFFD040");
        shape->setCanvasGeometry(0, 0, width, height, scale);
        shape->setFrameSource(picture.constBits(), &picture, width, height);
        shape->hoveredPart = UIShapeDrawer::kPartMagnifier;
        shape->drawD2D(renderer, true, false);
    }
    renderer.endDraw();
    zyntest::savePng(renderer.pixels(), QString("shapes-magnifier-%1").arg(scale, 0, 'f', 1));
    EXPECT_EQ(models.runs(), 3u); // the three super-resolution looks, once each
    RES->setScale(1.0f);
}

} // namespace

TEST(ShapeMagnifier, SheetsAtScales)
{
    drawMagnifierSheet(1.0f);
    drawMagnifierSheet(1.5f);
}
