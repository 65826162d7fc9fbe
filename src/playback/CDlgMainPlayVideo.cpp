/*
 * Builds the playback page's widget tree and keeps its channel lists, calendar, time belt, display
 * and event window on the same channels, day and cursor. User actions such as a date, a selection,
 * a bookmark or an event stop playback, settle the day and channels, then hand them to the belt,
 * the display and the dispenser. The channels pointer names the list in force, either the plain
 * list's selection or the chosen group's members, so it has to be switched before anything is told
 * to use it. Day events load on a worker and are adopted on the UI thread.
 */
#include "playback/CDlgMainPlayVideo.h"

#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFSharedThread.h"
#include "core/CFStringUtil.h"
#include "app/shell/CAppContext.h"
#include "app/shell/CClientProfile.h"
#include "app/shell/CRemoteAccount.h"
#include "core/CFZonedTime.h"
#include "playback/MTTimebeltSlim.h"
#include "playback/PlaybackPageRules.h"
#include "playback/PlaybackSearch.h"
#include "playback/PlaybackSpanQuery.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/CSetupDeviceGroup.h"
#include "server/MTOneShotRequests.h"
#include "ui/UIToolDialog.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetContainer.h"
#include "ui/UIWidgetFactory.h"
#include "ui/theme/UIResourceManager.h"

#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sstream>
#include <thread>

namespace
{
std::int64_t nowSeconds()
{
    return std::int64_t(std::time(nullptr));
}

// The server's zone is known once a server-local date can be turned into UTC.
bool serverZoneReady()
{
    CFZonedTime probe;
    return probe.setServerTime(2000, 1, 1, 12, 0, 0);
}

// Times below 0 are raised to 0 before the unsigned conversion; a negative value would otherwise
// wrap to a huge one.
CFSystemTime serverDate(std::int64_t utc)
{
    CFZonedTime z;
    z.utcSeconds = std::uint64_t(std::max<std::int64_t>(utc, 0));
    z.update();
    return z.serverTime;
}
} // namespace

CDlgMainPlayVideo::CDlgMainPlayVideo(
    QWidget* parentWindow, PlaybackExport calls, EventWindowFactory eventWindows, std::function<unsigned()> random)
    : CDlgMainPlay(parentWindow, std::move(calls), std::move(random))
    , m_eventWindows(std::move(eventWindows))
{
    // The calendar's provider is set up before OnCreate() makes the belt, so the call has to allow
    // for a null belt.
    calendarProvider.ownerBeltLoading = [this] { return timebelt && timebelt->loadingSpans(); };
}

CDlgMainPlayVideo::~CDlgMainPlayVideo()
{
    // Before the base destructors change what the workers' virtual calls reach.
    detachWorkers();
    // The belt was given this page as its delegate, so its threads have to end while the page can
    // still answer them.
    if (timebelt)
        timebelt->stopThreads();
}

std::shared_ptr<MTTimebeltSlim> CDlgMainPlayVideo::createTimebelt()
{
    auto belt = std::make_shared<MTTimebeltSlim>(this);
    // Settings go in before create(), so the belt already has its button choices and zoom presets
    // when it is built.
    applyTimebeltSettings(*belt);
    belt->create(this, 0, { 1.0, 0 }, { 1.0, 0 });
    return belt;
}

void CDlgMainPlayVideo::applyTimebeltSettings(MTTimebeltSlim& belt)
{
    const auto setup = CSetupData::current();
    const CSetupBaseSettings& base = setup->base;
    belt.extraHoursBefore = base.timebeltExtraHoursStart;
    belt.extraHoursAfter = base.timebeltExtraHoursEnd;
    belt.showRewindButtons = base.timebeltShowRewindButton;
    belt.showSpeedButton = base.timebeltShowChangeSpeedButton;
    belt.showStepButtons = base.timebeltShowStepButton;
    // resetForServer() applies the settings again to the same belt; without clearing, the new
    // server's presets would be added behind the old ones.
    belt.zoomPresets.clear();
    for (const std::wstring& preset : base.timebeltRangeButtons)
        belt.addZoomPreset(preset);
    belt.playSpeedsText = base.timebeltPlaySpeeds;
    belt.exportMarkLetters = base.exportMarkLetters;
    belt.zoomAnimationDuration = setup->defaultAnimationSeconds;
}

int CDlgMainPlayVideo::OnCreate()
{
    // When the base fails, nothing of this page is built. The code below uses displayCtrl and
    // previewCtrl without making them or testing them, so it depends on the base having succeeded.
    if (CDlgMainPlay::OnCreate() == -1)
        return -1;
    // Resource sizes are unscaled and are multiplied by s where they are used: a list width of 200
    // at scale 1.5 becomes 300.
    const float s = scale;
    const int T = titleHeightUnscaled;
    const int W = RES->intValue("PLAY_CHANNEL_LIST_WIDTH", 200);
    const int C = RES->intValue("PLAY_CALENDAR_HEIGHT", 200);
    const int H = RES->intValue("PLAY_TIMEBELT_HEIGHT", 100);
    const int B = RES->intValue("DLG_CHANNEL_LIST_SWITCH_BUTTON_HEIGHT", 20);
    if (utilityBar && eventLogButton) {
        eventSearchButton = makeUtilityButton("MainMenuEventSearch", "ICON_MAGNIFIER");
        utilityBar->addChild(eventSearchButton, true, eventLogButton);
        // The search button is always added, but shows only when a search has been installed to
        // run.
        eventSearchButton->setVisible(static_cast<bool>(playbackSearch().run));
    }

    // This leaves a margin of 5 on every side below the title. With a title of 30 at scale 1 the
    // stack starts at 35 and is 40 less than the window's height, so it ends 5 above the bottom
    // edge.
    rootStack = makeWidgetAt<UIWidgetVStack>(this, 0, UIConstraint::fixed(5 * s), UIConstraint::fixed((T + 5) * s),
        { 1.0, -10 * s }, { 1.0, -(T + 10) * s });
    rootStack->setSpacing(4);
    addChild(rootStack);
    upperRow = makeWidget<UIWidgetHStack>(this, 0, { 1.0, 0 }, { 1.0, 0 });
    upperRow->setSpacing(4);
    rootStack->addChild(upperRow);
    leftColumn = makeWidget<UIWidgetVStack>(this, 0, UIConstraint::fixed(W * s), { 1.0, 0 });
    leftColumn->setSpacing(1);
    upperRow->addChild(leftColumn);
    videoArea = makeWidget<UIWidgetContainer>(this, 0, { 1.0, 0 }, { 1.0, 0 });
    upperRow->addChild(videoArea);
    bottomRow = makeWidget<UIWidgetHStack>(this, 0, { 1.0, 0 }, UIConstraint::fixed(H * s));
    bottomRow->setSpacing(4);
    rootStack->addChild(bottomRow);

    setDefaultButtonTextColors("TC_PLAIN_BTN", "");
    auto switchBar = makeWidget<UIWidgetHStack>(this, 0, { 1.0, 0 }, UIConstraint::fixed(B * s));
    switchBar->setRawSpacing(1);
    leftColumn->addChild(switchBar);
    plainListButton = makeWidget<UIWidgetButton>(this, kIdPlainList, { 1.0, 0 }, { 1.0, 0 });
    plainListButton->setIconStyle("FBOX_BAR_LEFT", "ICON_LIST_PLAIN", 1.0f);
    groupedListButton = makeWidget<UIWidgetButton>(this, kIdGroupedList, { 1.0, 0 }, { 1.0, 0 });
    groupedListButton->setIconStyle("FBOX_BAR_RIGHT", "ICON_LIST_GROUPED", 1.0f);
    switchBar->addChild(plainListButton);
    switchBar->addChild(groupedListButton);

    auto listArea = makeWidget<UIWidgetContainer>(this, 0, { 1.0, 0 }, { 1.0, 0 });
    leftColumn->addChild(listArea);
    plainList = makeWidget<MTVideoPlayChannelList>(this, 0, { 1.0, 0 }, { 1.0, 0 });
    plainList->setPlayDelegate(this);
    plainList->setDelegate(&m_plainListHover);
    plainList->beltLoading = [this] { return timebelt && timebelt->loadingSpans(); };
    listArea->addChild(plainList);
    groupedList = makeWidget<MTVideoChannelGroupedList>(this, 0, { 1.0, 0 }, { 1.0, 0 });
    groupedList->setDelegate(&m_groupedListCalls);
    groupedList->setDisplayControl(displayCtrl.get());
    // Both lists share one container, so one of them has to stay hidden; setGroupedMode() swaps
    // them.
    groupedList->setVisible(false);
    listArea->addChild(groupedList);

    calendar = makeWidget<UIWidgetCalendar>(this, 0, { 1.0, 0 }, UIConstraint::fixed(C * s));
    // The extra button jumps to the latest recording: a play icon on the calendar's button colours.
    if (UIWidgetCalendar::Button* play = calendar->button(UIWidgetCalendar::kExtraId)) {
        const int side = RES->scaled(25);
        play->normal = RES->flexBoxIconImage("FBOX_ROUNDEDBOX", side, side, "ICON_PLAY", calendar->buttonNormalColor,
            calendar->buttonIconColor, true);
        play->rollover = RES->flexBoxIconImage("FBOX_ROUNDEDBOX", side, side, "ICON_PLAY", calendar->buttonOverColor,
            calendar->buttonIconColor, true);
        play->pressed = RES->flexBoxIconImage("FBOX_ROUNDEDBOX", side, side, "ICON_PLAY", calendar->buttonDownColor,
            calendar->buttonIconColor, true);
    }
    calendar->showButton(UIWidgetCalendar::kExtraId);
    calendar->setDelegate(this);
    calendar->setBackgroundStyle(UIWidgetCalendar::kBackgroundOwn, "Cal");
    leftColumn->addChild(calendar);

    // An empty placeholder in the row: onLayout() gives it the docked event window's width, which
    // keeps the video from lying under that window.
    eventPanel = makeWidget<UIWidgetContainer>(this, 0, UIConstraint::fixed(0), { 1.0, 0 });
    eventPanel->visible = false;
    upperRow->addChild(eventPanel);
    // Display and strip fill the same container, and previewShow() decides which one is visible.
    videoArea->addChild(displayCtrl);
    videoArea->addChild(previewCtrl);

    bookmarkList = makeWidget<MTTimebeltBookmarkList>(this, 0, UIConstraint::fixed(W * s), { 1.0, 0 });
    bookmarkList->delegate = this;
    bookmarkList->setVisible(false);
    bottomRow->addChild(bookmarkList);
    timebelt = createTimebelt();
    bottomRow->addChild(timebelt);
    previewCtrl->timeBelt = timebelt.get();
    // These point at the plain list's own vectors, not at copies, so a changed selection is seen
    // here at once. The pointers hold only as long as the list lives, and setGroupedMode() moves
    // them to the group's vectors.
    channels = &plainList->selectedChannels();
    channelData = &plainList->secondViewChannels();
    timebelt->setSpanLists(&spanLists);

    videoButton->setSelected(true);
    videoButton->update();

    // The factory may be empty or return nothing. The page then runs without an event window,
    // which is why later uses test eventTool first.
    if (m_eventWindows)
        eventTool = m_eventWindows(this);
    if (eventTool) {
        UIToolDialog* tool = eventTool->dialog();
        addSubDialog(tool);
        tool->Create();
        const float E = float(clampedEventTableWidth(CSetupData::current()->base.eventTableWidth));
        // The docked window lines up with the upper row. With T 30 and H 100 at scale 1 it starts
        // at 35 and ends 109 above the window's bottom; the bottom row starts 105 above it, which
        // leaves the root stack's spacing of 4.
        tool->dockConstraints.set(UIConstraint(1.0, -(E + 5) * s), UIConstraint::fixed((T + 5) * s),
            UIConstraint::fixed(E * s), UIConstraint(1.0, -(T + H + 14) * s));
        tool->floatConstraints.set({}, {}, UIConstraint::fixed(E * s), UIConstraint::fixed(500 * s));
        eventTool->setDelegate(this);
        eventTool->setTableDelegate(this);
    }

    timebelt->initialize(0);
    displayCtrl->init(1);
    dispenser.createItems();
    timebelt->eventData = &eventData;
    // The tiles read their events through this pointer. It is set after init(1), and
    // resetForServer() sets it again after its own init(1).
    for (auto& tile : displayCtrl->tiles)
        if (tile)
            tile->eventStore.store(this);

    // The column and the bookmark list keep one width when the user drags the handle.
    auto* handle = addLayoutAdjustHandle(L"BasicDlgPlayVideoChannelList", UIDialogLayoutAdjustHandle::kVerticalBar,
        leftColumn.get(), { 1.0, 2 }, { 0.5, 0 }, int(100 * s), 0);
    setConstraintReference(leftColumn->constraints.widthHandle, handle, 1.0);
    setConstraintReference(bookmarkList->constraints.widthHandle, handle, 1.0);
    return 0;
}

bool CDlgMainPlayVideo::OnInitDialog()
{
    CDlgMainPlay::OnInitDialog();
    // The page starts on today. If the range cannot be worked out yet, setDayRange() leaves both
    // ends as they were.
    setDayRange(nowSeconds());
    timebelt->setChannelsAndRange(channels, channelData, dayStart, dayEnd, true);
    displayCtrl->setChannelOrder(*channels);
    dispenser.selectChannels(*channels);
    calendarProvider.setChannels(*channels);
    calendar->setDataProvider(&calendarProvider);
    calendar->setDate(dayStart);
    division = savedDivision = 2;
    pageIndex = 0;
    displayCtrl->setLayout(2, 0, true, -1);
    timebelt->selectChannel(-1);
    bookmarkList->needsReload = true;
    // Made once: a page deriving from this one may have made its own.
    if (!timebeltHandle) {
        timebeltHandle = addLayoutAdjustHandle(L"BasicDlgPlayVideoTimebelt", UIDialogLayoutAdjustHandle::kHorizontalBar,
            bottomRow.get(), { 0.5, 0 }, { 0, -3 }, 0, int(-80 * scale));
        if (eventTool)
            setConstraintReference(eventTool->dialog()->dockConstraints.heightHandle, timebeltHandle, 1.0);
        // The factors have opposite signs because the handle lies between the two: moving it one
        // way lengthens the event window by as much as it shortens the bottom row.
        setConstraintReference(bottomRow->constraints.heightHandle, timebeltHandle, -1.0);
    }
    const auto setup = CSetupData::current();
    // This comes last because it stops playback, lays out the tiles and hands the channels to the
    // belt, all of which need the day and the widgets set above. Grouped mode is chosen only when
    // there is a group to show.
    setGroupedMode(!setup->groups.empty() && setup->base.showGroupedChannelListFirst);
    if (setup->base.debugMode)
        setTimer(kTimerDebugCycle, 1000);
    return true;
}

void CDlgMainPlayVideo::OnDestroy()
{
    // The event window is released before the base is torn down; a layout that still runs after
    // this finds a null eventTool and reserves no width.
    eventTool.reset();
    CDlgMainPlay::OnDestroy();
}

void CDlgMainPlayVideo::relayPage()
{
    // Callers change visibility or the event window's state first and then call this, since
    // onLayout() works from that state.
    onBeginLayout();
    onLayout(width(), height());
}

void CDlgMainPlayVideo::onLayout(int width, int height)
{
    int panel = 0;
    // Width is reserved only for an event window that is marked as wanted and docked; a floating
    // one takes none. A table width of 300 at scale 1.5 reserves 450. It has to be set before the
    // base's layout, which places the row.
    if (eventTool && eventToolMarked && eventTool->dialog()->isDocked())
        panel = int(float(clampedEventTableWidth(CSetupData::current()->base.eventTableWidth)) * scale);
    if (eventPanel) {
        eventPanel->constraints.cWidth = UIConstraint::fixed(float(panel));
        eventPanel->visible = panel != 0;
    }
    CDlgMainPlay::onLayout(width, height);
    update();
}

void CDlgMainPlayVideo::onTimer(std::uint32_t id)
{
    if (id == kTimerToolShown) {
        // Killed at once, so it fires a single time for each showEventTool(): the page is laid out
        // again 100 ms after the window was shown.
        killTimer(kTimerToolShown);
        relayPage();
        return;
    }
    if (id == kTimerDebugCycle && CSetupData::current()->base.debugMode)
        runDebugCycle(nowSeconds());
    CDlgMainPlay::onTimer(id);
}

bool CDlgMainPlayVideo::PreTranslateMessage(QObject* target, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_1
        && CSetupData::current()->base.debugMode)
        debugCycleOn = !debugCycleOn;
    return CDlgMainPlay::PreTranslateMessage(target, event);
}

// Plays one step of an endless test round each time it is due, driven by the one-second timer.
// Steps 1 to 5 pick the day, play, go to a single tile, open the preview and leave it again. It
// runs only while switched on and while this page is the shown one.
void CDlgMainPlayVideo::runDebugCycle(std::int64_t now)
{
    if (!debugCycleOn || shownMainPage != this || now < debugNextTime)
        return;
    const std::int64_t t = now - 10;
    int next = 1;
    switch (debugStep) {
    case 1: {
        calendar->setDate(t);
        const CFSystemTime day = serverDate(t);
        CFZonedTime noon;
        // Noon of the server's day stands for the date, and the calendar's own handler is called,
        // so the step does what a user's choice of that date does.
        if (noon.setServerTime(day.year, day.month, day.day, 12, 0, 0))
            onDateSelected(calendar.get(), std::int64_t(noon.utcSeconds));
        break;
    }
    case 2:
        eventData.seekAll(t);
        timebelt->setChannelsAndRange(channels, channelData, dayStart, dayEnd, true);
        waitForBeltLoad();
        timebelt->setCursorTime(t);
        playFrom(t);
        // Playback gets five seconds before the next step, as does the preview in step 4; the
        // other steps wait one second.
        next = 5;
        break;
    case 3:
        suspendAudio();
        dispenser.stopStreams(true);
        savedDivision = division;
        savedPageIndex = pageIndex;
        division = 1;
        pageIndex = 0;
        displayCtrl->setLayout(1, 0, true, -1);
        break;
    case 4:
        enterPreview(debugTile);
        next = 5;
        break;
    case 5:
        leavePreview();
        division = savedDivision;
        pageIndex = savedPageIndex;
        savedDivision = 1;
        savedPageIndex = debugTile;
        displayCtrl->setLayout(division, pageIndex, true, -1);
        // The next round previews the next tile and wraps at the end: with four channels the order
        // is 0, 1, 2, 3, 0.
        debugTile = debugTile + 1 >= int(channels->size()) ? 0 : debugTile + 1;
        break;
    default:
        // After step 5 the counter stands at 6 and lands here; 0 plus the increment below gives
        // step 1 again.
        debugStep = 0;
        break;
    }
    ++debugStep;
    debugNextTime = now + next;
}

bool CDlgMainPlayVideo::canLeavePage()
{
    // The page is held while the belt loads spans or the calendar is busy. A widget that does not
    // exist yet does not hold it.
    return !(timebelt && timebelt->loadingSpans()) && !(calendar && calendar->busy);
}

void CDlgMainPlayVideo::onActivatePage()
{
    CDlgMainPlay::onActivatePage();
    if (pendingEvent) {
        // Copied before the reset, which destroys the stored event. Clearing it here also keeps
        // the next activation from jumping to it again.
        const MTEventItem event = *pendingEvent;
        pendingEvent.reset();
        setGroupedMode(false);
        if (event.startTime < dayStart || event.startTime >= dayEnd)
            setDayRange(event.startTime);
        // An event carries a channel id, while the lists work with indexes. An id outside the
        // table or without a channel gives -1, and the selection then stays as it is.
        const int index = event.channel < CSetupData::kChannelIdTableSize
            ? CSetupData::current()->channelIndexOf(event.channel) : -1;
        // Selecting is skipped when this channel is already the only one, which spares the page a
        // needless selection change.
        if (index >= 0 && !(channels->size() == 1 && (*channels)[0] == index))
            plainList->selectOnly(index);
        eventData.seekAll(event.startTime);
        timebelt->setChannelsAndRange(channels, channelData, dayStart, dayEnd, true);
        timebelt->setCursorTime(event.startTime);
        eventToolMarked = true;
        reloadEvents(event);
    } else {
        // A view kept from another day (the page was made before the server's zone, or a
        // connect moved the day) shows no part of this one: it starts over on the new day.
        const bool otherDay = timebelt->dayStart != dayStart || timebelt->dayEnd != dayEnd;
        timebelt->setChannelsAndRange(channels, channelData, dayStart, dayEnd, !serverZoneReady() || otherDay);
    }
    calendar->setDate(dayStart);
    // After a pending event this starts a second load without an event to select. The first reply
    // is dropped as outdated, but eventToSelect keeps the event, so the second reply still selects
    // it.
    if (eventToolMarked)
        showEventTool();
    const CFSystemTime day = serverDate(dayStart);
    CFLog::instance().writeUser(L"Video Search opened : %s",
        formatString(L"%04d/%02d/%02d", int(day.year), int(day.month), int(day.day)).c_str());
    CFLog::instance().beginPlayedDay(dayStart);
}

void CDlgMainPlayVideo::onDeactivatePage()
{
    CDlgMainPlay::onDeactivatePage();
    if (groupedMode) {
        // A single member or a single tile is not kept when the page is left; the page goes back
        // to the whole group, or to the layout that fits the selected channels.
        if (groupedList->selectedMember >= 0) {
            groupedList->setSelection(groupedList->selectedGroup, -1, groupedList->showEmap);
            onGroupSelected(groupedList->showEmap, groupedList->selectedGroup, -1);
        }
    } else if (division == 1) {
        highlightPlainRow(-1);
        resetLayout(false);
    }
    // Only the window is hidden. eventToolMarked stays set, so onActivatePage() shows the window
    // again.
    if (eventTool && eventTool->dialog()->isToolShown()) {
        eventTool->dialog()->showTool(false);
        relayPage();
    }
}

// Takes the page from one server to another: settings, tiles and streams are renewed, the group
// and its channels dropped, then the old events emptied and the belt reset. The day moves to today
// only once the server's zone is known.
void CDlgMainPlayVideo::resetForServer()
{
    applyTimebeltSettings(*timebelt);
    displayCtrl->init(1);
    dispenser.createItems();
    groupChannels.clear();
    channels = &plainList->selectedChannels();
    plainList->reloadChannels(nullptr);
    highlightPlainRow(-1);
    calendar->setDate(0);
    groupedList->resetSelection();
    if (groupedMode)
        setGroupedMode(false);
    bookmarkList->needsReload = true;
    // The search sessions and their results are the server's own: read the new server's.
    if (AppSearchSessionStore* sessions = CAppContext::instance().searchSessionStore())
        sessions->markForReload();
    if (exportCalls.markCentresForReload)
        exportCalls.markCentresForReload();
    if (eventToolMarked) {
        hideEventTool();
        eventToolMarked = false;
    }
    ++dayLoadWanted; // a reply of the old server's day is not this server's
    {
        CFData none;
        // Adopting an empty reply clears the old server's events, and this has to happen before
        // the records are handed to the event window below.
        adoptDayEvents(none);
    }
    for (auto& tile : displayCtrl->tiles)
        if (tile)
            tile->eventStore.store(this);
    if (eventTool)
        eventTool->setEvents(&eventData.records, std::nullopt, false);
    timebelt->reset();
    // The new server's speed list starts at its normal speed: the clock runs at it too.
    setPlaySpeed(timebelt->speeds.currentSpeed());
    if (serverZoneReady())
        setDayRange(nowSeconds());
    const auto account = CClientProfile::instance().currentAccount;
    if (eventTool && account)
        eventTool->loadFilter(account->host + L"-play");
}

void CDlgMainPlayVideo::setPendingEvent(const MTEventItem& event)
{
    pendingEvent = event;
}

// ---- navigation ----

void CDlgMainPlayVideo::setDayRange(std::int64_t time)
{
    // A start of 0 means no range could be worked out. The old day then stays, so callers must not
    // assume that the range now holds their time.
    const auto [start, end] = playback_rules::dayRange(time);
    if (start == 0)
        return;
    dayStart = start;
    dayEnd = end;
}

void CDlgMainPlayVideo::resetLayout(bool animate)
{
    displayCtrl->setChannelOrder(*channels);
    // The saved layout is set along with the current one, so a later return to it cannot bring
    // back a tile or division chosen for other channels.
    division = savedDivision = playback_rules::tileLayoutFor(int(channels->size()));
    pageIndex = savedPageIndex = 0;
    // A single tile selects the belt's first channel; with several, -1 selects none in particular.
    timebelt->selectChannel(division == 1 ? 0 : -1);
    displayCtrl->setLayout(division, 0, animate, -1);
    dispenser.selectChannels(*channels);
}

void CDlgMainPlayVideo::applyChannelsToBelt(std::int64_t cursor, bool keepView)
{
    // Event cursors move first, then the belt gets its channels and day, and the cursor comes last
    // so that it ends on the given time whatever the range change did.
    eventData.seekAll(cursor);
    timebelt->setChannelsAndRange(channels, channelData, dayStart, dayEnd, keepView);
    timebelt->setCursorTime(cursor);
}

void CDlgMainPlayVideo::selectionChanged(MTVideoPlayChannelList* list)
{
    // The cursor is read before anything is stopped or laid out, so the new channels open at the
    // moment the user was looking at.
    const std::int64_t t = timebelt->cursorTime;
    // In preview mode the list is only marking the previewed channel, so neither playback nor the
    // layout is touched.
    if (!list->previewMode) {
        CDlgMainPlay::stopPlayback();
        resetLayout(true);
        applyChannelsToBelt(t, false);
    }
    highlightPlainRow(channels->size() == 1 ? (*channels)[0] : -1);
    calendarProvider.setChannels(*channels);
    calendar->setDate(dayStart);
    std::wstring numbers;
    const auto setup = CSetupData::current();
    for (const int c : *channels)
        if (const CSetupDevice* device = setup->channel(c))
            numbers += formatString(L"%d, ", device->channelId);
    // Cuts the separator after the last number: "3, 7, " becomes "3, 7". An empty selection is
    // left alone.
    if (numbers.size() >= 2)
        numbers.resize(numbers.size() - 2);
    CFLog::instance().writeUser(L"Video Search Channel Changed : %s", numbers.c_str());
    CFLog::instance().beginPlayedDay(dayStart);
}

void CDlgMainPlayVideo::onDateSelected(UIWidgetCalendar*, std::int64_t date)
{
    CDlgMainPlay::stopPlayback();
    setDayRange(date);
    // keep view: the belt keeps its position of the day on the new date.
    timebelt->setChannelsAndRange(channels, channelData, dayStart, dayEnd, true);
    if (timebelt->controlMode == 1 || timebelt->controlMode == 2) {
        // The strip's worker has to stop before the pictures are released, or it could still be
        // filling them.
        previewStopAndWait();
        previewClearPictures();
        const CFSystemTime first = serverDate(timebelt->previewStart);
        const CFSystemTime day = serverDate(dayStart);
        CFZonedTime z;
        // The strip keeps its time of day on the new date: a first picture at 14:30:00 moves to
        // 14:30:00 of the chosen day. If that time cannot be converted, the strip is not laid out
        // again.
        if (z.setServerTime(day.year, day.month, day.day, first.hour, first.minute, first.second))
            previewRelayout(std::int64_t(z.utcSeconds));
        // A preview opened on a single picture falls back to the grid, since that picture belonged
        // to the old day.
        timebelt->setControlMode(1);
    } else {
        displayCtrl->setLayout(division, pageIndex, true, -1);
    }
    const CFSystemTime day = serverDate(dayStart);
    CFLog::instance().writeUser(L"Video Search Date Changed : %s",
        formatString(L"%04d/%02d/%02d", int(day.year), int(day.month), int(day.day)).c_str());
    CFLog::instance().beginPlayedDay(dayStart);
    // An event remembered for selection belongs to the day just left. The load is marked undone
    // even when the event window is not wanted.
    eventToSelect.reset();
    eventData.loaded = 0;
    if (eventToolMarked)
        reloadEvents(std::nullopt);
}

void CDlgMainPlayVideo::onTitleClicked(UIWidgetCalendar*)
{
    goToLatestRecord();
}

void CDlgMainPlayVideo::goToLatestRecord()
{
    CDlgMainPlay::stopPlayback();
    const std::int64_t latest = requestLatestRecordTime(currentServerEndpoint());
    // No answer: nothing moves (a 0 would put the cursor in 1969).
    if (latest == 0)
        return;
    // Five seconds before the newest recording leaves something to play: 1000 gives 995. The day
    // is then judged by this time and not by the newest one, which matters just after midnight.
    const std::int64_t t = latest - 5;
    if (t < dayStart || t >= dayEnd) {
        setDayRange(t);
        calendar->setDate(dayStart);
    }
    resetLayout(false);
    eventData.seekAll(t);
    timebelt->setChannelsAndRange(channels, channelData, dayStart, dayEnd, true);
    timebelt->setCursorTime(t);
    // Puts the time in the middle of the strip: with 9 pictures 10 seconds apart the first lies 4
    // * 10 = 40 seconds earlier, so the fifth shows t.
    if (timebelt->controlMode != 0)
        previewRelayout(t - std::int64_t(timebelt->previewInterval) * (timebelt->previewCount / 2));
}

void CDlgMainPlayVideo::setGroupedMode(bool grouped)
{
    CDlgMainPlay::stopPlayback();
    groupedMode = grouped;
    groupedListButton->setSelected(grouped);
    plainListButton->setSelected(!grouped);
    groupedListButton->update();
    plainListButton->update();
    groupedList->setVisible(grouped);
    plainList->setVisible(!grouped);
    if (grouped) {
        // The pointers move before the group is applied, because onGroupSelected() fills
        // groupChannels and passes *channels on. Without a selected group it returns at once, and
        // the lists are merely swapped.
        channels = &groupChannels;
        channelData = &emptyCompanion;
        calendarProvider.setChannels(groupChannels);
        onGroupSelected(groupedList->showEmap, groupedList->selectedGroup, groupedList->selectedMember);
    } else {
        if (groupedList->selectedMember >= 0)
            groupedList->setSelection(groupedList->selectedGroup, -1, groupedList->showEmap);
        // The preview is left while channels still points at the old list, since leaving it looks
        // up the channel at the page index.
        leavePreview();
        currentGroup = nullptr;
        channels = &plainList->selectedChannels();
        channelData = &plainList->secondViewChannels();
        calendarProvider.setChannels(*channels);
        resetLayout(true);
        timebelt->selectChannel(-1);
        applyChannelsToBelt(timebelt->cursorTime, false);
        highlightPlainRow(-1);
        displayCtrl->showAllChannels(division, pageIndex);
    }
    calendar->setDate(dayStart);
    relayPage();
}

void CDlgMainPlayVideo::onGroupSelected(bool asEmap, int group, int member)
{
    if (group < 0)
        return;
    const auto setup = CSetupData::current();
    if (std::size_t(group) >= setup->groups.size())
        return;
    const CSetupDeviceGroup* chosen = setup->groups[std::size_t(group)].get();
    // Choosing another member of the same group does not stop playback here; only a change of
    // group does.
    if (chosen != currentGroup)
        CDlgMainPlay::stopPlayback();
    leavePreview();
    currentGroup = chosen;
    groupChannels.clear();
    // A member without a channel is neither asked for nor played.
    for (const std::int32_t channel : chosen->members)
        if (channel >= 0)
            groupChannels.push_back(channel);
    // Belt, calendar and dispenser get the channels in ascending order, while the display is told
    // the group and member and keeps the group's own places.
    std::sort(groupChannels.begin(), groupChannels.end());
    calendarProvider.setChannels(groupChannels);
    displayCtrl->showGroup(asEmap, group, member);
    timebelt->selectChannel(-1);
    applyChannelsToBelt(timebelt->cursorTime, false);
    dispenser.selectChannels(*channels);
}

void CDlgMainPlayVideo::GroupedListCalls::onGroupMemberHovered(int group, int member)
{
    // The row's member stands at its place of the group's line, as the display counts tiles.
    const int place = page->groupedList->memberPlace(group, member);
    // The display counts ten hover codes per tile, so place 3 is stored as 30, and -1 means no
    // tile.
    page->displayCtrl->hoverCode.store(place >= 0 ? place * 10 : -1);
    page->displayCtrl->requestRedraw();
}

void CDlgMainPlayVideo::PlainListHover::onChannelHovered(int channel)
{
    page->displayCtrl->highlightChannel(channel);
}

void CDlgMainPlayVideo::onChannelHovered(int channel)
{
    // A channel the setup does not know gives -1, which clears the row's hover. Rows past the end
    // of the list are ignored.
    const int row = CSetupData::current()->channel(channel) ? channel : -1;
    if (row >= plainList->itemCount)
        return;
    plainList->hoveredId = row;
    plainList->pressedId = -1;
    plainList->update();
}

void CDlgMainPlayVideo::onGroupMemberHovered(int group, int member)
{
    groupedList->showMemberHover(group, member);
}

void CDlgMainPlayVideo::onTileClicked(int position)
{
    CDlgMainPlay::onTileClicked(position);
    // The list follows the display, so this runs after the base has handled the click and settled
    // the layout. A row or member is marked only when one tile fills the display.
    if (groupedMode) {
        groupedList->setSelection(groupedList->selectedGroup,
            displayCtrl->renderer.layoutCode == 1 ? displayCtrl->shownMember : -1, groupedList->showEmap);
    } else {
        highlightPlainRow(division == 1 ? channelAtPageIndex() : -1);
    }
}

// The common way to a bookmark, event or search result. Kind 1 names a group by index; other kinds
// list channels. A group that does not exist ends the jump with playback already stopped and the
// preview closed.
void CDlgMainPlayVideo::goTo(const Jump& jump)
{
    CDlgMainPlay::stopPlayback();
    leavePreview();
    const auto setup = CSetupData::current();
    if (jump.kind == 1) {
        if (jump.identifiers.empty() || jump.identifiers[0] < 0
            || std::size_t(jump.identifiers[0]) >= setup->groups.size())
            return;
        // The group is selected first because setGroupedMode() applies whatever group the list has
        // selected at that moment.
        groupedList->setSelection(jump.identifiers[0], -1, false);
        setGroupedMode(true);
    } else {
        if (groupedMode)
            setGroupedMode(false);
        // The day moves before the channels are selected, so a selection change that updates the
        // belt already uses the new day. The same test below serves the group branch.
        if (jump.time < dayStart || jump.time >= dayEnd)
            setDayRange(jump.time);
        plainList->selectChannels(jump.identifiers);
        resetLayout(false);
    }
    if (jump.time < dayStart || jump.time >= dayEnd)
        setDayRange(jump.time);
    calendarProvider.setChannels(*channels);
    calendar->setDate(dayStart);
    eventData.seekAll(jump.time);
    timebelt->setChannelsAndRange(channels, channelData, dayStart, dayEnd, true);
    // The zoom and the cursor go on the spans just fetched; a slow server gets them anyway.
    waitForBeltLoad();
    timebelt->setZoom(jump.zoom);
    timebelt->setCursorTime(jump.time);
}

void CDlgMainPlayVideo::waitForBeltLoad()
{
    // Waits in at most 100 pauses of 10 ms, about one second, and then goes on even if spans are
    // still loading. The calling thread is held meanwhile unless beltWaitPause replaces the sleep.
    for (int i = 0; i < 100 && timebelt->loadingSpans(); ++i) {
        if (beltWaitPause)
            beltWaitPause();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CDlgMainPlayVideo::highlightPlainRow(int channel)
{
    // Clearing the preview mark matters as much as the highlight: selectionChanged() lays the page
    // out again only when the mark is off.
    plainList->setPreviewMode(false);
    plainList->setHighlightedChannel(channel);
}

// ---- preview ----

void CDlgMainPlayVideo::enterPreview(int channel)
{
    timebelt->closeBookmarkList();
    CDlgMainPlay::enterPreview(channel);
    // Marked only once the preview is entered: a mark left behind would keep later selections
    // from relaying the page.
    if (timebelt->controlMode != 0 && !groupedMode) {
        plainList->setPreviewMode(true);
        plainList->setHighlightedChannel(channel);
    }
}

void CDlgMainPlayVideo::leavePreview()
{
    // This has to come before the base call, which ends the preview and with it the state tested
    // here.
    if (timebelt->controlMode != 0 && channelAtPageIndex() != -1)
        highlightPlainRow(channelAtPageIndex());
    CDlgMainPlay::leavePreview();
}

void CDlgMainPlayVideo::onPreviewPlay(const preview_geometry::ZoomWindow& zoomRect)
{
    CDlgMainPlay::onPreviewPlay(zoomRect);
    highlightPlainRow(channelAtPageIndex());
}

// ---- bookmarks ----

void CDlgMainPlayVideo::showBookmarkList(bool show)
{
    bookmarkList->setVisible(show);
    relayPage();
    // After the layout: the list lays its rows and "+" out in the width it has now.
    if (show)
        bookmarkList->reloadBookmarks();
}

// Fills the item from what the page shows now. It returns false before writing any field, so a
// bookmark that cannot be redefined keeps its old content.
bool CDlgMainPlayVideo::fillBookmark(MTBookmarkItem& item) const
{
    if (groupedMode) {
        // A group bookmark without a chosen group would name none.
        if (groupedList->selectedGroup < 0)
            return false;
        item.time = timebelt->cursorTime;
        item.zoom = timebelt->zoom();
        item.kind = MTBookmarkItem::kKindGroup;
        item.ids = { groupedList->selectedGroup };
        return true;
    }
    if (channels->empty())
        return false;
    item.setChannels(timebelt->cursorTime, *channels, *channelData, timebelt->zoom());
    return true;
}

bool CDlgMainPlayVideo::addBookmark(MTTimebeltBookmarkList* list)
{
    auto item = std::make_unique<MTBookmarkItem>();
    // The item enters the store only once it is filled, so a refusal leaves no empty bookmark
    // behind.
    if (!fillBookmark(*item))
        return false;
    item->serverIndex = list->store.serverIndex;
    list->store.items.push_back(std::move(item));
    return true;
}

bool CDlgMainPlayVideo::redefineBookmark(MTBookmarkItem* item)
{
    return item && fillBookmark(*item);
}

void CDlgMainPlayVideo::openBookmark(MTTimebeltBookmarkList*, MTBookmarkItem* item)
{
    if (item)
        goTo({ item->kind, item->ids, item->time, item->zoom });
}

void CDlgMainPlayVideo::playChannelAt(std::int64_t utcSeconds, int channelId)
{
    goTo({ 2, { channelId }, utcSeconds, 10000.0f });
}

// ---- events ----

void CDlgMainPlayVideo::showEventTool()
{
    // Without an event window the day still loads: the belt and the tiles show its events.
    if (eventTool) {
        UIToolDialog* tool = eventTool->dialog();
        if (!tool->isToolShown()) {
            tool->showTool(true);
            tool->fitToOwner(width(), height());
        }
        setTimer(kTimerToolShown, 100);
    }
    // The mark comes before the two calls below: onLayout() reserves the docked width only when it
    // is set, and reloadEvents() returns without asking the server when it is not.
    eventToolMarked = true;
    relayPage();
    reloadEvents(std::nullopt);
}

void CDlgMainPlayVideo::hideEventTool()
{
    if (!eventTool || !eventTool->dialog()->isToolShown())
        return;
    eventTool->dialog()->showTool(false);
    relayPage();
}

void CDlgMainPlayVideo::eventToolClosed(UIToolDialog*)
{
    hideEventTool();
    eventToolMarked = false;
}

void CDlgMainPlayVideo::reloadEvents(const std::optional<MTEventItem>& select)
{
    // An empty argument does not clear an earlier choice, so an event still waiting to be selected
    // survives a repeated load.
    if (select)
        eventToSelect = select;
    eventData.loaded = 0;
    // Each call takes a new number, even when nothing is requested. If load 7 is still running
    // when another date asks for load 8, the reply to 7 no longer matches and is dropped.
    const std::uint64_t load = ++dayLoadWanted;
    if (!eventToolMarked)
        return;
    // Day, server and window are read here on the UI thread and copied into the job, so changes to
    // the page cannot alter a request under way.
    const CFSystemTime day = serverDate(dayStart);
    const MTServerEndpoint server = currentServerEndpoint();
    const platform::WindowHandle window = handle();
    ++dayLoadsStarted;
    // The reply goes into a buffer of its own; the store adopts it on the UI thread. The UI job
    // runs only while this window lives.
    CFSharedThread::instance().postJob([this, server, day, window, load] {
        auto reply = std::make_shared<CFData>();
        requestDayEvents(server, day.year, day.month, day.day, 0, *reply);
        const CFSystemTime today = serverDate(nowSeconds());
        const bool isToday = today.year == day.year && today.month == day.month && today.day == day.day;
        CFSharedThread::instance().postToUiThread(window, [this, reply, isToday, load] {
            CDlgMainPlayVideo* page = this;
            if (load != page->dayLoadWanted)
                return; // a later load asked for another day
            page->adoptDayEvents(*reply);
            if (page->eventTool)
                page->eventTool->setEvents(&page->eventData.records, page->eventToSelect, isToday);
            // Set only after the store and the event window have the new records, so the flag
            // never announces a day that is not there yet.
            page->eventData.loaded = 1;
            page->timebelt->requestRedraw(true);
            ++page->dayLoadsShown;
        });
    });
}

void CDlgMainPlayVideo::playEvent(const MTEventItem& record)
{
    const int index = record.channel < CSetupData::kChannelIdTableSize
        ? CSetupData::current()->channelIndexOf(record.channel) : -1;
    if (index < 0) {
        showMessageBox(L"Video Channel for the event is not available.");
        return;
    }
    // A channel with a second view is asked for by its index plus the offset, which is how the
    // plain list tells the second view from the plain channel.
    const int identifier = hasSecondView(index) ? index + PlayChannelSelection::kSecondViewOffset : index;
    goTo({ 2, { identifier }, record.startTime, 10000.0f });
}

void CDlgMainPlayVideo::playSearchResult(const SearchResultPlay* result)
{
    searchResult = result ? std::optional<SearchResultPlay>(*result) : std::nullopt;
    // Without a result, or with a channel that has no device number, the belt's highlight is
    // removed. The overlay below is decided separately, by whether the result has a shape.
    const std::int32_t row = result ? playback_spans::setupDeviceNumber(result->channel) : -1;
    if (row >= 0) {
        searchHighlight = MTEventItem();
        searchHighlight.channel = static_cast<std::uint16_t>(row);
        searchHighlight.startTime = result->start;
        // 0xFFFF would mean a running event.
        searchHighlight.duration = static_cast<std::uint16_t>(std::clamp(result->duration, 0, 0xFFFE));
        // The belt keeps a pointer, so the highlight has to be a member that outlives this call,
        // and it is filled before the belt sees it.
        timebelt->eventHighlight = &searchHighlight;
    } else {
        timebelt->eventHighlight = nullptr;
    }
    // The display draws the result's region over its channel's tile until another is chosen.
    if (result && result->shape)
        displayCtrl->setSearchOverlay(DisplaySearchOverlay {
            result->channel, result->region, result->start, result->duration, result->shape });
    else
        displayCtrl->setSearchOverlay(std::nullopt);
    if (result)
        playChannelAt(result->start + result->offset, result->channel);
    else
        timebelt->requestRedraw(true);
}

void CDlgMainPlayVideo::openSearchDialog()
{
    const auto& search = playbackSearch();
    // Does nothing when no search is installed or when its dialog is already open.
    if (!search.run || (search.isOpen && search.isOpen()))
        return;
    stopPlayback();
    if (eventToolMarked) {
        hideEventTool();
        eventToolMarked = false;
    }
    search.run(this);
    // The mark was cleared above, so it is set here only if the event window was shown again
    // during run(); showing it a second time would just repeat the load.
    if (!eventToolMarked)
        showEventTool();
    if (eventTool)
        eventTool->setListMode(1);
}

void CDlgMainPlayVideo::onWidgetClicked(UIWidget* widget)
{
    CDlgMainPlay::onWidgetClicked(widget);
    if (!widget)
        return;
    if (widget == eventSearchButton.get()) {
        openSearchDialog();
        return;
    }
    if (widget == eventLogButton.get()) {
        // The button switches on the mark and not on the window's visibility, so it also works for
        // a page that has no event window.
        if (eventToolMarked) {
            hideEventTool();
            eventToolMarked = false;
        } else {
            showEventTool();
        }
        return;
    }
    if (widget == plainListButton.get()) {
        setGroupedMode(false);
    } else if (widget == groupedListButton.get()) {
        // Without groups the page stays in its present mode, because grouped mode would have
        // nothing to show.
        if (CSetupData::current()->groups.empty()) {
            showMessageBox(L"No group defined");
            return;
        }
        setGroupedMode(true);
    }
}
