// The image canvas as a widget: zoom reports, refitting shapes with a new picture, invalid
// pictures, the shape list, the waiting mark and the letterboxed frame; then the mouse editing
// through synthetic events, with the delegate's calls in order.
#include "CanvasTestSupport.h"

#include "support/UiTestSupport.h"

#include "platform/Profile.h"

#include "shapes/UIShapeDrawerArrow.h"
#include "shapes/UIShapeDrawerBitmap.h"
#include "shapes/UIShapeDrawerPoint.h"
#include "shapes/UIShapeDrawerPolygon.h"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using canvastest::ProbeShape;
using canvastest::RecordingDelegate;
using Calls = std::vector<std::string>;

namespace
{

// Rows are packed without padding, so callers can pass the result with a stride of 0. The cast
// makes the product a size_t rather than an int.
std::vector<std::uint32_t> solidPicture(int width, int height, std::uint32_t bgrx)
{
    return std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, bgrx);
}

// A borrowed view of the vector's storage: it is valid while that vector lives and keeps its size,
// so callers hold the picture in a named variable or the fixture.
const std::uint8_t* bytes(const std::vector<std::uint32_t>& p)
{
    return reinterpret_cast<const std::uint8_t*>(p.data());
}

// A 640 x 480 canvas in the corner of an 800 x 600 parent, which leaves a strip from x = 640 where
// the pointer is over the parent but beside the canvas. With the 320 x 240 picture the zoom is 2
// and the picture fills the canvas, so a normalised 0.1 is 64 pixels across and 48 down. Shape
// bounds and mouse points in the tests rest on these numbers.
class Canvas : public zyntest::UserFolderTest
{
protected:
    void SetUp() override
    {
        UserFolderTest::SetUp();
        parent.resize(800, 600);
        canvas = std::make_shared<UIWidgetImage>();
        ASSERT_TRUE(canvas->createAt(&parent, 5, { 0, 0 }, { 0, 0 }, { 0, 640 }, { 0, 480 }));
        // The delegate goes in before the first picture, so that the zoom report the set-up waits
        // for is recorded.
        canvas->setDelegate(&delegate);
        parent.show();
        layOut(640, 480);
        // X = 0: the canvas must show a decoded picture's padding byte as opaque.
        picture = solidPicture(320, 240, 0x00406080u);
        // The fit is 640 / 320 = 480 / 240 = 2, which a float holds exactly, so the wait below can
        // compare with ==.
        canvas->setImage(bytes(picture), 320, 240);
        // The picture's report arrives through the UI thread's queue.
        ASSERT_TRUE(zyntest::pumpUntil([&] { return !delegate.zoomValues.empty() && delegate.zoomValues.back() == 2.0f; }));
        canvas->enableShapeEditing();
        canvas->setTool(0);
        // Cleared last, so that a test's expected list starts with its own first action.
        delegate.calls.clear();
    }
    void TearDown() override
    {
        // A test that stopped at a failed assertion may still hold the button down; the release
        // ends that gesture while the canvas exists.
        zyntest::mouseRelease(canvas.get(), QPoint(5, 5));
        // The fixture lets go of the canvas while its parent, delegate and picture still live.
        // Left to the destructor, the delegate and picture would go first, as they are declared
        // after it.
        canvas.reset();
        UserFolderTest::TearDown();
    }
    // Takes the place of a layout pass: the node's rectangle and size are written first, because
    // applyRect is what carries them over to the widget.
    void layOut(int width, int height)
    {
        canvas->nodeRect = { 0, 0, width, height };
        canvas->nodeWidth = width;
        canvas->nodeHeight = height;
        canvas->applyRect();
    }
    std::shared_ptr<ProbeShape> addProbe(const std::string& name, float x, float y, float w, float h)
    {
        auto shape = std::make_shared<ProbeShape>();
        shape->setBounds(x, y, w, h);
        shape->strokeType = UIShapeDrawer::kStrokeLine;
        shape->strokeWidth = 2.0f;
        shape->strokeColor.setFromHex(L"#FF30D0FF");
        canvas->addShape(shape);
        // The delegate finds names by the shape's address. A shape the canvas makes itself has no
        // entry here and appears as "new" in the expected calls.
        delegate.names[shape.get()] = name;
        return shape;
    }
    // The pointer arrives before it presses, as with a real mouse.
    void press(QPoint p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        move(p);
        // Sent to the parent's window in that window's coordinates, so Qt's own dispatch picks the
        // widget under the pointer and keeps it as the receiver until the release.
        QTest::mousePress(parent.windowHandle(), button, mods, canvas->mapTo(&parent, p));
    }
    void move(QPoint p) { zyntest::mouseMove(canvas.get(), p); }
    void release(QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        zyntest::mouseRelease(canvas.get(), p, button);
    }
    // The picture shape the canvas selected, with its state read under the canvas's lock.
    struct PictureState {
        // Stays false both when nothing is selected and when the selection is another kind of
        // shape.
        bool exists = false;
        std::wstring path;
        QPoint placement;
        bool pending = false;
        float x = 0, y = 0, w = 0, h = 0;
    };
    PictureState pictureShape()
    {
        PictureState out;
        // Held until the return, so path, placement and bounds belong to one moment and the caller
        // can use the copy without the lock.
        platform::ScopedLock guard(canvas->shapesLock);
        const auto b = std::dynamic_pointer_cast<UIShapeDrawerBitmap>(canvas->selectedShape);
        if (!b)
            return out;
        // Filled by position, so the values must keep the order in which PictureState declares its
        // fields.
        out = { true, b->picturePath, b->placementPoint, b->placementPending, b->x, b->y, b->w, b->h };
        return out;
    }
    // A picture file of the given size in the test's folder.
    QString pictureFile(const QString& name, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        // This colour is 0xFFC82828 as a pixel, the value the drop test looks for in the drawn
        // frame.
        image.fill(QColor(200, 40, 40));
        // Beside the profile, in the test's own user folder.
        const QString file = QFileInfo(QString::fromStdWString(platform::Profile::filePath())).absolutePath() + "/" + name;
        // Qt takes the file format from the suffix whatever its case, so "A.PNG" holds real PNG
        // data.
        EXPECT_TRUE(image.save(file));
        return file;
    }
    // There is a single move between press and release, so the whole distance arrives in one step.
    void drag(QPoint from, QPoint to)
    {
        press(from);
        move(to);
        release(to);
    }
    // The drawn frame once it satisfies the condition.
    bool frameShows(const std::function<bool(const QImage&)>& condition)
    {
        return zyntest::pumpUntil([&] {
            // Repainted on each turn of the wait, since an earlier frame may predate the change
            // under test. The condition can run many times and should have no side effects.
            canvas->repaint();
            const QImage frame = canvas->lastFrame();
            return !frame.isNull() && condition(frame);
        });
    }

    QWidget parent;
    std::shared_ptr<UIWidgetImage> canvas;
    RecordingDelegate delegate;
    std::vector<std::uint32_t> picture;
};

// --- The widget ---

TEST_F(Canvas, ZoomIsReportedAfterAPictureAndAfterALayout)
{
    EXPECT_FLOAT_EQ(delegate.zoomValues.back(), 2.0f);
    EXPECT_EQ(canvas->imageGeometry(), (ShapeCanvas { 0, 0, 640, 480, 2.0f }));
    // 120 is one notch of a usual wheel. It takes the view away from the fitted size, so the
    // layout below has something to undo.
    canvas->onMouseWheel(0, 120, QPoint(10, 10));
    EXPECT_NE(canvas->view().shownSize, QSize(640, 480));
    const int changes = delegate.zoomChanges;
    // A resize fits the picture again and tells the owner.
    layOut(480, 360);
    // 480 / 320 and 360 / 240 both give 1.5, so the picture fills the smaller canvas without bars.
    EXPECT_EQ(canvas->view().shownSize, QSize(480, 360));
    EXPECT_EQ(canvas->view().panOffset, QPoint(0, 0));
    EXPECT_FLOAT_EQ(delegate.zoomValues.back(), 1.5f);
    EXPECT_GT(delegate.zoomChanges, changes);
    // A quiet picture posts no report.
    const std::size_t reports = delegate.zoomValues.size();
    canvas->setImage(bytes(picture), 320, 240, 0, true);
    // A report would come through the event queue, so the queue gets time to run before the count
    // is compared.
    zyntest::pumpEvents(30);
    EXPECT_EQ(delegate.zoomValues.size(), reports);
}

TEST_F(Canvas, ANewPictureSizeRefitsEveryShapeInTheSameCall)
{
    const auto a = addProbe("a", 0.25f, 0.25f, 0.5f, 0.5f);
    EXPECT_EQ(a->canvas(), (ShapeCanvas { 0, 0, 640, 480, 2.0f }));
    const auto wide = solidPicture(1920, 1080, 0x000000FFu); // blue
    canvas->setImage(bytes(wide), 1920, 1080);
    // The smaller ratio wins: 640 / 1920 is 1/3 against 480 / 1080, about 0.44. The height becomes
    // 1080 / 3 = 360 and the remaining 120 pixels split into bars of 60. No events are pumped
    // before this check, so the refit has to happen inside setImage.
    EXPECT_EQ(a->canvas(), (ShapeCanvas { 0, 60, 640, 360, 640.0f / 1920.0f }));
    EXPECT_FLOAT_EQ(a->x, 0.25f); // normalised bounds stay
    // The wide picture is letterboxed: black bars above and below, blue in the middle.
    EXPECT_TRUE(frameShows([](const QImage& f) {
        // Rows 30 and 450 lie in the bars, which cover 0 to 59 and 420 to 479. The blue is
        // compared with a margin because the picture is scaled down.
        return qBlue(f.pixel(320, 240)) > 240 && qRed(f.pixel(320, 240)) < 10 && f.pixel(320, 30) == 0xFF000000u
            && f.pixel(320, 450) == 0xFF000000u;
    }));
}

TEST_F(Canvas, AnInvalidPictureShowsBlackAndNeitherShrinksTheViewNorLosesTheNextPicture)
{
    // Proves that the picture was on screen first, so the black found later comes from the invalid
    // pictures. The padding byte 00 is drawn as FF.
    EXPECT_TRUE(frameShows([](const QImage& f) { return f.pixel(320, 240) == 0xFF406080u; }));
    struct Bad {
        const std::uint8_t* pixels;
        int width, height, stride;
    };
    // The cases are no pixels, no height, no width, and a stride of 100 bytes where a row of 320
    // pixels needs 1280. The stride of 0 in the others is not the error: good pictures are passed
    // with it too.
    const Bad bads[] = { { nullptr, 320, 240, 0 }, { bytes(picture), 320, 0, 0 }, { bytes(picture), 0, 240, 0 },
        { bytes(picture), 320, 240, 100 } /* rows shorter than the picture */ };
    for (const Bad& bad : bads) {
        canvas->setImage(bad.pixels, bad.width, bad.height, bad.stride);
        EXPECT_TRUE(canvas->showsNoPicture());
        // Repeated steps at the centre would add up if the wheel still changed the view while
        // there is no picture.
        for (int i = 0; i < 12; ++i)
            canvas->onMouseWheel(0, -120, QPoint(320, 240));
        EXPECT_EQ(canvas->view().shownSize, QSize(640, 480));
    }
    EXPECT_TRUE(frameShows([](const QImage& f) { return f.pixel(320, 240) == 0xFF000000u; }));
    canvas->setImage(bytes(picture), 320, 240);
    EXPECT_FALSE(canvas->showsNoPicture());
    EXPECT_TRUE(frameShows([](const QImage& f) { return f.pixel(320, 240) == 0xFF406080u; }));
}

TEST_F(Canvas, WaitingShowsOnlyTheBackgroundUntilTheNextPicture)
{
    EXPECT_TRUE(frameShows([](const QImage& f) { return f.pixel(100, 100) == 0xFF406080u; }));
    canvas->setWaiting();
    EXPECT_TRUE(frameShows([](const QImage& f) { return f.pixel(100, 100) == 0xFF000000u; }));
    canvas->setImage(bytes(picture), 320, 240);
    EXPECT_FALSE(canvas->isWaiting());
    EXPECT_TRUE(frameShows([](const QImage& f) { return f.pixel(100, 100) == 0xFF406080u; }));
    canvas->setWaiting();
    // The second way out of waiting: clearing the image ends it without a new picture.
    canvas->clearImage();
    EXPECT_FALSE(canvas->isWaiting());
}

// A picture's thread may be inside the zoom report when the owner clears the delegate to go:
// the clear returns only after that call did.
TEST_F(Canvas, ClearingTheDelegateWaitsForAZoomReportOnAPicturesThread)
{
    // Replaces the recording with a report that stays inside the call until told to go. The flags
    // are atomic because the picture thread, the releaser and the test's own thread share them.
    struct HeldReport : RecordingDelegate {
        void onZoomChanged(UIWidgetImage*, int, int, float) override
        {
            entered = true;
            // The deadline keeps a failing run from hanging: the report gives up after 30 seconds
            // even if nobody releases it.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!released && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            returned = true;
        }
        std::atomic<bool> entered { false }, released { false }, returned { false };
    } held;
    canvas->setDelegate(&held);
    const auto small = solidPicture(160, 120, 0x00406080u);
    // The new size would move the zoom from 2 to 4. The report has to run on this thread, because
    // the test's own thread is about to block in setDelegate.
    std::thread pictures([&] { canvas->setImage(bytes(small), 160, 120, 0, true); });
    ASSERT_TRUE(zyntest::pumpUntil([&] { return held.entered.load(); }));
    std::atomic<bool> cleared { false };
    // Lets the report go once the clear returned, or after a while when the clear waits for it.
    std::thread releaser([&] {
        // If the clear waits, cleared stays false, the 300 ms pass, the report is released and the
        // clear can return. If it does not wait, it returns while the report is still held, and
        // returned is false below.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!cleared && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        held.released = true;
    });
    canvas->setDelegate(nullptr);
    // Read before cleared is set. The other way round, the releaser could let the report finish in
    // between and hide a clear that had not waited.
    const bool reportDone = held.returned;
    cleared = true;
    releaser.join();
    pictures.join();
    EXPECT_TRUE(reportDone);
    EXPECT_EQ(canvas->delegate(), nullptr);
}

TEST_F(Canvas, ShapeListOrderAndRemoval)
{
    const auto a = addProbe("a", 0.1f, 0.1f, 0.1f, 0.1f);
    const auto b = addProbe("b", 0.2f, 0.2f, 0.1f, 0.1f);
    const auto c = addProbe("c", 0.3f, 0.3f, 0.1f, 0.1f);
    struct Move {
        int from, to;
        bool done;
        std::vector<std::string> order;
    };
    // The target is the index the shape has afterwards, so with three shapes 3 is out of range and
    // 2 is the end. Moving a shape onto its own place succeeds. The cases share one list: { 2, 0 }
    // starts from the order { 0, 2 } left and restores it.
    const Move moves[] = { { 0, 3, false, { "a", "b", "c" } }, { -1, 0, false, { "a", "b", "c" } },
        { 0, 2, true, { "b", "c", "a" } }, { 2, 0, true, { "a", "b", "c" } }, { 1, 1, true, { "a", "b", "c" } } };
    for (const Move& m : moves) {
        EXPECT_EQ(canvas->moveShape(m.from, m.to), m.done);
        std::vector<std::string> order;
        for (const auto& s : canvas->shapes)
            order.push_back(delegate.name(s));
        EXPECT_EQ(order, m.order);
    }
    auto stranger = std::make_shared<ProbeShape>();
    EXPECT_FALSE(canvas->removeShape(stranger));
    canvas->setSelectedShape(b);
    EXPECT_TRUE(canvas->removeShape(b));
    EXPECT_EQ(canvas->selectedShape, b); // the selection is not touched
    EXPECT_EQ(canvas->shapes.size(), 2u);
    canvas->setSelectedShape(c);
    canvas->deleteSelectedShape();
    // These two calls are the whole record of the test: adding, moving, selecting and removing
    // shapes directly reported nothing. The deletion is told before the selection is empty.
    EXPECT_EQ(delegate.calls, (Calls { "deleted:c", "selected:none" }));
    EXPECT_EQ(canvas->selectedShape, nullptr);
}

// --- Editing with the mouse ---

TEST_F(Canvas, AClickWithADrawingToolKeepsOnlyAPoint)
{
    struct Case {
        int tool;
        Calls calls;
        std::size_t shapes;
    };
    // The shape made by the press is deleted at the release when it has no extent, but a point
    // needs none. The trailing 1 marks the edit that completes a new shape; edits of existing
    // shapes carry 0.
    const Case cases[] = {
        { UIShapeDrawer::kTypeRect, { "deleted:new", "selected:none", "tool:0" }, 0 },
        { UIShapeDrawer::kTypeOval, { "deleted:new", "selected:none", "tool:0" }, 0 },
        { UIShapeDrawer::kTypePoint, { "edited:new:1", "tool:0" }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        // Without this, the press at the same place could hit the shape left by the previous case
        // and select it instead of drawing.
        canvas->removeAllShapes();
        canvas->setSelectedShape(nullptr);
        delegate.calls.clear();
        canvas->setTool(c.tool);
        press(QPoint(300, 300));
        release(QPoint(300, 300));
        EXPECT_EQ(delegate.calls, c.calls);
        EXPECT_EQ(canvas->shapes.size(), c.shapes);
        EXPECT_EQ(canvas->currentTool, 0);
    }
}

TEST_F(Canvas, OnePixelIsStillAClickTwoAreADrag)
{
    struct Case {
        QPoint to;
        bool kept;
    };
    // One pixel on both axes is still a click, so the two distances are not added up. Two pixels
    // on a single axis are enough, even though the rectangle then has no extent on the other.
    const Case cases[] = { { { 301, 301 }, false }, { { 299, 300 }, false }, { { 302, 300 }, true }, { { 300, 302 }, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.to.x() << "," << c.to.y());
        canvas->removeAllShapes();
        canvas->setSelectedShape(nullptr);
        delegate.calls.clear();
        canvas->setTool(UIShapeDrawer::kTypeRect);
        drag(QPoint(300, 300), c.to);
        const Calls expected = c.kept ? Calls { "edited:new:1", "tool:0" } : Calls { "deleted:new", "selected:none", "tool:0" };
        EXPECT_EQ(delegate.calls, expected);
        EXPECT_EQ(canvas->shapes.size(), c.kept ? 1u : 0u);
    }
}

TEST_F(Canvas, DrawingARectangleGivesItTheDraggedBox)
{
    canvas->setTool(UIShapeDrawer::kTypeRect);
    drag(QPoint(64, 48), QPoint(320, 240));
    ASSERT_EQ(canvas->shapes.size(), 1u);
    const auto& r = *canvas->shapes.front();
    // The start is 64 / 640 and 48 / 480, both 0.1. The size is 256 / 640 and 192 / 480, both 0.4.
    // The tolerance is about one pixel.
    EXPECT_NEAR(r.x, 0.1f, 0.002f);
    EXPECT_NEAR(r.y, 0.1f, 0.002f);
    EXPECT_NEAR(r.w, 0.4f, 0.002f);
    EXPECT_NEAR(r.h, 0.4f, 0.002f);
    EXPECT_EQ(delegate.calls, (Calls { "edited:new:1", "tool:0" }));
    EXPECT_EQ(canvas->selectedShape, canvas->shapes.front());
}

TEST_F(Canvas, ACreationToolPressOnAShapeSelectsAndDragsIt)
{
    const auto a = addProbe("a", 0.1f, 0.1f, 0.2f, 0.2f); // (64, 48) to (192, 144)
    canvas->setTool(UIShapeDrawer::kTypeRect);
    // The press lands inside the shape and away from its corners, so the whole shape moves by 40
    // pixels each way and its size stays. The selection is reported before the edit.
    drag(QPoint(100, 80), QPoint(140, 120));
    EXPECT_EQ(delegate.calls, (Calls { "selected:a", "edited:a:0", "tool:0" }));
    EXPECT_EQ(canvas->shapes.size(), 1u);
    EXPECT_NEAR(a->x, 0.1f + 40.0f / 640.0f, 0.002f);
    EXPECT_NEAR(a->y, 0.1f + 40.0f / 480.0f, 0.002f);
    EXPECT_NEAR(a->w, 0.2f, 0.002f);
}

TEST_F(Canvas, TheSelectionRectangleSelectsTheUpperShapeInsideIt)
{
    addProbe("a", 0.1f, 0.1f, 0.2f, 0.2f);
    const auto b = addProbe("b", 0.15f, 0.15f, 0.2f, 0.2f);
    // The frame encloses both boxes: a ends at (192, 144) and b at (224, 168). The shape added
    // later lies on top and wins.
    drag(QPoint(20, 20), QPoint(400, 400));
    EXPECT_EQ(delegate.calls, (Calls { "selected:b" }));
    EXPECT_EQ(canvas->selectedShape, b);

    // Covering only part of a shape selects nothing; the selected shape hears its (empty) edit first.
    delegate.calls.clear();
    // The frame ends at (150, 150), inside both boxes, so neither is enclosed.
    drag(QPoint(20, 20), QPoint(150, 150));
    EXPECT_EQ(delegate.calls, (Calls { "edited:b:0", "selected:none" }));
    EXPECT_FLOAT_EQ(b->x, 0.15f);
    EXPECT_EQ(canvas->selectedShape, nullptr);
}

TEST_F(Canvas, AClickOnEmptySpaceClearsTheSelectionAfterReportingTheEdit)
{
    const auto a = addProbe("a", 0.1f, 0.1f, 0.2f, 0.2f);
    canvas->setSelectedShape(a);
    press(QPoint(500, 400));
    release(QPoint(500, 400));
    EXPECT_EQ(delegate.calls, (Calls { "edited:a:0", "selected:none" }));
    // A click on the shape selects it again.
    delegate.calls.clear();
    press(QPoint(100, 80));
    release(QPoint(100, 80));
    // The edit is reported although nothing moved, so an "edited" call with 0 does not prove a
    // change.
    EXPECT_EQ(delegate.calls, (Calls { "selected:a", "edited:a:0" }));
    EXPECT_EQ(canvas->selectedShape, a);
}

TEST_F(Canvas, ShiftKeepsTheAspectOfACornerDragAtOnce)
{
    const auto a = addProbe("a", 0.25f, 0.25f, 0.25f, 0.25f); // 160 x 120 pixels, (160, 120) to (320, 240)
    // Measured in pixels and read afresh at each call. The normalised width and height are equal
    // here and would give 1 instead of 4 / 3.
    auto aspect = [&] { return (a->w * 640.0f) / (a->h * 480.0f); };

    canvas->setSelectedShape(a);
    // The press grabs the lower right corner with Shift held. Freely dragged to (420, 250) the box
    // would be 260 x 130, a ratio of 2; the constraint has to bring it back to 4 / 3.
    press(QPoint(320, 240), Qt::LeftButton, Qt::ShiftModifier);
    move(QPoint(420, 250));
    EXPECT_NEAR(aspect(), 4.0f / 3.0f, 0.03f);
    release(QPoint(420, 250));
    EXPECT_NEAR(aspect(), 4.0f / 3.0f, 0.03f);

    // Mid-drag: Shift applies and lifts the constraint without another move.
    a->setBounds(0.25f, 0.25f, 0.25f, 0.25f);
    canvas->setSelectedShape(a);
    press(QPoint(320, 240));
    move(QPoint(420, 250));
    EXPECT_NEAR(aspect(), 260.0f / 130.0f, 0.03f);
    // No move follows the key, so the canvas has to work out the box again from the last pointer
    // position.
    QTest::keyPress(canvas.get(), Qt::Key_Shift);
    EXPECT_NEAR(aspect(), 4.0f / 3.0f, 0.03f);
    QTest::keyRelease(canvas.get(), Qt::Key_Shift);
    EXPECT_NEAR(aspect(), 260.0f / 130.0f, 0.03f);
    release(QPoint(420, 250));
}

TEST_F(Canvas, RightClickRemovesAVertexAndAnEdgePressInsertsOne)
{
    const auto a = addProbe("a", 0.1f, 0.1f, 0.2f, 0.2f);
    // The shape's box ends at y = 144, so a press at y = 300 can reach it by this edge alone.
    a->edgeY = 300; // an edge outside the box, as a polygon's can be
    canvas->setSelectedShape(a);

    press(QPoint(100, 300));
    release(QPoint(100, 300));
    EXPECT_EQ(delegate.calls, (Calls { "edited:a:0" }));
    ASSERT_EQ(a->vertices.size(), 1u);
    // The vertex is recorded in canvas pixels at the pressed point, not as a normalised value.
    EXPECT_EQ(a->vertices[0], QPointF(100, 300));
    EXPECT_EQ(canvas->selectedShape, a);

    delegate.calls.clear();
    press(QPoint(120, 100), Qt::RightButton);
    release(QPoint(123, 100), Qt::RightButton); // 3 pixels: no click
    EXPECT_TRUE(a->removals.empty());
    press(QPoint(120, 100), Qt::RightButton);
    release(QPoint(121, 101), Qt::RightButton);
    EXPECT_EQ(a->removals.size(), 1u);
    EXPECT_TRUE(a->vertices.empty());
    // Removing a vertex with the right button tells the delegate nothing, unlike the insertion
    // above.
    EXPECT_TRUE(delegate.calls.empty());
}

TEST_F(Canvas, AReleaseOutsideTheCanvasEndsTheGesture)
{
    canvas->setTool(UIShapeDrawer::kTypeRect);
    press(QPoint(100, 100));
    move(QPoint(200, 200));
    move(QPoint(700, 300)); // over the parent, beside the canvas
    release(QPoint(700, 300));
    EXPECT_EQ(delegate.calls, (Calls { "edited:new:1", "tool:0" }));
    EXPECT_FALSE(canvas->leftDown);

    // A release over another window still comes to the canvas, which pressed.
    canvas->removeAllShapes();
    // The shape from the first gesture is already gone from the list, so the next press starts a
    // new rectangle rather than grabbing that one.
    delegate.calls.clear();
    canvas->setTool(UIShapeDrawer::kTypeRect);
    press(QPoint(100, 300));
    move(QPoint(200, 400));
    QWidget other;
    other.setGeometry(900, 0, 100, 100);
    other.show();
    // Qt hands a release to the widget that took the press, even when it arrives at another
    // window. The canvas can therefore finish its gesture.
    QTest::mouseRelease(other.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(delegate.calls, (Calls { "edited:new:1", "tool:0" }));
    EXPECT_FALSE(canvas->leftDown);
}

TEST_F(Canvas, TheMiddleButtonPansPictureAndShapes)
{
    const auto a = addProbe("a", 0.1f, 0.1f, 0.2f, 0.2f);
    press(QPoint(100, 100), Qt::MiddleButton);
    move(QPoint(150, 130));
    release(QPoint(150, 130), Qt::MiddleButton);
    EXPECT_EQ(canvas->view().panOffset, QPoint(0, 0)); // panning is off
    canvas->enablePanning();
    press(QPoint(100, 100), Qt::MiddleButton);
    move(QPoint(150, 130));
    release(QPoint(150, 130), Qt::MiddleButton);
    EXPECT_EQ(canvas->view().panOffset, QPoint(50, 30));
    // The shape's drawing area moves by the same (50, 30) as the picture. Its own bounds need no
    // change, because they are relative to that area.
    EXPECT_EQ(a->canvas(), (ShapeCanvas { 50, 30, 640, 480, 2.0f }));
    EXPECT_TRUE(delegate.calls.empty());
}

TEST_F(Canvas, DroppedPictureFiles)
{
    // The upper-case suffix checks that the extension is matched without regard to case.
    const QString png = pictureFile("A.PNG", QSize(320, 240));
    struct Case {
        std::vector<QString> files;
        bool taken;
    };
    // Two files at once are refused even when both are good. In the long path, 6 + 250 + 4
    // characters make exactly 260, so a cut would end at ".png". The JPEG and GIF are not written
    // by the test: a drop is taken by its name. The readable PNG comes last because the checks
    // after the loop use the shape it leaves selected.
    const Case cases[] = {
        { { png, png }, false },
        { { "/pics/a.bmp" }, false },
        { { "/pics/a.tiff" }, false },
        { { "/pics/noextension" }, false },
        // Past 260 characters a path is refused: cut there, this one would name a PNG.
        { { "/pics/" + QString(250, 'a') + ".png/y.bmp" }, false },
        { { "/pics/b.jpeg" }, true },
        { { "/pics/c.gif" }, true },
        { { png }, true },
    };
    canvas->setAcceptDrops(true); // the owner registers its canvas for drops
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.front().toStdString());
        // Otherwise a refused file would find the picture shape of an earlier case still selected.
        canvas->setSelectedShape(nullptr);
        canvas->setTool(0);
        delegate.calls.clear();
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& f : c.files)
            urls << QUrl::fromLocalFile(f);
        mime.setUrls(urls);
        // A drop arrives after its drag entered, as from a file manager.
        QDragEnterEvent enter(QPoint(320, 240), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas.get(), &enter);
        // The drag is accepted for refused files too; the choice is made at the drop.
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(320, 240), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas.get(), &drop);
        if (!c.taken) {
            EXPECT_FALSE(pictureShape().exists);
            EXPECT_EQ(canvas->currentTool, 0);
            EXPECT_FALSE(canvas->hasTimer(UIWidgetImage::kTimerFileAdded));
            continue;
        }
        const PictureState made = pictureShape();
        ASSERT_TRUE(made.exists);
        EXPECT_EQ(canvas->currentTool, UIShapeDrawer::kTypeBitmap);
        EXPECT_EQ(made.path, c.files.front().toStdWString());
        EXPECT_EQ(made.placement, QPoint(320, 240));
        // The drop selects the shape and the bitmap tool at once, but the delegate hears of it
        // later, when events are pumped. Only then does the tool return to 0.
        ASSERT_TRUE(zyntest::pumpUntil([&] { return delegate.calls.size() >= 2; }));
        EXPECT_EQ(delegate.calls, (Calls { "edited:new:1", "tool:0" }));
        EXPECT_EQ(canvas->currentTool, 0);
    }
    // The readable picture is sized at one canvas pixel per picture pixel (zoom 2: half the
    // image each way) and centred on the drop point by its first drawing.
    ASSERT_TRUE(zyntest::pumpUntil([&] {
        // Asked for on each turn, because the placement stays pending until the shape is drawn.
        canvas->update();
        return !pictureShape().pending;
    }));
    const PictureState placed = pictureShape();
    // 320 picture pixels on a canvas 640 wide are 0.5. Centred on x = 320, the left edge is at
    // 160, or 0.25. The vertical numbers come out the same: 240 / 480 and 120 / 480.
    EXPECT_FLOAT_EQ(placed.w, 0.5f);
    EXPECT_FLOAT_EQ(placed.h, 0.5f);
    EXPECT_FLOAT_EQ(placed.x, 0.25f);
    EXPECT_FLOAT_EQ(placed.y, 0.25f);
    EXPECT_TRUE(frameShows([](const QImage& f) { return f.pixel(320, 240) == 0xFFC82828u; }));
}

TEST_F(Canvas, WithoutADelegateADropKeepsItsToolUntilTheNextRelease)
{
    canvas->setDelegate(nullptr);
    canvas->dropFiles({ L"/pics/a.png" }, QPoint(100, 100));
    EXPECT_EQ(canvas->currentTool, UIShapeDrawer::kTypeBitmap);
    // The timer does run out without a delegate, but the tool stays on the bitmap type. The
    // release further down ends it.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !canvas->hasTimer(UIWidgetImage::kTimerFileAdded); }));
    EXPECT_EQ(canvas->currentTool, UIShapeDrawer::kTypeBitmap);
    press(QPoint(500, 400));
    release(QPoint(500, 400));
    EXPECT_EQ(canvas->currentTool, 0);
}

TEST_F(Canvas, APictureFromTheFileDialog)
{
    profile().setValue("General/OPEN_FILE_CLIPART", "/old/last.png");
    // Writes the value out, so the canvas can find it when it looks up the last picture. The later
    // syncs fetch what the canvas stored.
    profile().sync();
    const QString png = pictureFile("clip.PNG", QSize(160, 120));
    std::wstring offered;
    std::wstring answer = png.toStdWString();
    // Stands in for the real dialog. It reads answer by reference at each call, so changing that
    // variable picks the next file.
    canvas->openFileDialog = [&](QWidget*, const std::wstring& initial) {
        offered = initial;
        return answer;
    };
    canvas->addBitmapShapeFromFile();
    EXPECT_EQ(offered, L"/old/last.png");
    profile().sync();
    EXPECT_EQ(profile().value("General/OPEN_FILE_CLIPART").toString(), png);
    // The chosen picture becomes a picture shape centred in the widget.
    const PictureState made = pictureShape();
    ASSERT_TRUE(made.exists);
    EXPECT_EQ(made.path, png.toStdWString());
    EXPECT_EQ(made.placement, QPoint(320, 240));
    ASSERT_TRUE(zyntest::pumpUntil([&] { return delegate.calls.size() >= 2; }));
    EXPECT_EQ(delegate.calls, (Calls { "edited:new:1", "tool:0" }));
    ASSERT_TRUE(zyntest::pumpUntil([&] {
        canvas->update();
        return !pictureShape().pending;
    }));
    // 160 / 640 is 0.25. Centred on x = 320, the left edge is at 240, which is 0.375.
    EXPECT_FLOAT_EQ(pictureShape().w, 0.25f);
    EXPECT_FLOAT_EQ(pictureShape().x, 0.375f);

    // Another kind of file, a BMP included, is remembered but not taken; a cancel changes nothing.
    const QString bmp = pictureFile("clip.BMP", QSize(160, 120));
    for (const std::wstring& other : { bmp.toStdWString(), std::wstring(L"/pics/scan.tif") }) {
        canvas->setSelectedShape(nullptr);
        answer = other;
        canvas->addBitmapShapeFromFile();
        EXPECT_FALSE(pictureShape().exists);
        profile().sync();
        EXPECT_EQ(profile().value("General/OPEN_FILE_CLIPART").toString().toStdWString(), other);
    }
    // An empty path is how the dialog reports a cancel; the remembered file stays the one from the
    // last loop turn.
    answer.clear();
    canvas->addBitmapShapeFromFile();
    profile().sync();
    EXPECT_EQ(profile().value("General/OPEN_FILE_CLIPART").toString(), "/pics/scan.tif");
    EXPECT_FALSE(pictureShape().exists);
}

TEST_F(Canvas, EditingIsOffUntilEnabledAndWhileDisabled)
{
    canvas->enableShapeEditing(false);
    canvas->setTool(UIShapeDrawer::kTypeRect);
    drag(QPoint(100, 100), QPoint(200, 200));
    EXPECT_TRUE(canvas->shapes.empty());
    // The one-shot tool ends with the release all the same.
    EXPECT_EQ(delegate.calls, (Calls { "tool:0" }));
    canvas->enableShapeEditing(true);
    // Editing is enabled again here, so being disabled is the one thing that stops the drawing.
    canvas->setDisabled(true);
    canvas->setTool(UIShapeDrawer::kTypeRect);
    drag(QPoint(100, 100), QPoint(200, 200));
    EXPECT_TRUE(canvas->shapes.empty());
}

// --- Polygons and arrows through the mouse ---

TEST_F(Canvas, PolygonVerticesFollowEdgePressesAndRightClicks)
{
    canvas->setTool(UIShapeDrawer::kTypePoly);
    drag(QPoint(100, 100), QPoint(300, 250));
    const auto polygon = std::dynamic_pointer_cast<UIShapeDrawerPolygon>(canvas->selectedShape);
    ASSERT_NE(polygon, nullptr);
    const ShapeCanvas c = polygon->canvas();
    // Turns a normalised vertex into canvas pixels. The drawing area is copied once above, which
    // holds because the view does not change in this test.
    auto pixel = [&](std::size_t i) {
        return QPointF(c.x + c.width * polygon->vertices[i].x, c.y + c.height * polygon->vertices[i].y);
    };
    ASSERT_EQ(polygon->vertices.size(), 4u);
    EXPECT_NEAR(pixel(2).x(), 300.0, 0.5);
    EXPECT_NEAR(pixel(2).y(), 250.0, 0.5);
    delegate.names[polygon.get()] = "p";
    delegate.calls.clear();

    // The pointer comes to rest 10 pixels above the top edge and presses there.
    press(QPoint(200, 90));
    release(QPoint(200, 90));
    ASSERT_EQ(polygon->vertices.size(), 5u);
    // The new vertex goes between the top left and top right corners, at the pointer's position
    // and not at the nearest point of the edge, which is at y = 100.
    EXPECT_NEAR(pixel(1).x(), 200.0, 0.5);
    EXPECT_NEAR(pixel(1).y(), 90.0, 0.5);
    EXPECT_EQ(delegate.calls, (Calls { "edited:p:0" }));
    EXPECT_EQ(canvas->selectedShape, polygon);
    EXPECT_EQ(canvas->shapes.size(), 1u);

    // Right clicks on vertices take them away while four or more remain.
    press(QPoint(200, 90), Qt::RightButton);
    release(QPoint(200, 90), Qt::RightButton);
    EXPECT_EQ(polygon->vertices.size(), 4u);
    press(QPoint(100, 100), Qt::RightButton);
    release(QPoint(100, 100), Qt::RightButton);
    ASSERT_EQ(polygon->vertices.size(), 3u);
    press(QPoint(300, 100), Qt::RightButton);
    // With three vertices left the click removes nothing, so the shape stays a polygon.
    release(QPoint(300, 100), Qt::RightButton);
    EXPECT_EQ(polygon->vertices.size(), 3u);
}

TEST_F(Canvas, AnArrowsHeadHandleSetsItsHeadAndShaft)
{
    canvas->setTool(UIShapeDrawer::kTypeArrow);
    drag(QPoint(100, 100), QPoint(400, 220)); // 300 x 120: the head handle at (340, 180)
    const auto arrow = std::dynamic_pointer_cast<UIShapeDrawerArrow>(canvas->selectedShape);
    ASSERT_NE(arrow, nullptr);
    canvas->setTool(0); // a creation tool would pick the arrow as a whole
    // The arrow's box runs from (100, 100) to (400, 220), with its middle at y = 160. The handle
    // ends 120 pixels from the tip side, and 120 / 120 is 1. It also ends 40 pixels below the
    // middle, and 40 of the 60 available are 0.667.
    drag(QPoint(340, 180), QPoint(280, 200));
    EXPECT_NEAR(arrow->headLength, 1.0f, 0.02f); // 120 pixels of head on 120 of height
    EXPECT_NEAR(arrow->bodyWidth, 0.667f, 0.02f); // 100 of 60 below the middle, less one
    const ShapeCanvas c = arrow->canvas();
    // The box keeps its left edge and width, which shows that the drag took the head handle and
    // did not move or resize the arrow.
    EXPECT_NEAR(c.x + c.width * arrow->x, 100.0, 0.5);
    EXPECT_NEAR(c.width * arrow->w, 300.0, 0.5);
}

} // namespace
