// Real input on a real X server: the popup's mouse grab, a click on a menu button, a title drag,
// a form's drop-down list.
// Runs on the xcb platform with xdotool at hand (scripts/x11-check does both on Xvfb); skipped
// on the offscreen platform, where no window system holds grabs.
#include "SampleWindows.h"

#include "X11TestSupport.h"
#include "support/DataInputFormSupport.h"
#include "ui/UIDialogGeometry.h"
#include "ui/UIDialogWaiting.h"
#include "ui/UIPopoverDataInputDialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <thread>

using zyntest::pointerTo;
using zyntest::xdotool;

namespace
{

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
    xdotool(pointerTo(p));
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

constexpr QRgb kSheetColour = qRgb(0x20, 0xC0, 0x40);

// A dialog shaped like the program's own (frameless, its face painted, centred on its owner),
// filled with one known colour so that the screen shows where it is visible.
class ColourSheet : public UIDialog
{
public:
    explicit ColourSheet(QWidget* owner)
        : UIDialog(kTemplateId, owner)
    {
    }
    int OnCreate() override
    {
        if (UIDialog::OnCreate() == -1)
            return -1;
        setFrameStyle(UIDialogGeometry::kFrameSecondary, RES->scaled(35));
        dialogWidth = RES->scaled(300);
        dialogHeight = RES->scaled(200);
        titleFill.kind = bodyFill.kind = UIFillStyle::kSolid;
        titleFill.brush = bodyFill.brush = RES->brushForArgb(0xFF000000u | kSheetColour);
        return 0;
    }
};

// The window ids from the bottom of the stack to the top, as the window manager keeps them.
std::vector<WId> stackingOrder()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), { "-root", "_NET_CLIENT_LIST_STACKING" });
    xprop.waitForFinished(30000);
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    std::vector<WId> ids;
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = hex.globalMatch(out); it.hasNext();)
        ids.push_back(WId(it.next().captured(0).toULongLong(nullptr, 16)));
    return ids;
}

int stackIndex(const std::vector<WId>& order, const QWidget& w)
{
    const auto at = std::find(order.begin(), order.end(), w.winId());
    return at == order.end() ? -1 : int(at - order.begin());
}

bool sameColour(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24
        && std::abs(qBlue(a) - qBlue(b)) < 24;
}

std::string saveShot(const QImage& shot, const char* kind)
{
    const QString path = QString::fromLocal8Bit(qgetenv("ZYN_TEST_OUTPUT")) + "/owned-"
        + QString::fromLatin1(kind).replace(' ', '-') + ".png";
    shot.save(path);
    return path.toStdString();
}

} // namespace

class X11Input : public zyntest::X11Test
{
protected:
    void SetUp() override
    {
        zyntest::X11Test::SetUp();
        if (IsSkipped())
            return;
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
        xdotool(pointerTo(inside) << "click"
                           << "1");
        xdotool(pointerTo(inside) << "mousedown"
                           << "1");
        xdotool(pointerTo(outside) << "mouseup"
                            << "1");
        zyntest::pumpEvents(250); // a polling tick takes the grab back outside
        cancelsAfterInside = p.cancels;
        xdotool(pointerTo(outside) << "click"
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
        xdotool(pointerTo(c + QPoint(3, 0)));
        zyntest::pumpEvents(250); // the menu's polling lets the button have the mouse
        xdotool(pointerTo(c) << "click"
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
    xdotool(pointerTo(grab) << "mousedown"
                     << "1");
    xdotool(pointerTo(grab + QPoint(40, 30)));
    xdotool(pointerTo(grab + QPoint(70, 50)) << "mouseup"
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

// Windows with an owner stay above it on a real window manager: a click on the main window while
// a dialog of its own is open (modal or not), or while a tool window shows, must not bury that
// window under it. The stacking order is read from the window manager (_NET_CLIENT_LIST_STACKING)
// and the screen's pixels where the owned window sits.
class X11InputOwnedWindows : public X11Input
{
protected:
    void SetUp() override
    {
        X11Input::SetUp();
        if (IsSkipped())
            return;
        page->show();
        page->raise();
        page->activateWindow();
        zyntest::pumpEvents(400);
    }

    // A point of the window's face away from centred labels and the resize grip.
    static QPoint probeIn(const QWidget& w) { return { w.width() / 4, w.height() * 3 / 4 }; }

    // Clicks the owner's channel list (beside the owned window) the way a user does, then reads
    // where the owned window stands and what the screen shows at its centre.
    void clickOwnerAndCheck(QWidget& owned, QRgb expected, const char* kind)
    {
        ASSERT_TRUE(zyntest::pumpUntil([&] { return owned.isVisible() && stackIndex(stackingOrder(), owned) >= 0; }))
            << kind;
        zyntest::pumpEvents(300);
        const QPoint list = page->listPanel->mapToGlobal(QPoint(20, page->listPanel->height() - 20));
        ASSERT_FALSE(owned.geometry().contains(list)) << kind;
        xdotool(pointerTo(list) << "click" << "1");
        zyntest::pumpEvents(500);
        const std::vector<WId> order = stackingOrder();
        const int ownerAt = stackIndex(order, *page), ownedAt = stackIndex(order, owned);
        ASSERT_GE(ownerAt, 0) << kind;
        EXPECT_GT(ownedAt, ownerAt) << kind << ": the owned window went below its owner";
        const QPoint probe = owned.geometry().topLeft() + probeIn(owned);
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        EXPECT_TRUE(sameColour(shot.pixel(probe), expected))
            << kind << ": the screen shows " << std::hex << shot.pixel(probe) << " at " << std::dec << probe.x()
            << "," << probe.y() << " where the window sits (saved as " << saveShot(shot, kind) << ")";
    }
};

TEST_F(X11InputOwnedWindows, AModalDialogStaysAboveItsOwnerWhenTheOwnerIsClicked)
{
    ColourSheet sheet(page.get());
    bool checked = false;
    zyntest::whenIdle([&] {
        clickOwnerAndCheck(sheet, kSheetColour, "modal dialog");
        checked = true;
        sheet.OnCancel();
    });
    EXPECT_EQ(sheet.DoModal(), UIDialog::kIdCancel);
    EXPECT_TRUE(checked);
}

TEST_F(X11InputOwnedWindows, ModelessOwnedWindowsStayAboveTheirOwner)
{
    // A modeless dialog of the page, and a tool window of its own.
    ColourSheet sheet(page.get());
    ASSERT_TRUE(sheet.Create());
    clickOwnerAndCheck(sheet, kSheetColour, "modeless dialog");
    sheet.OnCancel();

    SampleTool tool(page.get(), L"Events");
    page->addSubDialog(&tool);
    ASSERT_TRUE(tool.Create());
    tool.setGeometry(page->geometry().right() - 300, page->geometry().top() + 100, 260, 200);
    tool.show();
    clickOwnerAndCheck(tool, tool.grab().toImage().pixel(probeIn(tool)), "tool window");
    page->removeSubDialog(&tool);
}

TEST_F(X11InputOwnedWindows, TypingRightAfterAFormOpensKeepsEveryCharacter)
{
    // A form popover opened from the page: the user clicks its first field and types at once.
    UIWidgetButton& anchor = *page->buttons[0];
    UIPopoverDataInputDialog form(&anchor, RES->scaled(300));
    form.addTextItem(L"TITLE", L"Title", L"");
    form.addPlainItem(UIPopoverDataInputDialog::kCancelOk);
    form.setAnchor(UIPopoverDialog::kSideBelow, UIRect::fromXYWH(0, 0, anchor.width(), anchor.height()), false);
    std::wstring typed;
    zyntest::whenIdle([&] {
        ASSERT_TRUE(zyntest::pumpUntil([&] { return form.isVisible() && form.rows[0].widget; }));
        auto* field = dynamic_cast<QWidget*>(form.rows[0].widget);
        ASSERT_NE(field, nullptr);
        // The pointer moves there, clicks and types while the loop runs, as a user's hand does
        // (a blocking xdotool call would give the form's hover polling time to act first).
        QProcess hand;
        hand.start(QStringLiteral("xdotool"),
            pointerTo(field->mapToGlobal(field->rect().center() + QPoint(1, 0))) << "click" << "1" << "type"
                                                                              << "--delay" << "30" << "Lobby");
        zyntest::pumpUntil([&] { return hand.state() == QProcess::NotRunning; }, 20000);
        zyntest::pumpUntil([&] { return form.textValue(L"TITLE").size() >= 5; }, 2000);
        typed = form.textValue(L"TITLE");
        form.OnOK();
    });
    form.DoModal();
    EXPECT_EQ(typed, L"Lobby");
}
