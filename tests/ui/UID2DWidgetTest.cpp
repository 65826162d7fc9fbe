// The render-thread widget: frames per wake-up, black without content, the delayed rebuild after
// a forced recreate, a UI thread that never waits for a slow frame, and destruction mid-frame.
#include "support/RenderToPng.h"

#include "ui/draw/UIGr.h"
#include "ui/render/UID2DWidget.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Frames run onRender on the render thread while the tests read from the UI thread, so the flags
// and counters are atomics and the hook list has a lock.
class TestCanvas : public UID2DWidget
{
public:
    // Rendering stops here, while this class's members and overrides still exist. Left to the base
    // destructor, a running frame could use members that are already destroyed.
    ~TestCanvas() override { stopRendering(); }

    std::atomic<int> renders { 0 };
    // Gives a frame a fixed length that needs no later action by the test; holdFrames keeps it
    // open until the test clears it.
    std::atomic<int> frameSleepMs { 0 };
    // A frame waits while this is set (up to a minute, against a hang): the test decides when it ends.
    std::atomic<bool> holdFrames { false };
    std::atomic<bool> content { true };
    std::atomic<bool> inFrame { false };
    // Guards hooks, and is also held wherever sinceLost is started or read.
    std::mutex hooksLock;
    std::vector<std::string> hooks;
    QElapsedTimer sinceLost;
    // Stays -1 until a recreate happens, so a lower bound on it also fails when no rebuild took
    // place.
    std::atomic<qint64> recreatedAfterMs { -1 };

    // Returns a copy made under the lock, so callers can compare it while further hooks arrive.
    std::vector<std::string> hookList()
    {
        std::lock_guard<std::mutex> guard(hooksLock);
        return hooks;
    }

protected:
    // The picture has a yellow square near the top left on blue: pixel (5, 5) is yellow and (50,
    // 50) blue, which is what the tests sample.
    void onRender(UID2D& renderer) override
    {
        inFrame = true;
        renderer.clear({ 0.0f, 0.0f, 1.0f, 1.0f });
        renderer.fillRect({ 2, 2, 12, 12 }, { 1.0f, 1.0f, 0.0f, 1.0f });
        if (int ms = frameSleepMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        const auto hangGuard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (holdFrames.load() && std::chrono::steady_clock::now() < hangGuard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Counted before inFrame drops, so a test that has seen inFrame go from true to false
        // finds that frame already in renders.
        ++renders;
        inFrame = false;
    }
    bool hasContent() const override { return content; }
    void onTargetLost() override
    {
        std::lock_guard<std::mutex> guard(hooksLock);
        hooks.push_back("lost");
        sinceLost.start();
    }
    // The time is measured from onTargetLost, which starts the timer, so that hook has to come
    // first.
    void onBeforeTargetRecreate() override
    {
        std::lock_guard<std::mutex> guard(hooksLock);
        hooks.push_back("before");
        recreatedAfterMs = sinceLost.elapsed();
    }
    void onAfterTargetRecreate() override
    {
        std::lock_guard<std::mutex> guard(hooksLock);
        hooks.push_back("after");
    }
};

// Runs the UI thread's events until the condition holds or the time runs out.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any event runs, so one that already holds returns at once. A
    // condition that is never true makes this a plain pump: with 50 it runs events for about 50 ms
    // and returns false, which such callers ignore.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Messages queued for the UI thread are handled here; merely sleeping would leave them
        // waiting and a condition that depends on them would time out.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

class D2DWidget : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent.resize(200, 150);
        canvas = std::make_shared<TestCanvas>();
        // The pairs give the same place as layOut(120, 90) below: left and top 10, width 120,
        // height 90.
        ASSERT_TRUE(canvas->createAt(&parent, 7, { 0, 10 }, { 0, 10 }, { 0, 120 }, { 0, 90 }));
        parent.show();
        layOut(120, 90);
    }
    // Stands in for a layout pass: the rectangle and both node sizes have to agree before
    // applyRect. The right and bottom edges are exclusive, so 120 wide from 10 ends at 130.
    void layOut(int width, int height)
    {
        canvas->nodeRect = { 10, 10, 10 + width, 10 + height };
        canvas->nodeWidth = width;
        canvas->nodeHeight = height;
        canvas->applyRect();
    }
    // One paint request and the frame it wakes.
    void paintAndWait()
    {
        // Read before the repaint. Read afterwards, it could already include a quick frame, and
        // the wait would then need a second one that nobody asked for.
        const int before = canvas->framesRendered();
        canvas->repaint();
        ASSERT_TRUE(waitFor([&] { return canvas->framesRendered() > before; }));
    }

    // Declared before canvas and so destroyed after it. A QWidget deletes the children it still
    // has, while the canvas belongs to the shared pointer.
    QWidget parent;
    std::shared_ptr<TestCanvas> canvas;
};

TEST_F(D2DWidget, ContentComesFromTheRenderThread)
{
    paintAndWait();
    // A higher frame count is not taken as proof that the image has arrived, so the image is
    // awaited on its own.
    ASSERT_TRUE(waitFor([&] { return !canvas->lastFrame().isNull(); }));
    const QImage frame = canvas->lastFrame();
    EXPECT_EQ(frame.size(), QSize(120, 90));
    EXPECT_EQ(frame.pixel(5, 5), 0xFFFFFF00u);
    EXPECT_EQ(frame.pixel(50, 50), 0xFF0000FFu);
    // Gives pending frame-ready messages 50 ms to be handled before the widget is grabbed.
    waitFor([] { return false; }, 50);
    const QImage shown = canvas->grab().toImage();
    zyntest::savePng(shown, "d2d-widget-frame");
    // The mask drops alpha, so just the colour on the widget is compared with the frame's.
    EXPECT_EQ(shown.pixel(5, 5) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(shown.pixel(50, 50) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(D2DWidget, WakeUpsDuringAFrameGiveOneMoreFrame)
{
    paintAndWait();
    // The starting point must be quiet: a leftover frame that ended after the count is taken would
    // be added to the expected two.
    ASSERT_TRUE(waitFor([&] { return !canvas->inFrame; }));
    waitFor([] { return false; }, 50);
    // A frame held until the repaints below all came while it ran.
    canvas->holdFrames = true;
    const int before = canvas->renders.load();
    canvas->update();
    canvas->repaint();
    ASSERT_TRUE(waitFor([&] { return canvas->inFrame.load(); }));
    // Five wake-ups arrive while one frame is held. They merge into a single further frame, so the
    // total is before + 2, not before + 6.
    for (int i = 0; i < 5; ++i)
        canvas->repaint();
    canvas->holdFrames = false;
    ASSERT_TRUE(waitFor([&] { return canvas->renders.load() >= before + 2; }));
    // The wait above ends as soon as two frames are done. These 400 ms leave time for a surplus
    // frame to show up in the exact comparison.
    waitFor([] { return false; }, 400);
    EXPECT_EQ(canvas->renders.load(), before + 2);
}

TEST_F(D2DWidget, WithoutContentEveryPaintIsBlack)
{
    // The paint is checked without waiting for a frame, since black comes from the paint itself. A
    // rendered frame would have yellow at (5, 5) and blue at (100, 80).
    canvas->content = false;
    canvas->repaint();
    const QImage shown = canvas->grab().toImage();
    EXPECT_EQ(shown.pixel(5, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(shown.pixel(100, 80) & 0xFFFFFF, 0u);
}

TEST_F(D2DWidget, ForcedRecreateRebuildsOnceAbout100MsLaterHooksInOrder)
{
    paintAndWait();
    canvas->forceRecreate();
    paintAndWait();
    ASSERT_TRUE(waitFor([&] { return canvas->hookList().size() >= 3; }));
    // Three hooks are in by now; the extra 300 ms would let a second rebuild add more entries and
    // break the comparison.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(canvas->hookList(), (std::vector<std::string> { "lost", "before", "after" }));
    // The lower bound leaves 10 ms of slack under the nominal 100 ms for timer granularity.
    EXPECT_GE(canvas->recreatedAfterMs.load(), 90);
    EXPECT_LT(canvas->recreatedAfterMs.load(), 10000) << "rebuilt by the timer, not left for later";
    EXPECT_TRUE(canvas->renderer().hasTarget());
    EXPECT_EQ(canvas->renderer().width(), 120);
}

TEST_F(D2DWidget, SlowFrameDoesNotHoldUpPaintsOrResizes)
{
    paintAndWait();
    ASSERT_TRUE(waitFor([&] { return !canvas->inFrame; }));
    // A frame held until the paints and the resize below returned: had they waited for it, it
    // would have ended only at its hang guard, a minute on.
    canvas->holdFrames = true;
    canvas->repaint();
    ASSERT_TRUE(waitFor([&] { return canvas->inFrame.load(); }));
    canvas->repaint();
    layOut(100, 80);
    canvas->repaint();
    EXPECT_TRUE(canvas->inFrame.load()) << "waited for the frame";
    canvas->holdFrames = false;
    // The image takes the new size before the next frame.
    ASSERT_TRUE(waitFor([&] { return canvas->lastFrame().size() == QSize(100, 80); }));
}

TEST_F(D2DWidget, ResizeWithRedrawOffWaitsForTheNextOneWithRedrawOn)
{
    paintAndWait();
    // The 60 x 40 layout arrives while redraw is off and does not reach the renderer. Turning
    // redraw on and drawing a frame does not catch up either, so the width is still 120. The next
    // layout takes it straight to 70 x 50.
    canvas->setRedraw(false);
    layOut(60, 40);
    canvas->setRedraw(true);
    paintAndWait();
    EXPECT_EQ(canvas->renderer().width(), 120);
    layOut(70, 50);
    paintAndWait();
    EXPECT_EQ(canvas->renderer().width(), 70);
    EXPECT_EQ(canvas->renderer().height(), 50);
}

TEST_F(D2DWidget, DestroyedInTheMiddleOfAFrame)
{
    paintAndWait();
    // A timed sleep, not holdFrames: once the canvas is gone the test has nothing left to clear
    // the flag on, so the frame must end by itself.
    canvas->frameSleepMs = 200;
    canvas->repaint();
    ASSERT_TRUE(waitFor([&] { return canvas->inFrame.load(); }));
    canvas.reset();
    // A frame-ready message posted to the gone window is dropped.
    waitFor([] { return false; }, 50);
    // Reaching this line without a crash or a hang is the result being tested.
    SUCCEED();
}

// No parent and no createAt: the drawing depends on the node rectangle alone. It spans x 10 to 40
// with 40 exclusive, so the grey frame lies one pixel outside, at x = 9 and x = 40. Further out,
// at (5, 5), the bitmap stays transparent.
TEST(D2DWidgetDialog, DrawIntoDialogShowsABlackBoxInAGreyFrame)
{
    TestCanvas canvas;
    canvas.nodeRect = { 10, 10, 40, 30 };
    canvas.nodeWidth = 30;
    canvas.nodeHeight = 20;
    UIGr gr(60, 50);
    canvas.drawIntoDialog(gr);
    const QImage image = gr.takeBitmap();
    EXPECT_EQ(image.pixel(9, 15), 0xFF808080u);
    EXPECT_EQ(image.pixel(20, 20), 0xFF000000u);
    EXPECT_EQ(image.pixel(40, 20), 0xFF808080u);
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0);
}

} // namespace
