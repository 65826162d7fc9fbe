/*
 * Gives tests ready-made windows whose hooks write down what the toolkit reports, so a test acts
 * on a window and then reads its public counters and lists. The page, tool and popover build their
 * widgets in OnCreate after the base has succeeded, and pass a -1 from the base on; the menu adds
 * its entries in setAnchor instead. Page and tool window meet in the layout: SamplePage::onLayout
 * looks through subDialogs and shows toolArea only while a shown tool is docked. The fixture makes
 * the page once the toolkit is up and drops it before the toolkit goes down.
 */
#pragma once
// Small concrete windows built the way the program's own dialogs are: a page with a tool bar,
// a splitter and two panels, a tool window, a popover and a context menu. Shared by the
// toolkit's input tests and its picture test.
#include "ToolkitTestSupport.h"
#include "ui/UIContextMenuDialog.h"
#include "ui/UIDialog.h"
#include "ui/UIPopoverDialog.h"
#include "ui/UISubDialog.h"
#include "ui/UIToolDialog.h"
#include "ui/UIWidget.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetContainer.h"
#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <memory>
#include <string>
#include <vector>

// A panel that repaints its backdrop and writes its name: enough to see where layout put it.
class SamplePanel : public UIWidget
{
public:
    std::wstring label;
    std::uint32_t tint = 0x30FFFFFF;
    std::vector<std::pair<int, QPoint>> wheel; // delta and point of every wheel notification

    void draw(UIGr& gr, const UIRect& client) override
    {
        // The backdrop must come first: the default tint is translucent (alpha 0x30, 48 of 255),
        // so repeated paints without it would pile up.
        if (backdrop)
            backdrop->fillPart(gr, rootRect, nodeRect);
        // The inset of 4 is not scaled: a client 180 wide gets a bar of 172, with the backdrop
        // showing around it.
        gr.fillRect(tint, QRectF(4, 4, client.width() - 8, client.height() - 8));
        gr.drawText(label, 0, 0, client.width(), client.height(), kAlignCenter, kAlignCenter,
            RES->font(kFontBody, 13, kStyleRegular), RES->brush("SUBDLG_BODY_TEXT"));
        drawSelectedVeil(gr, client);
    }
    void onMouseWheel(int, int delta, QPoint p) override { wheel.emplace_back(delta, p); }
};

class SamplePage : public UIDialog
{
public:
    // The widget pointers are null until OnCreate has built the widgets.
    std::shared_ptr<UIWidgetHStack> toolBar;
    std::shared_ptr<UIWidgetButton> buttons[3];
    std::shared_ptr<SamplePanel> listPanel, videoPanel;
    std::shared_ptr<UIWidgetContainer> toolArea; // room for a docked tool window
    UIDialogLayoutAdjustHandle* splitter = nullptr;
    // Bare pointers in click order, for comparing only: a derived page may drop a button on its
    // click, and the address kept here then outlives the widget.
    std::vector<UIWidget*> clicked;
    int layouts = 0;

    explicit SamplePage(QWidget* parentWindow = nullptr)
        : UIDialog(kTemplateId, parentWindow)
    {
    }

    int OnCreate() override
    {
        if (UIDialog::OnCreate() == -1)
            return -1;
        setFrameStyle(1, RES->scaled(35));
        dialogWidth = RES->scaled(720);
        dialogHeight = RES->scaled(440);
        setCornerRadius(RES->scaled(16));
        titleFill.kind = UIFillStyle::kGradientX;
        titleFill.brush = RES->gradientBrush(RES->color("SUBDLG_TITLE_BG"), RES->color("SUBDLG_BODY_BG"), 0);
        bodyFill.kind = UIFillStyle::kSolid;
        bodyFill.brush = RES->brush("SUBDLG_BODY_BG");
        setFrameColors(RES->color("SUBDLG_BORDER_MAIN"), RES->color("SUBDLG_BORDER_SECONDARY"));

        const float s = scale;
        // A constraint is a share of the parent plus an offset. The offsets -16 and -51 take off
        // the start (8 and 43) and a margin of 8 at the far side, so 720 by 440 at scale 1 gives
        // 704 by 389.
        auto page = makeWidgetAt<UIWidgetVStack>(this, 0, UIConstraint::fixed(8 * s),
            UIConstraint::fixed(43 * s), { 1.0, -16 * s }, { 1.0, -51 * s });
        page->setSpacing(6);
        addChild(page);
        toolBar = makeWidget<UIWidgetHStack>(this, 0, { 1.0, 0 }, UIConstraint::fixed(28 * s));
        toolBar->setSpacing(4);
        page->addChild(toolBar);
        setDefaultButtonTextColors("TC_PLAIN_BTN", "");
        const wchar_t* names[] = { L"Connect", L"Layout", L"Export" };
        for (int i = 0; i < 3; ++i) {
            buttons[i] = makeWidget<UIWidgetButton>(this, 100 + i, UIConstraint::fixed(90 * s), { 1.0, 0 });
            buttons[i]->key = names[i];
            buttons[i]->setTextStyle("FBOX_PLAIN_BTN", names[i], "", RES->defaultFont());
            toolBar->addChild(buttons[i]);
        }
        auto content = makeWidget<UIWidgetHStack>(this, 0, { 1.0, 0 }, { 1, 0 });
        content->setSpacing(6);
        page->addChild(content);
        listPanel = makeWidget<SamplePanel>(this, 0, UIConstraint::fixed(180 * s), { 1.0, 0 });
        listPanel->label = L"Channels";
        videoPanel = makeWidget<SamplePanel>(this, 0, { 1, 0 }, { 1.0, 0 });
        videoPanel->label = L"Video";
        videoPanel->tint = 0xFF101318;
        videoPanel->receivesWheel = true;
        toolArea = makeWidget<UIWidgetContainer>(this, 0, UIConstraint::fixed(200 * s), { 1.0, 0 });
        toolArea->setVisible(false);
        content->addChild(listPanel);
        content->addChild(videoPanel);
        content->addChild(toolArea);
        // The handle hangs on listPanel, so the panel must exist first; the panel in turn gets the
        // handle below. The offset 3 is half of the stack's spacing of 6.
        splitter = addLayoutAdjustHandle(L"SampleSplitter", UIDialogLayoutAdjustHandle::kVerticalBar,
            listPanel.get(), { 1.0, 3 * s }, { 0.5, 0 }, RES->scaled(200), RES->scaled(-120));
        listPanel->setWidthAdjustHandle(splitter, 1.0);
        return 0;
    }
    void onLayout(int w, int h) override
    {
        ++layouts;
        bool dockedTool = false;
        // A tool counts only when it is both shown and docked, so a hidden one claims no room even
        // if it is still docked.
        for (UISubDialog* tool : subDialogs)
            dockedTool = dockedTool || (tool->isToolShown() && tool->isDocked());
        // Set before the base lays out, so that this pass already works with the new visibility.
        toolArea->setVisible(dockedTool);
        UIDialog::onLayout(w, h);
    }
    void onDraw(UIGr& gr) override
    {
        gr.drawText(L"Sample page", 16 * scale, 0, 300 * scale, titleHeight, kAlignStart, kAlignCenter,
            RES->font(kFontTitle, 15, kStyleBold), RES->brush("SUBDLG_TITLE_TEXT"));
    }
    void onWidgetClicked(UIWidget* widget) override { clicked.push_back(widget); }
};

class SampleTool : public UIToolDialog
{
public:
    // Keeps order as well as values, so docking then undocking can be told from the reverse.
    std::vector<bool> dockChanges;
    int shownCalls = 0, hiddenCalls = 0;

    SampleTool(UIDialog* owner, const std::wstring& name)
        : UIToolDialog(owner)
    {
        title = name;
    }

    int OnCreate() override
    {
        if (UIToolDialog::OnCreate() == -1)
            return -1;
        titleLeft = 16 * scale;
        // Leaves 10 free at the left, right and bottom, and 36 at the top: a tool of 200 by 300 at
        // scale 1 gets a panel of 180 by 254.
        auto panel = makeWidgetAt<SamplePanel>(this, 0, UIConstraint::fixed(10 * scale),
            UIConstraint::fixed(36 * scale), { 1.0, -20 * scale }, { 1.0, -46 * scale });
        panel->label = L"Events";
        addChild(panel);
        return 0;
    }
    void onToolShown() override { ++shownCalls; }
    void onToolHidden() override { ++hiddenCalls; }
    void onDockChanged(bool d) override { dockChanges.push_back(d); }
};

class SamplePopover : public UIPopoverDialog
{
public:
    bool allowOutsideClose = true;
    int cancels = 0;

    explicit SamplePopover(QWidget* anchor)
        : UIPopoverDialog(anchor)
    {
    }

    int OnCreate() override
    {
        if (UIPopoverDialog::OnCreate() == -1)
            return -1;
        setCornerRadius(RES->scaled(14));
        bodyFill.kind = UIFillStyle::kSolid;
        bodyFill.brush = RES->brush("SUBDLG_BODY_BG");
        setFrameColors(RES->color("SUBDLG_BORDER_MAIN"), RES->color("SUBDLG_BORDER_SECONDARY"));
        const float s = scale;
        // Reads the base's content place and size once, here, and fixes them: a contentSize 200
        // wide at scale 1 gives a panel of 180. A later change of contentSize does not reach the
        // panel.
        auto panel = makeWidgetAt<SamplePanel>(this, 0, UIConstraint::fixed(contentArrowLeft + 10 * s),
            UIConstraint::fixed(contentArrowTop + 10 * s), UIConstraint::fixed(contentSize.width() - 20 * s),
            UIConstraint::fixed(contentSize.height() - 20 * s));
        panel->label = L"Volume";
        addChild(panel);
        return 0;
    }
    // Reads the flag at each call, so a test can change the answer while the popover is open.
    bool canCloseOnOutsideClick() override { return allowOutsideClose; }
    void OnCancel() override
    {
        // Counted before the base acts, so code that runs during the base's cancel already sees
        // the new number.
        ++cancels;
        UIPopoverDialog::OnCancel();
    }
};

class SampleMenu : public UIContextMenuDialog
{
public:
    explicit SampleMenu(QWidget* anchor)
        : UIContextMenuDialog(anchor)
    {
    }

    // Fills the menu before handing over to the base, which thus finds the entries in place. Each
    // call adds the entries anew, so anchor a menu once.
    void setAnchor(int side, const UIRect& rect, bool noArrow) override
    {
        addImage("ICON_PLAY");
        addRowButton(L"Play from here", "MenuPlayFromHere", 11);
        addGridButton(L"1 x 1", "MenuLayout1", 21, true);
        addGridButton(L"2 x 2", "MenuLayout4", 22, false);
        addIconButton("ICON_IMAGE", 31);
        addIconButton("ICON_DISKETTE", 32);
        addRowButton(L"Close", "MenuClose", 99);
        UIContextMenuDialog::setAnchor(side, rect, noArrow);
    }
};

// The toolkit with a sample page made, for tests that open windows over it.
class SamplePageTest : public zyntest::ToolkitTest
{
protected:
    void SetUp() override
    {
        zyntest::ToolkitTest::SetUp();
        page = std::make_unique<SamplePage>();
        // A failed creation ends SetUp with a fatal failure; googletest then skips the test body
        // but still runs TearDown.
        ASSERT_TRUE(page->Create());
    }
    void TearDown() override
    {
        // The page is a toolkit window, so it has to go while the toolkit is still up.
        page.reset();
        zyntest::ToolkitTest::TearDown();
    }
    std::unique_ptr<SamplePage> page;
};
