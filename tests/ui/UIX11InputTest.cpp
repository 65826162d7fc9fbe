// Real input on a real X server: the popup's mouse grab, a click on a menu button, a title drag,
// a form's drop-down list.
// Runs on the xcb platform with xdotool at hand (scripts/x11-check does both on Xvfb); skipped
// on the offscreen platform, where no window system holds grabs.
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"
#include "support/DataInputFormSupport.h"
#include "ui/UIDialogWaiting.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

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

// A property of a window as the X server holds it (xprop's text).
QString xprop(const QWidget* w, const char* property)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), { "-id", QString::number(w->winId()), QString::fromLatin1(property) });
    p.waitForFinished();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

bool windowManagerRunning()
{
    QProcess p;
    p.start(QStringLiteral("xprop"), { "-root", "_NET_SUPPORTING_WM_CHECK" });
    p.waitForFinished();
    return p.readAllStandardOutput().contains("window id");
}

// Counts the close requests a window receives, before it decides on them.
class CloseRequests : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += e->type() == QEvent::Close;
        return false;
    }
};

// Moves the pointer there, lets the form's polling settle on what is under it, and clicks.
void clickAtForm(QPoint p)
{
    xdotool(at(p));
    zyntest::pumpEvents(250);
    xdotool({ "click", "1" });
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

class X11Input : public zyntest::ToolkitTest
{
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
    p.setAnchor(
        UIPopoverDialog::kSideBelow, { 0, 0, page->buttons[1]->width(), page->buttons[1]->height() }, false);
    int cancelsAfterInside = -1;
    QTimer::singleShot(400, [&] {
        const QRect g = p.geometry();
        const QPoint inside(g.left() + 20, g.bottom() - 8);
        const QPoint outside(g.left() - 80, g.bottom() + 80);
        xdotool(at(inside) << "click"
                           << "1");
        xdotool(at(inside) << "mousedown"
                           << "1");
        xdotool(at(outside) << "mouseup"
                            << "1");
        zyntest::pumpEvents(250); // a polling tick takes the grab back outside
        cancelsAfterInside = p.cancels;
        xdotool(at(outside) << "click"
                            << "1");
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
        xdotool(at(c) << "click"
                      << "1");
    });
    giveUpLater(menu);
    EXPECT_EQ(menu.DoModal(), UIDialog::kIdOk);
    EXPECT_EQ(menu.result, 22);
}

TEST_F(X11Input, TitleDragMovesTheWindow)
{
    const QPoint start = page->geometry().topLeft();
    const QPoint grab = start + QPoint(200, 12);
    xdotool(at(grab) << "mousedown"
                     << "1");
    xdotool(at(grab + QPoint(40, 30)));
    xdotool(at(grab + QPoint(70, 50)) << "mouseup"
                                      << "1");
    EXPECT_EQ(page->geometry().topLeft(), start + QPoint(70, 50));
    EXPECT_FALSE(page->draggingWindow);
}

TEST_F(X11Input, AltF4FromTheWindowManagerLeavesTheDialogOpen)
{
    if (!windowManagerRunning())
        GTEST_SKIP() << "needs a window manager (scripts/x11-session starts one)";
    ASSERT_TRUE(
        zyntest::pumpUntil([&] { return page->windowHandle() && page->windowHandle()->isExposed(); }));
    CloseRequests requests;
    page->installEventFilter(&requests);
    xdotool({ "windowactivate", "--sync", QString::number(page->winId()) });
    xdotool({ "key", "--clearmodifiers", "alt+F4" });
    // The window manager turns the key into a close request; the dialog refuses it.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return requests.count > 0; }, 10000)) << "no close request came";
    zyntest::pumpEvents(50);
    EXPECT_TRUE(page->isVisible());
    page->removeEventFilter(&requests);
}

TEST_F(X11Input, OwnedWindowsAreUtilityWindowsOfTheirOwner)
{
    SampleTool tool(page.get(), L"Events");
    page->addSubDialog(&tool);
    ASSERT_TRUE(tool.Create());
    tool.showTool(true);
    SamplePopover popover(page->buttons[1].get());
    popover.popoverSize = QSize(200, 100);
    popover.setAnchor(
        UIPopoverDialog::kSideBelow, { 0, 0, page->buttons[1]->width(), page->buttons[1]->height() }, false);
    ASSERT_TRUE(popover.Create());
    SampleMenu menu(page->videoPanel.get());
    menu.setAnchor(UIPopoverDialog::kSideRight, { 100, 50, 101, 51 }, false);
    ASSERT_TRUE(menu.Create());
    static std::atomic<bool> release;
    release = false;
    UIDialogWaiting waiting(page.get());
    waiting.setJob([](std::atomic<int>*, std::atomic<int>*) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    ASSERT_TRUE(waiting.Create());

    const std::initializer_list<QWidget*> owned { &tool, &popover, &menu, &waiting };
    ASSERT_TRUE(zyntest::pumpUntil([&] {
        for (QWidget* w : owned)
            if (!w->windowHandle() || !w->windowHandle()->isExposed())
                return false;
        return true;
    }));
    EXPECT_TRUE(xprop(page.get(), "_NET_WM_WINDOW_TYPE").contains("_NET_WM_WINDOW_TYPE_NORMAL"));
    EXPECT_FALSE(xprop(page.get(), "_NET_WM_WINDOW_TYPE").contains("_NET_WM_WINDOW_TYPE_UTILITY"));
    for (QWidget* w : owned) {
        SCOPED_TRACE(w->metaObject()->className());
        // Task bars and window switchers list normal windows of their own, not utility windows
        // that are transient for another.
        EXPECT_TRUE(xprop(w, "_NET_WM_WINDOW_TYPE").contains("_NET_WM_WINDOW_TYPE_UTILITY"));
        EXPECT_TRUE(xprop(w, "WM_TRANSIENT_FOR").contains("window id"));
    }
    release = true;
    EXPECT_TRUE(zyntest::pumpUntil([&] { return !waiting.isVisible(); }));
}

TEST_F(X11Input, ClickInTheComboListOutsideTheFormChoosesAndKeepsItOpen)
{
    std::vector<std::wstring> hours;
    for (int i = 0; i < 12; ++i)
        hours.push_back(std::to_wstring(i) + L" h");
    zyntest::TrackedForm form(page->buttons[1].get(), 200);
    UIPopoverDataInputItem combo;
    combo.kind = UIPopoverDataInputDialog::kCombo;
    combo.key = L"HOURS";
    combo.caption = L"Keep";
    combo.options = &hours;
    combo.selection = 0;
    form.addItem(combo);
    form.addPlainItem(UIPopoverDataInputDialog::kCancelOk);
    form.setAnchor(UIPopoverDialog::kSideBelow,
        { 0, 0, page->buttons[1]->width(), page->buttons[1]->height() }, false);

    bool listOpened = false, itemOutside = false, suspendedWhileOpen = false, openAfterChoice = false;
    QTimer::singleShot(400, [&] {
        auto* box = zyntest::formField<UIWidgetComboBox>(&form, L"HOURS");
        ASSERT_TRUE(box);
        clickAtForm(box->mapToGlobal(box->rect().center()));
        listOpened = zyntest::pumpUntil([&] { return box->view()->isVisible(); }, 10000);
        if (!listOpened) {
            form.endModal(kGaveUp);
            return;
        }
        suspendedWhileOpen = form.captureSuspended;
        QAbstractItemView* view = box->view();
        const QRect item = view->visualRect(box->model()->index(11, 0));
        const QPoint target = view->viewport()->mapToGlobal(item.center());
        itemOutside = !form.geometry().contains(target);
        clickAtForm(target);
        zyntest::pumpUntil([&] { return !box->view()->isVisible(); }, 10000);
        zyntest::pumpEvents(300);
        openAfterChoice = !form.ended;
        if (!openAfterChoice)
            return;
        UIWidgetButton* ok = zyntest::formButton(&form, L"@CONFIRM");
        clickAtForm(ok->mapToGlobal(ok->rect().center()));
    });
    giveUpLater(form);
    const int code = form.DoModal();
    EXPECT_TRUE(listOpened);
    EXPECT_TRUE(suspendedWhileOpen);
    EXPECT_TRUE(itemOutside) << "the list should reach below the form";
    EXPECT_TRUE(openAfterChoice);
    EXPECT_EQ(code, UIDialog::kIdOk);
    EXPECT_EQ(form.comboIndex(L"HOURS"), 11);
}
