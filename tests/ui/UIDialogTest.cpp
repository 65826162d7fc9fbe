// The dialog base under synthetic input: placement, painting, title drag with snapping, grip
// resize, splitter drag, keyboard rules, double click, wheel routing.
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"
#include "ui/UIDialogWaiting.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

namespace
{

QSize screenSize()
{
    return QGuiApplication::primaryScreen()->geometry().size();
}

// A plain secondary dialog of a given size.
class PlainDialog : public UIDialog
{
public:
    std::shared_ptr<SamplePanel> titleWidget;
    bool allowMaximize = true;
    int style = 1;

    // The size is just kept here; OnCreate hands it to the dialog while it is being created.
    PlainDialog(int w, int h, QWidget* parentWindow = nullptr)
        : UIDialog(kTemplateId, parentWindow)
    {
        m_w = w;
        m_h = h;
    }
    int OnCreate() override
    {
        // The base goes first so that the values set below stand over its own.
        UIDialog::OnCreate();
        // style is read once, during Create, so a test has to set it between construction and
        // Create.
        frameStyle = style;
        dialogWidth = m_w;
        dialogHeight = m_h;
        // An opaque plain colour, so a painted body pixel can be compared exactly.
        bodyFill.kind = UIFillStyle::kSolid;
        bodyFill.brush = RES->brushForArgb(0xFF203040);
        // Sits at x 200 to 260 and y 5 to 25, inside the title band, and leaves the left part of
        // the band free for dragging and double clicks.
        titleWidget = makeWidgetAt<SamplePanel>(this, 0, UIConstraint::fixed(200), UIConstraint::fixed(5),
            UIConstraint::fixed(60), UIConstraint::fixed(20));
        addChild(titleWidget, true);
        return 0;
    }
    bool canMaximizeOnDoubleClick() override { return allowMaximize; }

private:
    int m_w, m_h;
};

} // namespace

class Dialog : public zyntest::ToolkitTest
{
};

TEST_F(Dialog, SecondaryDialogIsCentredOnItsParentOrTheScreen)
{
    PlainDialog alone(300, 200);
    ASSERT_TRUE(alone.Create());
    const QSize s = screenSize();
    EXPECT_EQ(alone.geometry(), QRect((s.width() - 300) / 2, (s.height() - 200) / 2, 300, 200));

    // Away from the centre of the screen, so centring on the parent and on the screen give
    // different results. The odd child size tests truncation: 17 + 199 / 2 = 116 and 30 + 149 / 2
    // = 104.
    alone.move(17, 30);
    PlainDialog child(101, 51, &alone);
    ASSERT_TRUE(child.Create());
    EXPECT_EQ(child.geometry().topLeft(), QPoint(17 + (300 - 101) / 2, 30 + (200 - 51) / 2));
}

// The same numbers as the geometry case, now through a real window. Centred on the anchor it would
// start at 100 - 150 = -50; the bounds move it by 100 to 50, and the arrow tip goes to 150 - 100 =
// 50 inside it.
TEST_F(Dialog, AnchoredDialogIsKeptInsideItsBoundsWithTheArrowOnTheAnchor)
{
    PlainDialog d(300, 100);
    d.style = 2;
    d.anchorPoint = { 100, 400 };
    d.fitBounds = { 50, 0, 1000, 1000 };
    ASSERT_TRUE(d.Create());
    EXPECT_EQ(d.geometry().topLeft(), QPoint(50, 400));
    EXPECT_EQ(d.arrowShift, QPoint(100, 0));
    EXPECT_EQ(d.arrowPoints[0], QPoint(50, 0));
    // Both points are in the arrow's strip. The first is under the shifted tip, the second where
    // the tip would be without the shift.
    EXPECT_TRUE(d.windowRegion.contains(QPoint(50, 3)));
    EXPECT_FALSE(d.windowRegion.contains(QPoint(150, 3)));
}

TEST_F(Dialog, NothingIsPaintedWhileTheLayoutIsRebuilt)
{
    PlainDialog d(120, 80);
    ASSERT_TRUE(d.Create());
    // Renders into an image filled with magenta, a colour the dialog's body does not have: if it
    // is still there at (60, 60), nothing was painted over it.
    auto paint = [&] {
        QImage target(d.size(), QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::magenta);
        d.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
        return target.pixelColor(60, 60);
    };
    // Set by hand to stand for a rebuild in progress; clearing it lets the same call paint the
    // body.
    d.inLayout = true;
    EXPECT_EQ(paint(), QColor(Qt::magenta));
    d.inLayout = false;
    EXPECT_EQ(paint(), QColor(0x20, 0x30, 0x40));
}

TEST_F(Dialog, FirstPaintCoversTheLastRowAndColumn)
{
    // The body fill reaches the edges with full coverage: nothing of the fresh back buffer shows
    // through, and nothing of the target under it.
    for (bool resizable : { false, true }) {
        SCOPED_TRACE(resizable);
        PlainDialog d(120, 80);
        ASSERT_TRUE(d.Create());
        // Turns the corner grip on or off. Both states are tested because the grip draws over the
        // last pixels of the bottom row and right column.
        d.resizable = resizable;
        QImage target(d.size(), QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::magenta);
        d.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
        const QColor body(0x20, 0x30, 0x40);
        const int grip = resizable ? RES->scaled(12) : 0; // the grip's lines in the corner
        for (int x = 0; x < 120 - grip; ++x)
            ASSERT_EQ(target.pixelColor(x, 79), body) << "bottom row, x " << x;
        // Starts below the title band, which is not compared with the body colour, and stops
        // before the grip.
        for (int y = d.titleHeight + 1; y < 80 - grip; ++y)
            ASSERT_EQ(target.pixelColor(119, y), body) << "right column, y " << y;
        if (resizable) {
            // The grip's first line runs through the pixel centres from (119, 77) to (117, 79):
            // its middle pixel is mostly line, its neighbour towards the corner mostly body.
            const QColor grip = QColor::fromRgba(RES->color("DLG_DRAG_HANDLE"));
            // The grip line is blended with the body at its edges, so exact colours cannot be
            // expected. A pixel is given to whichever colour has the smaller sum of red, green and
            // blue differences.
            auto nearer = [&](QColor c) {
                auto d = [&](QColor o) {
                    return std::abs(c.red() - o.red()) + std::abs(c.green() - o.green())
                        + std::abs(c.blue() - o.blue());
                };
                return d(grip) < d(body) ? "grip" : "body";
            };
            EXPECT_STREQ(nearer(target.pixelColor(118, 78)), "grip");
            EXPECT_STREQ(nearer(target.pixelColor(119, 79)), "body");
        }
    }
}

TEST_F(Dialog, TitleDragSnapsToTheScreenEdges)
{
    PlainDialog d(300, 200);
    ASSERT_TRUE(d.Create());
    const QSize s = screenSize();
    // Drags the window by its title so that its top-left would land at `to`.
    auto dragTo = [&](QPoint to) {
        // A free point of the title band, well left of the title widget, so the press takes hold
        // of the window.
        const QPoint grab(40, 10);
        zyntest::mousePress(&d, grab);
        EXPECT_TRUE(d.draggingWindow);
        // Positions are relative to the window, so the distance still to go is added to the grab
        // point. It is taken from the current geometry, which lets each case start where the
        // previous one left the window.
        zyntest::mouseMove(&d, grab + (to - d.geometry().topLeft()));
        // The window has followed the pointer, so in window coordinates the pointer is roughly
        // back at the grab point.
        zyntest::mouseRelease(&d, grab);
        EXPECT_FALSE(d.draggingWindow);
        return d.geometry();
    };
    struct Case {
        const char* what;
        QPoint to;
        QPoint expect;
    };
    // The targets are those of snapToScreenEdges, with right and bottom one past the screen. A
    // bottom edge 10 above the screen's is therefore 11 from its target and snaps, while 25 above
    // is 26 away and stays.
    const Case cases[] = {
        { "bottom edge 10 above the screen's bottom", { 100, s.height() - 10 - 200 },
            { 100, s.height() + 1 - 200 } },
        { "bottom edge 25 above: stays", { 100, s.height() - 25 - 200 }, { 100, s.height() - 25 - 200 } },
        { "top at 15", { 100, 15 }, { 100, 0 } },
        { "top at -25: stays", { 100, -25 }, { 100, -25 } },
        { "left at 10", { 10, 100 }, { 0, 100 } },
        { "right edge 12 past the screen", { s.width() + 12 - 300, 100 }, { s.width() + 1 - 300, 100 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QRect g = dragTo(c.to);
        EXPECT_EQ(g.topLeft(), c.expect);
        EXPECT_EQ(g.size(), QSize(300, 200));
    }
}

TEST_F(Dialog, DragWithoutTheButtonEndsWithoutTheReleaseWork)
{
    PlainDialog d(300, 200);
    ASSERT_TRUE(d.Create());
    // The handlers are called directly so that the move can report the button as up although no
    // release came before it.
    d.onLButtonDown({ 40, 10 });
    ASSERT_TRUE(d.draggingWindow);
    // The false says the left button is not held. The drag has to end here, or the window would go
    // on following a pointer that no longer holds it.
    d.onMouseMove({ 50, 10 }, false);
    EXPECT_FALSE(d.draggingWindow);
}

TEST_F(Dialog, GripResizeFollowsThePointerWithinOwnSizeAndScreen)
{
    SamplePage page;
    ASSERT_TRUE(page.Create());
    const QSize start = page.size();
    // Three pixels in from the bottom right corner, inside the grip.
    const QPoint grip(start.width() - 3, start.height() - 3);
    zyntest::mousePress(&page, grip);
    ASSERT_TRUE(page.resizing);
    zyntest::mouseMove(&page, grip + QPoint(60, 40));
    EXPECT_EQ(page.size(), start + QSize(60, 40));
    // The tree follows every step.
    EXPECT_EQ(page.videoPanel->nodeRect.right, page.width() - RES->scaled(8));
    // Far inside the page, which would ask for a tiny window. The page goes back to its starting
    // size, which is also its minimum.
    zyntest::mouseMove(&page, QPoint(5, 5));
    EXPECT_EQ(page.size(), start);
    // Read after the drag steps and before the release, so the comparison below counts the release
    // alone: it performs exactly one more layout.
    const int layoutsBefore = page.layouts;
    zyntest::mouseRelease(&page, QPoint(5, 5));
    EXPECT_FALSE(page.resizing);
    EXPECT_EQ(page.layouts, layoutsBefore + 1);

    zyntest::mousePress(&page, grip);
    zyntest::mouseMove(&page, grip + QPoint(5000, 5000));
    const QSize s = screenSize();
    // The same limit as in resizeByGrip: one pixel more than the screen on each axis.
    EXPECT_EQ(page.size(), QSize(s.width() + 1, s.height() + 1));
    zyntest::mouseRelease(&page, grip);
}

TEST_F(Dialog, SplitterDragIsClampedLaidOutAndStored)
{
    // Expected sizes go through RES->scaled because the page is laid out in scaled units, while
    // drag distances are raw pixels.
    const int listWidth = RES->scaled(180);
    {
        SamplePage page;
        ASSERT_TRUE(page.Create());
        ASSERT_EQ(page.splitter->offset, 0);
        EXPECT_EQ(page.listPanel->nodeWidth, listWidth);
        const QPoint grab = page.splitter->rect.toQRect().center();
        // Hovering comes first: the move makes the splitter the active handle before the button
        // goes down.
        zyntest::mouseMove(&page, grab);
        ASSERT_EQ(page.activeHandle, page.splitter);
        zyntest::mousePress(&page, grab);
        ASSERT_TRUE(page.draggingHandle);
        // The 7 pixels of vertical movement must not count; the offset takes the horizontal 40 and
        // the list grows with it during the drag.
        zyntest::mouseMove(&page, grab + QPoint(40, 7));
        EXPECT_EQ(page.splitter->offset, 40);
        EXPECT_EQ(page.listPanel->nodeWidth, listWidth + 40);
        // 500 is beyond the splitter's range, so the offset stops at its maximum.
        zyntest::mouseMove(&page, grab + QPoint(500, 0));
        EXPECT_EQ(page.splitter->offset, RES->scaled(200));
        zyntest::mouseRelease(&page, grab + QPoint(500, 0));
        EXPECT_FALSE(page.draggingHandle);
        EXPECT_EQ(page.activeHandle, nullptr);
        EXPECT_EQ(page.listPanel->nodeWidth, listWidth + RES->scaled(200));
        // The handle moved with the edge it sits on.
        EXPECT_EQ(page.splitter->rect.left, page.listPanel->nodeRect.right);
    }
    // The page is gone by now, so whatever it wrote is in the profile and can be read back.
    profile().sync();
    EXPECT_EQ(profile().value("LayoutAdjustHandle/SampleSplitter").toInt(), RES->scaled(200));

    // A second page starts from the stored offset, without any drag.
    SamplePage again;
    ASSERT_TRUE(again.Create());
    EXPECT_EQ(again.listPanel->nodeWidth, listWidth + RES->scaled(200));
}

TEST_F(Dialog, EnterEscapeAndAltF4NeverEndADialog)
{
    SamplePage page;
    bool stillRunning = false;
    // DoModal blocks until the dialog ends, so the keys are queued beforehand and are sent from
    // inside its loop.
    zyntest::whenIdle([&] {
        QTest::keyClick(&page, Qt::Key_Return);
        QTest::keyClick(&page, Qt::Key_Enter);
        QTest::keyClick(&page, Qt::Key_Escape);
        QTest::keyClick(&page, Qt::Key_F4, Qt::AltModifier);
        // Keys that reach a child first get the same treatment.
        QTest::keyClick(page.buttons[0].get(), Qt::Key_Escape);
        QTest::keyClick(page.buttons[0].get(), Qt::Key_Return);
        // With closable off, a close request from the program must be refused as well.
        page.closable = false;
        page.close();
        zyntest::pumpEvents(10);
        // Sampled before OnOK ends the loop and checked after DoModal has returned; by then the
        // dialog would no longer be running.
        stillRunning = page.isInModalLoop() && page.isVisible();
        // The one call here meant to end the dialog. Had a key or the close request ended it,
        // stillRunning would be false.
        page.OnOK();
    });
    EXPECT_EQ(page.DoModal(), UIDialog::kIdOk);
    EXPECT_TRUE(stillRunning);
}

TEST_F(Dialog, CloseRequestCancelsOnlyWhileClosable)
{
    SamplePage page;
    // closable is left as it was created, so this close goes through and ends the loop with
    // kIdCancel.
    zyntest::whenIdle([&] { page.close(); });
    EXPECT_EQ(page.DoModal(), UIDialog::kIdCancel);
}

TEST_F(Dialog, TheWindowSystemsCloseRequestNeverEndsADialog)
{
    // A window manager turns Alt+F4 into a close request; it arrives as a spontaneous event.
    SamplePage page;
    ASSERT_TRUE(page.Create());
    QCloseEvent request;
    // A close() from the program is not spontaneous in Qt, and this mark is what sets the two
    // apart. Without it the request would count as the program's own and close the page.
    QSpontaneKeyEvent::setSpontaneous(&request);
    qApp->notify(&page, &request);
    EXPECT_TRUE(page.isVisible());
    page.close(); // the program's own close still ends it
    EXPECT_FALSE(page.isVisible());
}

TEST_F(Dialog, OwnedWindowsHaveNoTaskBarEntryOfTheirOwn)
{
    SamplePage page;
    ASSERT_TRUE(page.Create());
    SampleTool tool(&page, L"Events");
    SamplePopover popover(page.buttons[1].get());
    SampleMenu menu(page.videoPanel.get());
    UIDialogWaiting waiting(&page);
    EXPECT_EQ(page.windowType(), Qt::Window);
    for (QWidget* w : std::initializer_list<QWidget*> { &tool, &popover, &menu, &waiting }) {
        // Qt::Tool is what keeps these windows out of the task bar; the page itself is a normal
        // Qt::Window and has its entry.
        EXPECT_EQ(w->windowType(), Qt::Tool) << w->metaObject()->className();
        EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    }
}

TEST_F(Dialog, EscapeRestoresAMaximisedResizableDialog)
{
    PlainDialog d(300, 200);
    ASSERT_TRUE(d.Create());
    const QRect before = d.geometry();
    d.toggleMaximize();
    ASSERT_TRUE(d.maximised);
    const QRect screen = d.screen()->geometry();
    // Maximised means one pixel more than the screen on the right and bottom. The region is the
    // plain rectangle of that size, with no rounded corners.
    EXPECT_EQ(d.geometry(), screen.adjusted(0, 0, 1, 1));
    EXPECT_EQ(d.windowRegion, QRegion(0, 0, screen.width() + 1, screen.height() + 1));
    // Here Escape does have an effect, but just to undo the maximising: the dialog gets back the
    // exact geometry it had before.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.maximised);
    EXPECT_EQ(d.geometry(), before);
}

TEST_F(Dialog, DoubleClickOnTheEmptyTitleBandMaximises)
{
    PlainDialog d(400, 300);
    ASSERT_TRUE(d.Create());
    // The first double click relies on a visible widget in the band; without one, the point would
    // count as empty title.
    ASSERT_TRUE(d.titleWidget->isVisible());
    // Sent to the dialog and not to the widget, so the dialog itself has to notice that the point
    // lies on a child.
    zyntest::mouseDoubleClick(&d, d.titleWidget->nodeRect.toQRect().center());
    EXPECT_FALSE(d.maximised) << "a double click on a widget in the title band";
    zyntest::mouseDoubleClick(&d, QPoint(100, 12));
    EXPECT_TRUE(d.maximised);
    // The same double click undoes the maximising, which also leaves a normal window for the
    // refusals that follow.
    zyntest::mouseDoubleClick(&d, QPoint(100, 12));
    EXPECT_FALSE(d.maximised);
    // Each refusal is tested alone: first canMaximizeOnDoubleClick says no, then it says yes again
    // and resizable is off.
    d.allowMaximize = false;
    zyntest::mouseDoubleClick(&d, QPoint(100, 12));
    EXPECT_FALSE(d.maximised);
    d.allowMaximize = true;
    d.resizable = false;
    zyntest::mouseDoubleClick(&d, QPoint(100, 12));
    EXPECT_FALSE(d.maximised);
    zyntest::mouseDoubleClick(&d, QPoint(100, 200));
    EXPECT_FALSE(d.maximised);
}

TEST_F(Dialog, WheelGoesToTheWidgetThatAsksForIt)
{
    SamplePage page;
    ASSERT_TRUE(page.Create());
    auto wheelOver = [&](UIWidget* w, QPoint local) {
        const QPoint global = w->mapToGlobal(local);
        // One notch towards the user, with Ctrl held and no button down. The local position goes
        // to the widget, the global one lets the dialog work out what is under the pointer.
        QWheelEvent e(QPointF(local), QPointF(global), QPoint(), QPoint(0, -120), Qt::NoButton,
            Qt::ControlModifier, Qt::NoScrollPhase, false);
        // As from the window system: an unhandled wheel goes on to the parent.
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(w, &e);
    };
    wheelOver(page.videoPanel.get(), { 30, 12 });
    ASSERT_EQ(page.videoPanel->wheel.size(), 1u);
    // The panel gets the notch together with the position in its own coordinates.
    EXPECT_EQ(page.videoPanel->wheel[0], std::make_pair(-120, QPoint(30, 12)));
    // The list does not ask for the wheel, so the event goes on to the page. It must not end up at
    // the video panel, which is not under the pointer.
    wheelOver(page.listPanel.get(), { 10, 10 });
    EXPECT_EQ(page.videoPanel->wheel.size(), 1u);
    EXPECT_TRUE(page.listPanel->wheel.empty());
    page.videoPanel->setVisible(false);
    // Calls the page's handler directly, with the pointer where the hidden panel still has its
    // rectangle. A hidden widget gets nothing, so the count stays at 1.
    page.onMouseWheel(0, 120, page.videoPanel->mapToGlobal(QPoint(30, 12)));
    EXPECT_EQ(page.videoPanel->wheel.size(), 1u);
}

TEST_F(Dialog, WidgetsBehindTheRegionAreLaidOutOnEveryResizeStep)
{
    SamplePage page;
    ASSERT_TRUE(page.Create());
    // Makes the page 100 wider; the steps of a resize are then run by hand, so the state between
    // them can be checked.
    page.setGeometry(page.geometry().adjusted(0, 0, 100, 0));
    // Turns redraw off for the children until the full layout at the end turns it on again.
    page.onBeginLayout();
    EXPECT_FALSE(page.buttons[0]->redrawEnabled);
    // Applying the region also brings the client width and the widget rectangles up to date, even
    // though redraw is still off.
    page.updateWindowRegion();
    EXPECT_EQ(page.clientWidth, page.width());
    EXPECT_EQ(page.videoPanel->nodeRect.right, page.width() - RES->scaled(8));
    EXPECT_FALSE(page.buttons[0]->redrawEnabled) << "onResize is the cheap relayout";
    // The full layout ends what onBeginLayout started; without it the buttons would keep redraw
    // off.
    page.layoutClientArea();
    EXPECT_TRUE(page.buttons[0]->redrawEnabled);
}
