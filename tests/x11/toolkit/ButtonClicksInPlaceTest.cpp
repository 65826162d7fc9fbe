// Real clicks on a toolbar button of a page that, like the main window, lets the clicked button
// forget its hover and the mouse (the click may hide the page it sits on). A press counts where it
// lands: clicks in place with no move between them, and a click right after the pointer jumps.
// Runs in the toolkit's x11 run (scripts/x11-session); skipped on the offscreen platform.
#include "ui/SampleWindows.h"
#include "ui/X11TestSupport.h"

#include <gtest/gtest.h>

using zyntest::pointerTo;
using zyntest::xdotool;

namespace
{

class PagingPage : public SamplePage
{
public:
    void onWidgetClicked(UIWidget* widget) override
    {
        if (auto* button = dynamic_cast<UIWidgetButton*>(widget)) {
            button->resetMouseState();
            if (button->hasCapture())
                button->releaseCapture();
        }
        SamplePage::onWidgetClicked(widget);
    }
};

QPoint centreOnScreen(const UIWidgetButton& b)
{
    return b.mapToGlobal(b.rect().center());
}

} // namespace

class X11InputInPlace : public zyntest::X11Test
{
protected:
    void SetUp() override
    {
        zyntest::X11Test::SetUp();
        if (IsSkipped())
            return;
        page = std::make_unique<PagingPage>();
        ASSERT_TRUE(page->Create());
        page->show();
        page->raise();
        page->activateWindow();
        zyntest::pumpEvents(400);
    }
    void TearDown() override
    {
        if (!page)
            return;
        page.reset();
        zyntest::ToolkitTest::TearDown();
    }
    std::unique_ptr<PagingPage> page;
};

TEST_F(X11InputInPlace, EveryClickCountsWithoutAMoveBetween)
{
    UIWidgetButton& first = *page->buttons[0];
    UIWidgetButton& last = *page->buttons[2];
    xdotool(pointerTo(centreOnScreen(first) - QPoint(3, 0)));
    xdotool(pointerTo(centreOnScreen(first)));
    for (int i = 0; i < 3; ++i)
        xdotool({ "click", "1" });
    EXPECT_EQ(page->clicked, (std::vector<UIWidget*> { &first, &first, &first }));

    // The pointer jumps onto another button and clicks at once, twice over.
    for (int i = 0; i < 2; ++i) {
        UIWidgetButton& target = i == 0 ? last : first;
        xdotool(pointerTo(centreOnScreen(target)) << "click" << "1");
    }
    EXPECT_EQ(page->clicked, (std::vector<UIWidget*> { &first, &first, &first, &last, &first }));
}
