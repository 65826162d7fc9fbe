/*
 * Builds the live page's widget tree and keeps the state that decides which channels it shows.
 * That state is a layout code with a first slot (pageStart), a saved pair to return to from the
 * single view, and a second set put aside while groups are shown. Clicks from buttons, tiles and
 * channel lists first close the camera control tool, then change this state; some handlers also
 * pass it to the display, others leave that to their caller. OnCreate must run before the rest,
 * and showing or hiding a tool window ends in relayPage, which reserves or frees its space.
 */
#include "app/live/CDlgMainLiveBase.h"

#include "app/live/CStatusDisplayControl.h"
#include "app/live/LiveChannelListPair.h"
#include "app/live/LiveLayout.h"
#include "app/live/LiveLayoutAutoSwitchDlg.h"
#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFMessageBox.h"
#include "core/CFStringUtil.h"
#include "platform/Profile.h"
#include "server/CSetupData.h"
#include "ui/UIToolDialog.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIDialogLayoutAdjustHandle.h"
#include "ui/UIWidgetContainer.h"
#include "ui/UIWidgetFactory.h"
#include "ui/theme/UIResourceManager.h"

#include <QEvent>
#include <QRect>

#include <ctime>

namespace
{

std::int64_t systemNow()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}
// All time in this page is read through this pointer, so a test can replace the clock; passing
// null to the setter brings the system clock back.
std::int64_t (*g_now)() = systemNow;

std::wstring text(const char* key)
{
    return CFLanguage::instance().textByKey(key);
}

// Indexed by layout code minus one, so the order must follow the codes and there must be an entry
// for each code up to kLayoutCodes.
constexpr const char* kLayoutIcons[] = { "IMG_SS_1", "IMG_SS_2", "IMG_SS_3", "IMG_SS_4", "IMG_SS_5",
    "IMG_SS_6", "IMG_SS_7", "IMG_SS_8", "IMG_SS_9", "IMG_SS_10" };

} // namespace

std::int64_t liveNow()
{
    return g_now();
}

void setLiveNowForTesting(std::int64_t (*clock)())
{
    g_now = clock ? clock : systemNow;
}

CDlgMainLiveBase::CDlgMainLiveBase()
    : CDlgMain(nullptr)
{
    lastPurgeTime = liveNow() - 86400;
    // The profile value is corrected on reading too, since the user can edit it outside the
    // program.
    autoSwitchInterval = live::usableAutoSwitchInterval(
        platform::Profile::readInt(L"General", L"LayoutAutoSwitchInterval", live::kDefaultAutoSwitchSeconds));
}

CDlgMainLiveBase::~CDlgMainLiveBase() = default;

// Counts slots up to the highest channel id, not the number of channels, so paging still reaches
// the last channel when ids have gaps.
int CDlgMainLiveBase::slotCount() const
{
    return CSetupData::current()->highestChannelId;
}

int CDlgMainLiveBase::OnCreate()
{
    // The base goes first because the scale and title height read below belong to it.
    if (CDlgMain::OnCreate() == -1)
        return -1;
    const float s = scale;
    const int T = titleHeightUnscaled;
    const int W = RES->intValue("LIVE_CHANNEL_LIST_WIDTH", 200);
    const int B = RES->intValue("DLG_CHANNEL_LIST_SWITCH_BUTTON_HEIGHT", 20);
    const int K = RES->intValue("DLG_CONNECTION_BUTTON_HEIGHT", 24);

    // A constraint is a share of the parent plus an offset. With T = 30 and scale 1 the stack
    // starts at 35 and is 40 shorter than the window, which leaves a margin of 5 below.
    auto pageStack = makeWidgetAt<UIWidgetVStack>(this, 0, UIConstraint::fixed(5 * s),
        UIConstraint::fixed((T + 5) * s), { 1.0, -10 * s }, { 1.0, -(T + 10) * s });
    pageStack->setSpacing(4);
    addChild(pageStack);
    auto content = makeWidget<UIWidgetHStack>(this, 0, { 1.0, 0 }, { 1.0, 0 });
    content->setSpacing(4);
    pageStack->addChild(content);

    auto left = makeWidget<UIWidgetVStack>(this, 0, UIConstraint::fixed(W * s), { 1.0, 0 });
    left->setSpacing(1);
    content->addChild(left);
    setDefaultButtonTextColors("TC_CONN_BTN", "");
    auto switchRow = makeWidget<UIWidgetHStack>(this, 0, { 1.0, 0 }, UIConstraint::fixed(B * s));
    switchRow->setRawSpacing(1);
    left->addChild(switchRow);
    plainListButton = makeWidget<UIWidgetButton>(this, kIdPlainList, { 1.0, 0 }, { 1.0, 0 });
    plainListButton->setIconStyle("FBOX_BAR_LEFT", "ICON_LIST_PLAIN", 1.0f);
    groupedListButton = makeWidget<UIWidgetButton>(this, kIdGroupedList, { 1.0, 0 }, { 1.0, 0 });
    groupedListButton->setIconStyle("FBOX_BAR_RIGHT", "ICON_LIST_GROUPED", 1.0f);
    switchRow->addChild(plainListButton);
    switchRow->addChild(groupedListButton);
    // Matches the starting state: groupedMode is off and the grouped list is hidden further down.
    plainListButton->setSelected(true);

    listArea = makeWidget<UIWidgetContainer>(this, 0, { 1.0, 0 }, { 1.0, 0 });
    left->addChild(listArea);

    const QFont* buttonFont = RES->defaultFont();
    auto connectionButton = [&](int id, const char* tip, const char* icon, const char* key) {
        auto button = makeWidget<UIWidgetButtonResizable>(this, id, { 1.0, 0 }, UIConstraint::fixed(K * s));
        button->setIconTextStyle("FBOX_PLAIN_BTN", icon, text(key), key, buttonFont);
        button->setToolTip(text(tip));
        left->addChild(button);
        return button;
    };
    connectButton
        = connectionButton(kIdConnect, "LiveConnectTooltip", "IMG_CONNECTION_ON", "LiveConnectTitle");
    disconnectButton = connectionButton(
        kIdDisconnect, "LiveDisconnectTooltip", "IMG_CONNECTION_OFF", "LiveDisconnectTitle");
    disconnectButton->setSelected(true);
    disconnectButton->setEnabled(false); // not connected yet: shown as unavailable

    displayCtrl = makeWidget<CVideoDisplayCtrl>(this, kIdDisplay, { 1.0, 0 }, { 1.0, 0 });
    displayCtrl->delegate = this;
    displayCtrl->init(0);
    displayCtrl->viewState.connected = false;
    content->addChild(displayCtrl);

    // An empty slot to the right of the display. It has no width until onLayout gives it that of a
    // docked tool.
    toolArea = makeWidget<UIWidgetContainer>(this, 0, UIConstraint::fixed(0), { 1.0, 0 });
    toolArea->visible = false;
    content->addChild(toolArea);

    setDefaultButtonTextColors("TC_PLAIN_BTN", "");
    setDefaultButtonTextColors("TC_BAR", "TC_BAR_RED");
    bottomBar = makeWidget<UIWidgetHStack>(this, 0, { 1.0, 0 }, UIConstraint::fixed(46 * s));
    bottomBar->setSpacing(4);
    pageStack->addChild(bottomBar);
    layoutBar = makeWidget<UIWidgetHStack>(this, 0, { -1.0, 0 }, UIConstraint::fixed(46 * s));
    layoutBar->setRawSpacing(1);
    bottomBar->addChild(layoutBar);
    auto pageColumn = makeWidget<UIWidgetVStack>(this, 0, UIConstraint::fixed(46 * s), { 1.0, 0 });
    layoutBar->addChild(pageColumn);
    auto barButton
        = [&](int id, const char* tip, const char* box, const char* icon, UIConstraint w, UIConstraint h) {
              auto button = makeWidget<UIWidgetButton>(this, id, w, h);
              button->setIconStyle(box, icon, 1.0f);
              button->setToolTip(text(tip));
              return button;
          };
    prevPageButton = barButton(
        kIdPrevPage, "LiveLayoutPrevTooltip", "FBOX_BAR_LEFT", "ICON_ARROW_UP", { 1.0, 0 }, { 0.5, 0 });
    nextPageButton = barButton(
        kIdNextPage, "LiveLayoutNextTooltip", "FBOX_BAR_RIGHT", "ICON_ARROW_DOWN", { 1.0, 0 }, { 0.5, 0 });
    pageColumn->addChild(prevPageButton);
    pageColumn->addChild(nextPageButton);
    const auto& offered = CSetupData::current()->base.layoutButtons;
    // Codes count from 1 and the setting from 0. A setting shorter than the code range simply
    // offers fewer buttons, and a layout not offered leaves a null entry in layoutButtons, which
    // later loops must check.
    for (int i = 1; i <= live::kLayoutCodes; ++i) {
        if (std::size_t(i - 1) >= offered.size() || !offered[std::size_t(i - 1)])
            continue;
        auto button = makeWidget<UIWidgetButton>(
            this, kIdFirstLayoutButton - 1 + i, UIConstraint::fixed(46 * s), { 1.0, 0 });
        button->setIconStyle("FBOX_BAR_CENTER", kLayoutIcons[i - 1], 1.0f);
        // Codes up to 6 are square grids, so 3 reads "3x3". Higher codes have one large tile: a
        // layout of 8 tiles reads "1+7".
        button->setToolTip(
            i <= 6 ? formatString(L"%dx%d", i, i) : formatString(L"1+%d", live::layoutTileCount(i) - 1));
        layoutBar->addChild(button);
        layoutButtons[std::size_t(i - 1)] = button;
    }
    autoSwitchButton
        = makeWidget<UIWidgetButton>(this, kIdAutoSwitch, UIConstraint::fixed(46 * s), { 1.0, 0 });
    autoSwitchButton->setToggleIconStyle("FBOX_BAR_CENTER", "FBOX_BAR_CENTER", "IMG_SS_SWITCH", 1.0f);
    autoSwitchButton->setToolTip(text("LiveLayoutAutoSwitch"));
    layoutBar->addChild(autoSwitchButton);
    // Has to follow the last button added, because the width is taken from the bar's content.
    UIWidgetConstraintsReady::fitWidthToContent(*layoutBar);

    statusDisplay = makeWidget<CStatusDisplayControl>(this, 0, { 1.0, 0 }, { 1.0, 0 });
    bottomBar->addChild(statusDisplay);

    liveButton->setSelected(true);
    selectLayoutButton(layoutCode);

    // The lists get a plain pointer to the display, so the display must exist by now.
    channelLists = std::make_unique<LiveChannelListPair>(this, displayCtrl.get(), this);
    if (auto plain = channelLists->plainList())
        listArea->addChild(plain);
    if (auto grouped = channelLists->groupedList()) {
        grouped->setVisible(false);
        listArea->addChild(grouped);
    }
    // The user drags the left column's width; the column follows the handle one to one.
    listColumnHandle = addLayoutAdjustHandle(L"BasicDlgLiveVideoChannelList",
        UIDialogLayoutAdjustHandle::kVerticalBar, left.get(), { 1.0, 2 }, { 0.5, 0 },
        static_cast<int>(100 * s), static_cast<int>(-120 * s));
    setConstraintReference(left->constraints.widthHandle, listColumnHandle, 1.0);
    if (modules.ptzToolFactory)
        ptzTool = modules.ptzToolFactory(this, displayCtrl.get());
    if (modules.liveEventWindowFactory)
        eventTool = modules.liveEventWindowFactory(this);
    if (eventTool) {
        // Hidden and docked right of the display; E x 500 when floating.
        UIToolDialog* tool = eventTool->dialog();
        addSubDialog(tool);
        tool->Create();
        const float E = float(clampedEventTableWidth(CSetupData::current()->base.eventTableWidth));
        // The docked window ends where the display does. With T = 30 and scale 1 it starts at 34
        // and is 89 shorter than the window, so 55 stay free below: the bottom bar's 46, the
        // spacing of 4 and the margin of 5.
        tool->dockConstraints.set(UIConstraint(1.0, -(E + 5) * s), UIConstraint::fixed((T + 4) * s),
            UIConstraint::fixed(E * s), UIConstraint(1.0, -(T + 59) * s));
        tool->floatConstraints.set({}, {}, UIConstraint::fixed(E * s), UIConstraint::fixed(500 * s));
        eventTool->setDelegate(this);
        eventTool->setTableDelegate(this);
    }
    // Without an events module the event log button has no window to open.
    eventLogButton->setVisible(eventTool != nullptr);
    return 0;
}

void CDlgMainLiveBase::OnDestroy()
{
    // The tools were made with pointers to this page, and the camera control tool also to the
    // display, so they go before the base takes the window down.
    ptzTool.reset();
    eventTool.reset();
    CDlgMain::OnDestroy();
}

void CDlgMainLiveBase::onBeginLayout()
{
    CDlgMain::onBeginLayout();
    if (displayCtrl)
        displayCtrl->hidden.store(true);
}

void CDlgMainLiveBase::onLayout(int width, int height)
{
    // Works in two passes. The tool's width is reserved before the base lays out the tree, and the
    // resulting rectangle is read afterwards to place the tool. The camera control tool wins over
    // the event window, and a floating event window reserves nothing.
    float toolPixels = 0;
    if (ptzTool && ptzTool->isShown())
        toolPixels = ptzTool->dockedWidth() * scale;
    else if (eventToolShown() && eventTool->dialog()->isDocked())
        toolPixels = float(eventTool->dialog()->dockConstraints.cWidth.offset);
    const int toolWidth = int(toolPixels);
    if (toolArea) {
        toolArea->constraints.cWidth = UIConstraint::fixed(toolPixels);
        toolArea->visible = toolWidth != 0;
    }
    CDlgMain::onLayout(width, height);
    if (displayCtrl)
        displayCtrl->resizeToClient();
    // A docked tool window sits in the reserved area, right of the display.
    const QRect area = toolArea
        ? QRect(toolArea->nodeRect.left, toolArea->nodeRect.top, toolArea->nodeWidth, toolArea->nodeHeight)
        : QRect();
    if (ptzTool && ptzTool->isShown())
        ptzTool->showDocked(area);
    update();
}

void CDlgMainLiveBase::relayPage()
{
    // Keeps the two steps in pairs for changes that come from code, so the display is marked
    // hidden before its geometry moves.
    onBeginLayout();
    onLayout(width(), height());
}

void CDlgMainLiveBase::selectLayoutButton(int code)
{
    // selectedLayoutButton is a plain pointer into layoutButtons, which keeps the button alive. A
    // code without a button, either out of range or not offered, leaves no button selected.
    if (selectedLayoutButton) {
        selectedLayoutButton->setSelected(false);
        selectedLayoutButton->update();
    }
    selectedLayoutButton = nullptr;
    if (code >= 1 && code <= live::kLayoutCodes) {
        if (const auto& button = layoutButtons[std::size_t(code - 1)]) {
            button->setSelected(true);
            button->update();
            selectedLayoutButton = button.get();
        }
    }
}

void CDlgMainLiveBase::applyLayoutToDisplay(bool animated)
{
    if (displayCtrl)
        displayCtrl->setLayout(layoutCode, pageStart, animated, -1);
}

void CDlgMainLiveBase::chooseLayout(int code)
{
    // Changes the state and the button but does not pass the new layout to the display; the caller
    // has to.
    closePtzControl();
    selectLayoutButton(code);
    // Needs the old layout code as well as the new one, so it must come before layoutCode is
    // overwritten.
    pageStart = live::pageStartForLayout(pageStart, layoutCode, code, slotCount());
    // The saved pair is set too, as it is what toggleSingleView and onDeactivatePage go back to.
    layoutCode = savedLayoutCode = code;
    savedPageStart = pageStart;
}

void CDlgMainLiveBase::stepPage(int d)
{
    closePtzControl();
    // While a whole group is shown (no member chosen), the arrows move from group to group and
    // pageStart stays as it is. Otherwise they move pageStart by pages of the current layout.
    if (groupedMode && channelLists && channelLists->currentMember() < 0) {
        channelLists->stepGroup(d);
        onGroupSelected(channelLists->currentGroupAsEmap(), channelLists->currentGroup(), -1);
        return;
    }
    pageStart = live::steppedPageStart(pageStart, d, live::layoutTileCount(layoutCode), slotCount());
    savedLayoutCode = layoutCode;
    savedPageStart = pageStart;
}

void CDlgMainLiveBase::showNextAutoPage()
{
    pageStart = live::nextAutoPageStart(pageStart, live::layoutTileCount(layoutCode), slotCount());
    savedLayoutCode = layoutCode;
    savedPageStart = pageStart;
    // Unlike stepPage, this passes the page on itself, as no click handler stands behind it. The
    // display always animates; for the lists the setting decides.
    applyLayoutToDisplay(true);
    if (channelLists)
        channelLists->setLayoutPage(
            layoutCode, pageStart, CSetupData::current()->base.animateAutoLayoutSwitch);
}

void CDlgMainLiveBase::toggleAutoSwitch()
{
    // Switching off is immediate. Switching on first asks for the interval in a popover, and
    // anything but OK leaves it off.
    if (autoSwitchOn) {
        autoSwitchOn = false;
        autoSwitchButton->setToggled(0);
        autoSwitchButton->update();
    } else {
        int result = 0;
        {
            LiveLayoutAutoSwitchDlg popover(autoSwitchButton.get());
            popover.setInterval(autoSwitchInterval);
            popover.setAnchor(UIPopoverDialog::kSideAbove,
                UIRect { 0, 0, autoSwitchButton->nodeWidth, autoSwitchButton->nodeHeight }, false);
            result = popover.DoModal();
            // An interval outside 1..30 never reaches the profile or the switch.
            autoSwitchInterval = live::usableAutoSwitchInterval(popover.interval);
        }
        // Stored whatever the popover returned, so an interval changed before cancelling is kept
        // as well.
        platform::Profile::writeInt(L"General", L"LayoutAutoSwitchInterval", autoSwitchInterval);
        if (result == kIdOk) {
            // The first switch comes a full interval from now: at time 1000 with an interval of 10
            // it is due at 1010.
            nextAutoSwitchTime = liveNow() + autoSwitchInterval;
            autoSwitchOn = true;
            autoSwitchButton->setToggled(1);
            autoSwitchButton->update();
        }
    }
    if (displayCtrl)
        displayCtrl->renderer.autoSwitchActive = autoSwitchOn;
}

void CDlgMainLiveBase::setGroupedMode(bool grouped)
{
    groupedMode = grouped;
    groupedListButton->setSelected(grouped);
    plainListButton->setSelected(!grouped);
    for (const auto& button : layoutButtons)
        if (button)
            button->setVisible(!grouped);
    autoSwitchButton->setVisible(!grouped);
    if (channelLists) {
        if (auto plain = channelLists->plainList())
            plain->setVisible(!grouped);
        if (auto list = channelLists->groupedList())
            list->setVisible(grouped);
    }
    if (grouped) {
        // The plain view's four values are put aside here and brought back when the plain list
        // returns, so group browsing cannot disturb them.
        plainLayoutCode = layoutCode;
        plainPageStart = pageStart;
        plainSavedLayoutCode = savedLayoutCode;
        plainSavedPageStart = savedPageStart;
        if (channelLists && displayCtrl)
            displayCtrl->showGroup(channelLists->currentGroupAsEmap(), channelLists->currentGroup(),
                channelLists->currentMember());
    } else {
        // Drops the chosen member, so the next visit to the groups starts with the whole group.
        if (channelLists)
            channelLists->selectGroup(channelLists->currentGroup(), -1);
        layoutCode = plainLayoutCode;
        pageStart = plainPageStart;
        savedLayoutCode = plainSavedLayoutCode;
        savedPageStart = plainSavedPageStart;
        // If the plain view was left while showing a single channel, it comes back as the grid
        // behind it: layout 1 with a saved code 3 returns to 3x3.
        if (layoutCode == 1 && savedLayoutCode != layoutCode) {
            layoutCode = savedLayoutCode;
            pageStart = savedPageStart;
            if (channelLists)
                channelLists->setLayoutPage(layoutCode, pageStart, false);
        }
        if (displayCtrl)
            displayCtrl->showAllChannels(layoutCode, pageStart);
        selectLayoutButton(layoutCode);
    }
    // The layout buttons have just been shown or hidden, so the earlier fitted width is cleared
    // and measured again.
    layoutBar->constraints.cWidth = { -1.0, 0 };
    UIWidgetConstraintsReady::fitWidthToContent(*layoutBar);
    // Comes after the layout state and the display have changed, because the visible channels
    // follow from them.
    syncVisibleChannels();
    relayPage();
}

void CDlgMainLiveBase::toggleSingleView(int slot)
{
    // From 3x3 starting at slot 9, a click on slot 12 saves 3 and 9 and shows slot 12 alone. The
    // next call restores 3 and 9 and ignores its slot.
    if (layoutCode == 1) {
        layoutCode = savedLayoutCode;
        pageStart = savedPageStart;
    } else {
        savedLayoutCode = layoutCode;
        savedPageStart = pageStart;
        layoutCode = 1;
        pageStart = slot;
    }
    selectLayoutButton(layoutCode);
}

void CDlgMainLiveBase::onWidgetClicked(UIWidget* widget)
{
    CDlgMain::onWidgetClicked(widget);
    if (!widget)
        return;
    if (widget == minimizeButton.get()) {
        // The flag makes minimizing deactivate the page once, and tells changeEvent that restoring
        // the window must activate it again.
        if (!fullScreenAlways && !minimizedInactive) {
            minimizedInactive = true;
            onDeactivatePage();
        }
        return;
    }
    if (widget == eventLogButton.get()) {
        toggleEventTool();
        return;
    }
    const int id = widget->controlId();
    if (id >= kIdFirstLayoutButton && id <= 117) {
        // Turns the id given in OnCreate back into a code: id 102 is code 3. The 99 must stay
        // equal to kIdFirstLayoutButton - 1.
        chooseLayout(id - 99);
    } else if (id == kIdPrevPage || id == kIdNextPage) {
        stepPage(id == kIdPrevPage ? -1 : 1);
    } else if (id == kIdAutoSwitch) {
        if (connected) {
            closePtzControl();
            toggleAutoSwitch();
        }
    } else if (id == kIdGroupedList) {
        closePtzControl();
        // Auto switching is on at this point, so the toggle turns it off without opening the
        // popover.
        if (autoSwitchOn)
            toggleAutoSwitch();
        // Without groups the page stays in the plain view, as setGroupedMode is not reached.
        if (CSetupData::current()->groups.empty()) {
            showMessageBox(L"No group defined");
            return;
        }
        setGroupedMode(true);
    } else if (id == kIdPlainList) {
        setGroupedMode(false);
    }
}

void CDlgMainLiveBase::changeEvent(QEvent* event)
{
    CDlgMain::changeEvent(event);
    // Other state changes, such as maximizing, pass by: the page must have been deactivated by
    // minimizing and the window be no longer minimized.
    if (event->type() == QEvent::WindowStateChange && minimizedInactive && !isMinimized()) {
        minimizedInactive = false;
        onActivatePage();
    }
}

void CDlgMainLiveBase::onDeactivatePage()
{
    CDlgMain::onDeactivatePage();
    // A single channel is not kept while the page is away. A chosen member gives way to its whole
    // group, and a single view to the saved grid.
    if (groupedMode && channelLists && channelLists->currentMember() >= 0) {
        channelLists->selectGroup(channelLists->currentGroup(), -1);
        onGroupSelected(channelLists->currentGroupAsEmap(), channelLists->currentGroup(), -1);
    } else if (!groupedMode && layoutCode == 1) {
        layoutCode = savedLayoutCode;
        pageStart = savedPageStart;
        if (channelLists)
            channelLists->setLayoutPage(layoutCode, pageStart, false);
        applyLayoutToDisplay(false);
    }
    if (displayCtrl) {
        displayCtrl->turnSoundOff();
        displayCtrl->ptzOpenChannel = -1;
    }
    closePtzControl();
    // Hides the window but leaves eventToolOpen set, which is how onActivatePage knows to show it
    // again.
    hideEventTool();
    pageInactive = true;
}

void CDlgMainLiveBase::onActivatePage()
{
    CDlgMain::onActivatePage();
    pageInactive = false;
    // The time spent away does not count, so the page does not switch the moment it comes back.
    nextAutoSwitchTime = liveNow() + autoSwitchInterval;
    if (eventToolOpen)
        openEventTool();
    CFLog::instance().writeUser(L"Live opened");
}

void CDlgMainLiveBase::onTimer(std::uint32_t id)
{
    // Used as a one-shot: the timer is stopped on its first tick, and the page is laid out once
    // more after a tool window has appeared.
    if (id == kTimerToolShown) {
        killTimer(kTimerToolShown);
        relayPage();
        return;
    }
    CDlgMain::onTimer(id);
}

void CDlgMainLiveBase::closePtzControl()
{
    // Callers use this freely before a layout change, since it does nothing when the tool is not
    // shown.
    if (!ptzTool || !ptzTool->isShown())
        return;
    if (displayCtrl) {
        displayCtrl->ptzOpenChannel = -1;
        // Renamed presets must not keep their old titles on the tiles.
        if (ptzTool->presetsTouched())
            displayCtrl->freePresetTitles();
    }
    // Must come before relayPage, because onLayout reserves space for as long as the tool reports
    // itself shown.
    ptzTool->hide();
    relayPage();
}

bool CDlgMainLiveBase::eventToolShown() const
{
    // Tells whether the window is on screen now. eventToolOpen tells whether the user wants it,
    // and the two differ while the page is inactive.
    return eventTool && eventTool->dialog()->isToolShown();
}

void CDlgMainLiveBase::hideEventTool()
{
    if (!eventToolShown())
        return;
    UIToolDialog* tool = eventTool->dialog();
    tool->showTool(false);
    relayPage();
}

void CDlgMainLiveBase::openEventTool()
{
    if (!eventTool)
        return;
    // Set even when the window is already shown, so the wish and the screen agree afterwards.
    eventToolOpen = true;
    if (eventToolShown())
        return;
    UIToolDialog* tool = eventTool->dialog();
    // The window opens docked each time, even if it was floating when it was hidden.
    tool->docked = true;
    tool->showTool(true);
    tool->fitToOwner(width(), height());
    setTimer(kTimerToolShown, 100);
    relayPage();
}

void CDlgMainLiveBase::toggleEventTool()
{
    if (!eventTool)
        return;
    // Follows the user's wish, not what is on screen. hideEventTool does not clear the flag, so it
    // is cleared here.
    if (eventToolOpen) {
        hideEventTool();
        eventToolOpen = false;
    } else {
        openEventTool();
    }
}

void CDlgMainLiveBase::eventToolClosed(UIToolDialog*)
{
    hideEventTool();
    eventToolOpen = false;
}

void CDlgMainLiveBase::playEvent(const MTEventItem& record)
{
    PlaybackPageOperations* playback = playbackPage ? playbackPage->playbackOperations() : nullptr;
    if (!playback)
        return;
    // The record is handed over before the page is shown, so the page can find it as it comes up.
    // Without a playback page the request is dropped.
    playback->setPendingEvent(record);
    showPlaybackPage();
}

void CDlgMainLiveBase::onTileClicked(int slot)
{
    closePtzControl();
    // Groups have no single view by tile click, so the plain layout state must stay untouched. In
    // the plain view the state changes here, but the display is not told, unlike in
    // onChannelToggled.
    if (groupedMode)
        return;
    toggleSingleView(slot);
}

void CDlgMainLiveBase::onTileAction(int channel, int action)
{
    // Action 2 is the one handled here, and the channel must be a valid index into the configured
    // channels.
    if (action != 2 || channel < 0 || channel >= int(CSetupData::current()->channels.size()))
        return;
    // With the tool open, the action closes it whichever channel it came from: an action on
    // channel 5 while channel 3 is open does not move the tool to 5.
    if (ptzTool && ptzTool->isShown()) {
        closePtzControl();
        return;
    }
    if (!ptzTool || !isChannelStreaming(channel))
        return;
    // If the channel cannot be opened, nothing has changed yet and there is nothing to undo.
    if (!ptzTool->openChannel(channel))
        return;
    if (displayCtrl)
        displayCtrl->ptzOpenChannel = channel;
    // The empty rectangle is a stopgap. Once the tool counts as shown, relayPage reserves its
    // width and onLayout shows it again with the real area.
    ptzTool->showDocked(QRect());
    setTimer(kTimerToolShown, 100);
    relayPage();
}

void CDlgMainLiveBase::onChannelHovered(int channel)
{
    if (channelLists)
        channelLists->highlightChannel(channel);
}

void CDlgMainLiveBase::onGroupMemberHovered(int group, int member)
{
    if (channelLists)
        channelLists->highlightGroupMember(group, member);
}

void CDlgMainLiveBase::onPageSelected(int layout, int start)
{
    closePtzControl();
    // Current and saved values are set together, so a later single view returns to the page chosen
    // here.
    layoutCode = savedLayoutCode = layout;
    pageStart = savedPageStart = start;
    selectLayoutButton(layout);
}

void CDlgMainLiveBase::onChannelToggled(int slot)
{
    toggleSingleView(slot);
    applyLayoutToDisplay(true);
}

void CDlgMainLiveBase::onGroupSelected(bool asEmap, int group, int member)
{
    closePtzControl();
    if (displayCtrl)
        displayCtrl->showGroup(asEmap, group, member);
    // The display must already have the new group, since the channels to be synchronized depend on
    // what it shows.
    syncVisibleChannels();
}
