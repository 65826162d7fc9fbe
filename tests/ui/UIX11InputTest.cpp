// Real input on a real X server: the popup's mouse grab, a click on a menu button, a title drag.
// Runs on the xcb platform with xdotool at hand (scripts/x11-check does both on Xvfb); skipped
// on the offscreen platform, where no window system holds grabs.
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {

// One xdotool command line; the events it makes wait in the X server until the loop runs.
void xdotool(const QStringList& args)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0) << args.join(' ').toStdString();
    zyntest::pumpEvents(150);
}

QStringList at(QPoint p)
{
    return { "mousemove", QString::number(p.x()), QString::number(p.y()) };
}

// Ends a modal run that input never ended, so that a lost click fails instead of hanging.
constexpr int kGaveUp = 99;
void giveUpLater(UIDialog& d)
{
    QTimer::singleShot(8000, &d, [&d] {
        if (d.isInModalLoop())
            d.endModal(kGaveUp);
    });
}

} // namespace

class X11Input : public zyntest::ToolkitTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs an X server (xcb) and xdotool";
        zyntest::ToolkitTest::SetUp();
        page = std::make_unique<SamplePage>();
        ASSERT_TRUE(page->Create());
        zyntest::pumpEvents(300);
    }
    void TearDown() override
    {
        if (!page)
            return;
        page.reset();
        zyntest::ToolkitTest::TearDown();
    }
    std::unique_ptr<SamplePage> page;
};

TEST_F(X11Input, PopoverStaysForInsidePressesAndClosesOnAClickOutside)
{
    SamplePopover p(page->buttons[1].get());
    p.popoverSize = QSize(200, 100);
    p.setAnchor(UIPopoverDialog::kSideBelow, { 0, 0, page->buttons[1]->width(), page->buttons[1]->height() }, false);
    int cancelsAfterInside = -1;
    QTimer::singleShot(400, [&] {
        const QRect g = p.geometry();
        const QPoint inside(g.left() + 20, g.bottom() - 8);
        const QPoint outside(g.left() - 80, g.bottom() + 80);
        xdotool(at(inside) << "click" << "1");
        xdotool(at(inside) << "mousedown" << "1");
        xdotool(at(outside) << "mouseup" << "1");
        zyntest::pumpEvents(250); // a polling tick takes the grab back outside
        cancelsAfterInside = p.cancels;
        xdotool(at(outside) << "click" << "1");
    });
    giveUpLater(p);
    EXPECT_EQ(p.DoModal(), UIDialog::kIdCancel);
    EXPECT_EQ(cancelsAfterInside, 0);
    EXPECT_EQ(p.cancels, 1);
}

TEST_F(X11Input, MenuButtonUnderThePointerGetsTheClick)
{
    SampleMenu menu(page->videoPanel.get());
    menu.setAnchor(UIPopoverDialog::kSideRight, { 100, 50, 101, 51 }, false);
    QTimer::singleShot(400, [&] {
        const QPoint c = menu.items[3]->button->getWindowRect().toQRect().center();
        xdotool(at(c + QPoint(3, 0)));
        zyntest::pumpEvents(250); // the menu's polling lets the button have the mouse
        xdotool(at(c) << "click" << "1");
    });
    giveUpLater(menu);
    EXPECT_EQ(menu.DoModal(), UIDialog::kIdOk);
    EXPECT_EQ(menu.result, 22);
}

TEST_F(X11Input, TitleDragMovesTheWindow)
{
    const QPoint start = page->geometry().topLeft();
    const QPoint grab = start + QPoint(200, 12);
    xdotool(at(grab) << "mousedown" << "1");
    xdotool(at(grab + QPoint(40, 30)));
    xdotool(at(grab + QPoint(70, 50)) << "mouseup" << "1");
    EXPECT_EQ(page->geometry().topLeft(), start + QPoint(70, 50));
    EXPECT_FALSE(page->draggingWindow);
}
