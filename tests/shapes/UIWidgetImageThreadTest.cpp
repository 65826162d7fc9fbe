// The canvas edited with the mouse while a worker hands it pictures at video rate: drawing, fills
// from the frame copy, vertex lists that grow and shrink, zoom and pan all meet the render thread.
// Run under the thread sanitizer (build-tsan), any unguarded access fails the run; elsewhere it
// checks that the gestures still do what they should while frames arrive. Then the canvas zoomed
// with a selection rectangle and shapes with handles, at UI scales 1.0 and 1.5, to look at.
#include "CanvasTestSupport.h"

#include "support/RenderToPng.h"
#include "support/UiTestSupport.h"

#include "shapes/ShapeWorker.h"
#include "shapes/UIShapeDrawerBitmap.h"
#include "shapes/UIShapeDrawerEllipse.h"
#include "shapes/UIShapeDrawerPoint.h"
#include "shapes/UIShapeSuperRes.h"
#include "ui/theme/UIResourceManager.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using canvastest::ProbeShape;
using canvastest::RecordingDelegate;

namespace
{

// A picture with fine detail: gradients, tiles, rings, diagonals and text, as B, G, R, X.
QImage detailedPicture(int width, int height, int phase)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0.0, QColor(40, 70, 120));
    sky.setColorAt(1.0, QColor(190, 170, 120));
    p.fillRect(image.rect(), sky);
    for (int y = 0; y < height; y += 24)
        for (int x = (y / 24) % 2 * 24; x < width; x += 48)
            p.fillRect(x, y + height / 2, 24, 24, QColor((x * 3 + phase) % 256, (y * 5) % 256, 90));
    p.setRenderHint(QPainter::Antialiasing);
    for (int r = 8; r < height / 2; r += 9) {
        p.setPen(QPen(QColor(255, 255 - r, r * 2 % 256), 2));
        p.drawEllipse(QPoint(width / 3 + phase % 40, height / 3), r, r);
    }
    p.setPen(QPen(QColor(20, 20, 20), 1));
    for (int x = -height; x < width; x += 11)
        p.drawLine(x, height, x + height / 2, height / 2);
    QFont font = p.font();
    font.setPixelSize(height / 12);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 8, width - 12, height / 8), Qt::AlignRight, QStringLiteral("Cam 3  12:04:55"));
    return image;
}

const std::uint8_t* bytesOf(const QImage& image)
{
    return image.constBits();
}

std::shared_ptr<UIShapeDrawer> filledRect(float x, float y, float w, float h, std::int32_t fill, const wchar_t* colour)
{
    auto shape = std::make_shared<UIShapeDrawerRectangle>();
    shape->setBounds(x, y, w, h);
    shape->fillType = fill;
    shape->fillColor.setFromHex(colour);
    shape->effectSize = 12.0f;
    shape->strokeType = UIShapeDrawer::kStrokeLine;
    shape->strokeWidth = 2.0f;
    shape->strokeColor.setFromHex(L"#FFFFFFFF");
    return shape;
}

class CanvasThreads : public zyntest::UserFolderTest
{
protected:
    void make(float scale)
    {
        RES->setScale(scale);
        size = QSize(static_cast<int>(640 * scale), static_cast<int>(480 * scale));
        parent.resize(size + QSize(100, 100));
        canvas = std::make_shared<UIWidgetImage>();
        ASSERT_TRUE(canvas->createAt(&parent, 5, { 0, 0 }, { 0, 0 }, { 0, 640 }, { 0, 480 }));
        canvas->setDelegate(&delegate);
        canvas->keepFrameCopy = true;
        canvas->enableShapeEditing();
        canvas->enablePanning();
        canvas->setTool(0);
        parent.show();
        canvas->nodeRect = { 0, 0, size.width(), size.height() };
        canvas->nodeWidth = size.width();
        canvas->nodeHeight = size.height();
        canvas->applyRect();
    }
    void TearDown() override
    {
        canvas.reset();
        RES->setScale(1.0f);
        UserFolderTest::TearDown();
    }
    void press(QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        zyntest::mouseMove(canvas.get(), p);
        zyntest::mousePress(canvas.get(), p, button);
    }
    void drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
    {
        press(from, button);
        zyntest::mouseMove(canvas.get(), (from + to) / 2);
        zyntest::pumpEvents(2);
        zyntest::mouseMove(canvas.get(), to);
        zyntest::mouseRelease(canvas.get(), to, button);
    }

    QSize size;
    QWidget parent;
    std::shared_ptr<UIWidgetImage> canvas;
    RecordingDelegate delegate;
};

TEST_F(CanvasThreads, EditsWhileAWorkerFeedsFramesAtVideoRate)
{
    make(1.0f);
    canvas->addShape(filledRect(0.05f, 0.05f, 0.2f, 0.2f, UIShapeDrawer::kFillMosaic, L"#FF000000"));
    canvas->addShape(filledRect(0.3f, 0.05f, 0.2f, 0.2f, UIShapeDrawer::kFillBlur, L"#FF000000"));
    auto probe = std::make_shared<ProbeShape>();
    probe->setBounds(0.6f, 0.6f, 0.2f, 0.2f); // (384, 288) to (512, 384)
    probe->edgeY = 420;
    canvas->addShape(probe);

    std::atomic<bool> stop { false };
    std::atomic<int> fed { 0 };
    std::thread worker([&] {
        for (int i = 0; !stop; ++i) {
            const QImage frame = detailedPicture(320, 240, i);
            canvas->setImage(bytesOf(frame), 320, 240, frame.bytesPerLine(), i % 2 == 1);
            ++fed;
            // Video rate: 25 pictures a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    ASSERT_TRUE(zyntest::pumpUntil([&] { return fed > 0; }));
    const int framesBefore = canvas->framesRendered();

    constexpr int kVertexEdits = 40;
    for (int round = 0; round < 12; ++round) {
        // Draw a rectangle, move it, turn the wheel both ways, pan and delete the shape again.
        canvas->setTool(UIShapeDrawer::kTypeRect);
        drag(QPoint(40, 300), QPoint(200, 420));
        ASSERT_EQ(canvas->shapes.size(), 4u);
        drag(QPoint(120, 360), QPoint(130, 350));
        canvas->onMouseWheel(0, 120, QPoint(320, 240));
        canvas->onMouseWheel(0, -120, QPoint(320, 240));
        canvas->deleteSelectedShape();
        // Vertices added on the probe's edge and taken away again in a burst, with no pause for
        // the UI thread, while frames of the worker's pictures draw the probe.
        canvas->setSelectedShape(probe);
        for (int i = 0; i < kVertexEdits; ++i) {
            press(QPoint(450, 420));
            zyntest::mouseRelease(canvas.get(), QPoint(450, 420));
            press(QPoint(450, 330), Qt::RightButton);
            zyntest::mouseRelease(canvas.get(), QPoint(450, 330), Qt::RightButton);
        }
        drag(QPoint(300, 200), QPoint(310, 205), Qt::MiddleButton);
        drag(QPoint(310, 205), QPoint(300, 200), Qt::MiddleButton);
        zyntest::pumpEvents(20);
    }
    ASSERT_TRUE(zyntest::pumpUntil([&] { return fed >= 20; }));
    stop = true;
    worker.join();

    // Each round's rectangle was reported as a new shape, once.
    EXPECT_EQ(std::count(delegate.calls.begin(), delegate.calls.end(), "edited:new:1"), 12);
    EXPECT_EQ(canvas->shapes.size(), 3u);
    EXPECT_TRUE(probe->vertices.empty());
    EXPECT_EQ(probe->removals.size(), 12u * kVertexEdits);
    // The render thread kept drawing through all of it.
    EXPECT_TRUE(zyntest::pumpUntil([&] { return canvas->framesRendered() > framesBefore + 20; }));
}

TEST_F(CanvasThreads, NetworksAndPictureFilesWorkBesideTheDrawing)
{
    make(1.0f);
    const char* source = std::getenv("ZYN_SOURCE_DIR");
    ShapeSuperResModels models(QString("%1/resources/superres").arg(source ? source : ".").toStdWString());
    // Both workers held at a latch: a network run or a decoding drawn in the frame would stop
    // the render thread here.
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    models.worker().post([gate] { gate.wait(); });
    ShapeWorker::shared().post([gate] { gate.wait(); });

    const QImage picture = detailedPicture(320, 240, 0);
    canvas->setImage(bytesOf(picture), 320, 240, picture.bytesPerLine());
    auto magnifier = filledRect(0.4f, 0.4f, 0.2f, 0.2f, UIShapeDrawer::kFillMagnifier, L"#FF000000");
    magnifier->magnifierAlgorithm = 2;
    magnifier->superResModels = &models;
    canvas->addShape(magnifier);
    QTemporaryDir folder;
    QImage clip(40, 30, QImage::Format_RGB32);
    clip.fill(QColor(200, 40, 40));
    const QString file = folder.filePath("clip.png");
    ASSERT_TRUE(clip.save(file));
    auto bitmap = std::make_shared<UIShapeDrawerBitmap>();
    bitmap->setBounds(0.05f, 0.05f, 0.2f, 0.2f);
    bitmap->setPath(file.toStdWString());
    canvas->addShape(bitmap);
    canvas->setSelectedShape(magnifier);

    // Frames go on and the mouse is answered while both jobs wait.
    const int before = canvas->framesRendered();
    for (int i = 0; i < 5; ++i) {
        canvas->onMouseMove(QPoint(300 + i, 240));
        canvas->setImage(bytesOf(picture), 320, 240, picture.bytesPerLine(), true);
        ASSERT_TRUE(zyntest::pumpUntil([&] { return canvas->framesRendered() > before + i; }));
    }
    EXPECT_EQ(models.runs(), 0u);
    {
        platform::ScopedLock guard(canvas->shapesLock);
        EXPECT_TRUE(magnifier->superResPictureSize().isEmpty());
        EXPECT_TRUE(bitmap->picture.isNull());
        EXPECT_FALSE(bitmap->loadFailed);
    }

    // Released, each result is drawn without another picture or input.
    open.set_value();
    const auto done = [&] {
        platform::ScopedLock guard(canvas->shapesLock);
        return !magnifier->superResPictureSize().isEmpty() && !bitmap->picture.isNull();
    };
    EXPECT_TRUE(zyntest::pumpUntil(done));
    EXPECT_EQ(models.runs(), 1u);
    {
        platform::ScopedLock guard(canvas->shapesLock);
        // The network's picture of the 64 x 48 region at twice its size.
        EXPECT_EQ(magnifier->superResPictureSize(), QSize(128, 96));
        EXPECT_EQ(bitmap->picture.size(), QSize(40, 30));
    }
    // The shapes go before the networks they use.
    canvas->removeAllShapes();
}

class CanvasPicture : public CanvasThreads, public ::testing::WithParamInterface<float>
{
};

TEST_P(CanvasPicture, ZoomedWithASelectionRectangleAndHandles)
{
    const float s = GetParam();
    make(s);
    const QImage picture = detailedPicture(640, 360, 0);
    canvas->setImage(bytesOf(picture), 640, 360, picture.bytesPerLine());
    canvas->addShape(filledRect(0.08f, 0.12f, 0.22f, 0.3f, UIShapeDrawer::kFillMosaic, L"#FF000000"));
    canvas->addShape(filledRect(0.55f, 0.2f, 0.25f, 0.22f, UIShapeDrawer::kFillColor, L"#8030A0FF"));
    auto oval = std::make_shared<UIShapeDrawerEllipse>();
    oval->setBounds(0.4f, 0.5f, 0.3f, 0.3f);
    oval->strokeType = UIShapeDrawer::kStrokeLine;
    oval->strokeWidth = 3.0f;
    oval->strokeColor.setFromHex(L"#FFFFD040");
    canvas->addShape(oval);
    auto point = std::make_shared<UIShapeDrawerPoint>();
    point->setBounds(0.3f, 0.85f, 0.0f, 0.0f);
    canvas->addShape(point);
    auto selected = filledRect(0.15f, 0.5f, 0.2f, 0.2f, UIShapeDrawer::kFillBlur, L"#FF000000");
    canvas->addShape(selected);
    canvas->setSelectedShape(selected);

    // Zoomed in around a point, then a selection rectangle dragged over empty space.
    canvas->onMouseWheel(0, 120, QPoint(int(300 * s), int(220 * s)));
    canvas->onMouseWheel(0, 120, QPoint(int(300 * s), int(220 * s)));
    ASSERT_GT(canvas->zoom(), 1.0f * size.width() / 640 * 1.15f);
    const QPoint from(int(420 * s), int(60 * s));
    const QPoint to(int(600 * s), int(150 * s));
    press(from);
    zyntest::mouseMove(canvas.get(), to);
    const QPoint inside((from + to) / 2);
    QImage frame;
    ASSERT_TRUE(zyntest::pumpUntil([&] {
        canvas->repaint();
        frame = canvas->lastFrame();
        // Half-white over the picture: every channel at least half way up.
        const QRgb c = frame.isNull() ? 0 : frame.pixel(inside);
        return qRed(c) >= 127 && qGreen(c) >= 127 && qBlue(c) >= 127;
    }));
    zyntest::savePng(frame, QString("canvas-zoomed-selection-%1").arg(s, 0, 'f', 1));
    // The white 1-pixel line of the rectangle's edge, and the picture outside it.
    // (a 1-pixel line on a whole coordinate lights the pixels on both sides of it by half)
    EXPECT_GT(qGray(frame.pixel(inside.x(), from.y())) + qGray(frame.pixel(inside.x(), from.y() - 1)), 330);
    EXPECT_LT(qGray(frame.pixel(from.x() - int(8 * s), from.y() - int(8 * s))), 200);
    // The selected shape's corner handles are drawn over the picture.
    const ShapeCanvas g = canvas->imageGeometry();
    const QPoint corner(g.x + int(g.width * 0.15f), g.y + int(g.height * 0.5f));
    int light = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            light += qGray(frame.pixel(corner + QPoint(dx, dy))) > 200;
    EXPECT_GT(light, 3);
    zyntest::mouseRelease(canvas.get(), to);
}

INSTANTIATE_TEST_SUITE_P(Scales, CanvasPicture, ::testing::Values(1.0f, 1.5f));

} // namespace
