// The live main window's session with one recording server: the connect sequence, the
// receivers, the page's timers, the server's status messages, the event feed and power events.
#include "app/live/CStatusDisplayControl.h"
#include "app/live/ConnectAndPlay.h"
#include "app/live/LiveLayout.h"
#include "app/live/WorkWhilePainting.h"
#include "app/shell/CAppContext.h"
#include "app/shell/CClientProfile.h"
#include "app/live/CDlgMainLive.h"
#include "app/shell/CRemoteAccount.h"
#include "app/shell/ShellHooks.h"
#include "core/CFEncoding.h"
#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFMessageBox.h"
#include "core/CFSharedThread.h"
#include "core/CFTimeZone.h"
#include "server/CSetupData.h"
#include "server/EmapImageCache.h"
#include "server/MTEventItem.h"
#include "ui/UIWidgetButton.h"

#include <cstdlib>

#include <ctime>
#include <thread>

namespace
{
constexpr int kLogUser = 2;
} // namespace

// The base class runs first because the steps after it use the window handle and the display. The
// receivers get the display before their items are created, and those first items carry session
// index -1 and no host, so a page without a login already has a full set to query. The one-second
// tick then runs for the window's whole life.
bool CDlgMainLive::OnInitDialog()
{
    CDlgMain::OnInitDialog();
    layoutCode = savedLayoutCode = plainLayoutCode = plainSavedLayoutCode = 2;
    pageStart = savedPageStart = plainPageStart = plainSavedPageStart = 0;
    connMngr.setOwnerWindow(handle());
    connMngr.setEventDelegate(this);
    receivers.setDisplay(displayCtrl.get());
    // connectServer calls createItems again with the real session, host and port.
    receivers.createItems(-1, true, "", 0);
    selectLayoutButton(2);
    if (channelLists)
        channelLists->reloadChannels();
    refreshLayout();
    setTimer(kTimerTick, 1000);
    m_powerEvents = std::make_unique<platform::PowerEvents>([this] { onPowerEvent(); });
    // Checks every 5 ms whether a tile has drawn something; the timer ends itself at the first one
    // that has.
    if (std::getenv("ZYN_FIRST_PICTURE_REPORT"))
        setTimer(kTimerFirstPicture, 5);
    if (live::hasCommandLineRequest(arguments))
        setTimer(kTimerCommandLine, 100);
    return true;
}

// Takes the window down from its sources inwards: power events, the event feed, the receivers,
// then the jobs already queued for this window. The base class comes last, since the steps before
// it still use its members, such as the PTZ tool and the modules.
void CDlgMainLive::OnDestroy()
{
    // The power callback holds a plain pointer to this window, so it goes before anything it could
    // reach.
    m_powerEvents.reset();
    if (connected) {
        connMngr.stopEvents();
        receivers.stopAll();
        // A short pause between stopping the receivers and destroying their items. It is skipped
        // when no session was open.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    receivers.destroyItems();
    if (ptzTool)
        ptzTool->clearPresets();
    if (modules.releaseAnalyzers)
        modules.releaseAnalyzers();
    // Jobs posted for this window by the shared worker must not run after it.
    for (int i = 0; i < 200 && !CFSharedThread::instance().isUiQueueEmpty(handle()); ++i)
        CFSharedThread::instance().drainUiJobs(handle());
    ownedPlaybackPage.reset();
    // playbackPage is a plain pointer beside the owning one, so it is cleared as soon as the page
    // is gone.
    playbackPage = nullptr;
    CDlgMainLiveBase::OnDestroy();
}

bool CDlgMainLive::isConnected() const
{
    return connected;
}

// Runs in phases: log in and read the setup, build the receivers and pictures for it, ask for
// channel states and time zone, then open the event feed. Each failure path ends in fail(), and
// one that comes after connected was set must also undo the session. The layout chosen in the
// setup is applied later, by kTimerAfterConnect.
void CDlgMainLive::connectServer()
{
    CClientProfile& profile = CClientProfile::instance();
    // A copy of the pointer, so the account stays alive and unchanged here even after fail()
    // clears the profile's one.
    const std::shared_ptr<CRemoteAccount> account = profile.currentAccount;
    const auto fail = [&] {
        profile.currentAccount = nullptr;
        relayoutTitle();
    };
    if (!account) {
        fail();
        return;
    }
    // The server's answers are waited for off the UI thread, which keeps painting meanwhile;
    // the sequence as a whole is bounded, so a slow server fails it as a refused one does.
    connMngr.beginSequence();
    // The work writes this local by reference and it is read straight after the call, so
    // runWhilePainting has to return only when the work has finished.
    bool loggedIn = false;
    live::runWhilePainting([&] {
        loggedIn = connMngr.connect(wideToUtf8(account->host), account->port, wideToUtf8(account->userId),
                       wideToUtf8(account->password))
            && connMngr.login();
        // An unknown user ends the sequence as a failed login does.
        if (loggedIn && !connMngr.receiveSetup(profile.dataFolder + L"temp.ini")) {
            // The login itself succeeded here, so the command connection is open and has to be
            // closed again, and whatever was read of the setup is dropped.
            connMngr.commandConnection().close();
            CSetupData::clearServerSetup();
            loggedIn = false;
        }
    });
    if (!loggedIn) {
        // Its message is out already; the time the user spent reading it is no overrun.
        connMngr.dropSequence();
        fail();
        return;
    }
    // One snapshot for the whole sequence. The renderer fetches current() anew after the picture
    // download, while the channel count and settings below keep coming from this one.
    const std::shared_ptr<const CSetupData> setup = CSetupData::current();
    // Set before the sequence has fully succeeded, because the layout and receiver steps below
    // already act as connected; a late failure takes it back through endSession.
    connected = true;
    CSetupData::setConnected(true);
    LiveAlarmSwitches::showEventListOnEvent = setup->settings.showEventListOnEvent;
    LiveAlarmSwitches::playAlarmSound = setup->settings.alarmEnablePcSound;

    displayCtrl->init(0);
    // Fresh connections go to the login host and the setup's server port.
    receivers.createItems(
        connMngr.sessionIndex(), account->iFrameOnlyLive, connMngr.host(), setup->serverPort);
    if (ptzTool)
        ptzTool->loadPresets();
    receivers.startItems();
    connectButton->setSelected(true);
    disconnectButton->setSelected(false);
    // The two buttons are kept opposite: just one of them can be clicked at a time. endSession
    // swaps them back.
    connectButton->setEnabled(false);
    disconnectButton->setEnabled(true);
    connectButton->update();
    disconnectButton->update();
    // The groups' e-map pictures, from the cache or the server, before the display reads them.
    live::runWhilePainting([] { downloadEmapImages(); });
    {
        // The snapshot with the pictures, for the overlay rebuild below.
        platform::ScopedLock guard(displayCtrl->lock);
        displayCtrl->renderer.setSetup(CSetupData::current());
    }
    if (modules.createAnalyzers)
        modules.createAnalyzers(displayCtrl.get());
    displayCtrl->iFrameOnlyLive = account->iFrameOnlyLive;
    {
        // The render pass draws the titles under the same lock.
        platform::ScopedLock guard(displayCtrl->lock);
        displayCtrl->renderer.rebuildOverlayBitmaps();
    }
    refreshLayout();

    // One zeroed byte for each channel of the setup, filled by the request below and used only
    // when that request succeeds.
    std::vector<std::uint8_t> states(setup->channels.size(), 0);
    bool statesRead = false;
    std::vector<std::uint8_t> zoneBlock;
    live::runWhilePainting([&] {
        statesRead = connMngr.requestChannelStates(states);
        zoneBlock = connMngr.requestTimeZone();
    });
    // The login worked, but the sequence as a whole did not end well, so everything built since
    // then is undone. endSession leaves the setup, the connected flag of CSetupData and the
    // account alone; they are cleared here, as kTimerReset does after a normal disconnect.
    if (!connMngr.endSequence()) {
        endSession();
        CSetupData::clearServerSetup();
        CSetupData::setConnected(false);
        fail();
        // The display and the lists go back to the page without a setup.
        setTimer(kTimerAfterReset, 0);
        return;
    }
    // Stops at the shorter of the two lists: with 20 channels and 16 tiles, the last four states
    // are ignored.
    if (statesRead) {
        for (std::size_t i = 0; i < states.size() && i < displayCtrl->tiles.size(); ++i)
            displayCtrl->tiles[i]->channelLampState = states[i];
    }
    serverTimeZoneBlock = std::move(zoneBlock);
    if (PlaybackPageOperations* playback = playbackPage ? playbackPage->playbackOperations() : nullptr)
        playback->resetForServer();
    // The table has its ring before the feed opens: a push that comes at once is kept, not
    // dropped for want of room (the day's request keeps the pushes that arrive meanwhile).
    if (eventTool) {
        // The filter is kept per server, under the host name with a suffix, and is loaded before
        // the day's events are requested.
        eventTool->loadFilter(account->host + L"-live");
        eventTool->reloadToday(setup->base.eventLiveMaxCount);
    }
    connMngr.startEvents();

    CFLog& log = CFLog::instance();
    log.setUserText(account->userId);
    log.writeUser(L"ZYN Client connected");
    log.writeUser(L"- ZYN : %s (%s)", account->title.c_str(), account->host.c_str());
    log.write(kLogUser, L"connected to server : %s (%s)", account->title.c_str(), account->host.c_str());
    // The start layout and grouped mode follow from the timer, 100 ms later, once this function
    // has returned.
    setTimer(kTimerAfterConnect, 100);
    relayoutTitle();
}

// The part common to a disconnect, a failed connect sequence and a power event. It stops the
// traffic and empties the page but keeps the setup and the current account, which the caller or
// kTimerReset clears afterwards.
void CDlgMainLive::endSession()
{
    // The feed stops before the event table is cleared below, since its reader thread adds records
    // to that table through collectEvent.
    connMngr.stopEvents();
    // The server counts the session until its command connection closes: left open, a user
    // allowed one session could not log in again, here or elsewhere, until the next connect.
    connMngr.commandConnection().close();
    displayCtrl->viewState.connected = false;
    receivers.stopAll();
    displayCtrl->clearAllTiles();
    if (eventTool) {
        eventTool->clearEvents();
        eventTool->resetFilter();
        hideEventTool();
    }
    eventToolOpen = false;
    connectButton->setSelected(false);
    disconnectButton->setSelected(true);
    connectButton->setEnabled(true);
    disconnectButton->setEnabled(false);
    connectButton->update();
    disconnectButton->update();
    connected = false;
}

// First half of a disconnect. The second half, which clears the setup and may connect to another
// server, runs from kTimerReset after the caller has returned to the event loop.
void CDlgMainLive::disconnectServer()
{
    // Written first, while the current account is still set; kTimerReset replaces or clears it.
    if (const auto& account = CClientProfile::instance().currentAccount)
        CFLog::instance().write(
            kLogUser, L"disconnected : %s (%s)", account->title.c_str(), account->host.c_str());
    endSession();
    if (groupedMode)
        setGroupedMode(false);
    CFLog::instance().writeUser(L"ZYN Client diconnected");
    CFLog::instance().setUserText(L"zynClient");
    setTimer(kTimerReset, 0);
}

// A channel without a receiver item counts as not streaming.
bool CDlgMainLive::isChannelStreaming(int channel)
{
    const auto item = receivers.item(channel);
    return item && item->connected.load();
}

bool CDlgMainLive::syncVisibleChannels()
{
    return receivers.syncVisibleChannels();
}

// The base class turns the page; the receivers then have to follow the channels that are now
// visible.
void CDlgMainLive::showNextAutoPage()
{
    CDlgMainLiveBase::showNextAutoPage();
    syncVisibleChannels();
}

// Pushes the layout state outwards in order: list, display, receivers. The receivers come last
// because the visible channels depend on the display's new layout. A sync that does not succeed is
// tried again every 200 ms from kTimerSyncRetry.
void CDlgMainLive::refreshLayout()
{
    if (channelLists) {
        channelLists->reloadChannels();
        channelLists->setLayoutPage(layoutCode, pageStart, true);
    }
    applyLayoutToDisplay(true);
    // This flag is not the member connected: after a disconnect, connected falls in endSession and
    // this one only when kTimerReset runs.
    if (CSetupData::connected() && !syncVisibleChannels()) {
        syncRetryCount = 0;
        setTimer(kTimerSyncRetry, 200);
    }
}

// Without a connection only the layout state changes.
void CDlgMainLive::chooseLayoutAndRefresh(int code)
{
    chooseLayout(code);
    if (connected)
        refreshLayout();
}

// In the plain list the click changes the layout state here and the display follows; in a group
// the display has already changed and only the list is brought into line. Both ways end by
// matching the receivers to what is visible.
void CDlgMainLive::onTileClicked(int slot)
{
    closePtzControl();
    if (!groupedMode) {
        toggleSingleView(slot);
        applyLayoutToDisplay(true);
        // Equal codes mean the view is the saved layout again, so the list marks the page. From
        // layout 2, a click on slot 3 that gives code 1 with saved code 2 goes to the other branch
        // and marks channel 3 alone; the next click gives 2 and 2 and returns here.
        if (layoutCode == savedLayoutCode) {
            if (channelLists)
                channelLists->setLayoutPage(layoutCode, pageStart, true);
        } else if (channelLists) {
            channelLists->setSingleChannel(layoutCode == 1 ? slot : -1);
        }
    } else if (channelLists && channelLists->currentGroup() >= 0) {
        // The display has changed its view already: the list marks the member shown alone, or
        // the whole group again. In a group the slot is the member's place in the group.
        const bool single = displayCtrl->displayLayout() == 1 && slot >= 0;
        channelLists->selectGroup(channelLists->currentGroup(), single ? slot : -1);
    }
    if (CSetupData::connected())
        syncVisibleChannels();
}

// Full frames are granted only in the single view or in grouped mode. An item that is not limited
// to key frames, or has switched already, is left alone, so repeated requests do nothing.
void CDlgMainLive::onFullFrameRequested(int channel)
{
    if (layoutCode != 1 && !groupedMode)
        return;
    platform::ScopedLock guard(receivers.lock());
    const auto item = receivers.item(channel);
    if (item && item->keyFramesOnly && !item->fullFrame.load())
        item->switchToFullFrames();
}

void CDlgMainLive::onPageSelected(int layout, int start)
{
    CDlgMainLiveBase::onPageSelected(layout, start);
    refreshLayout();
}

// Close, settings, connect and disconnect are decided here; other clicks go to the base class,
// which changes the layout state, and this class then applies it.
void CDlgMainLive::onWidgetClicked(UIWidget* widget)
{
    // A hovered button holds the pointer; a modal window opened from its click needs it back.
    if (auto* button = dynamic_cast<UIWidgetButton*>(widget))
        button->releaseCapture();
    // Returning here keeps the click from the base class, so the window stays open while a search
    // refuses to be left.
    if (widget == closeButton.get() && refuseWhileSearching())
        return;
    if (widget == configButton.get()) {
        configButton->hoverState = -1;
        openClientSettings();
        return;
    }
    // A null widget gets id 0, which matches none of the ids tested below.
    const int id = widget ? widget->controlId() : 0;
    if (id == kIdConnect) {
        connectButton->hoverState = -1;
        if (!connected)
            openLoginDialog();
        return;
    }
    if (id == kIdDisconnect) {
        disconnectButton->hoverState = -1;
        if (connected && !refuseWhileSearching()) {
            // With no next account, kTimerReset ends without logging in again.
            nextAccount = nullptr;
            disconnectServer();
        }
        return;
    }
    CDlgMainLiveBase::onWidgetClicked(widget);
    // The range runs from 100 to 119 and takes in the layout buttons (code n has id 99 + n, so
    // code 2 is 101) and the two page buttons, 118 and 119. The auto switch, 121, lies outside it.
    if (connected && id >= kIdFirstLayoutButton && id <= kIdNextPage)
        refreshLayout();
}

// The items are kept and only marked inactive, under the receivers' lock. Dropping fullFrame as
// well means a channel has to ask for full frames again after the page returns.
void CDlgMainLive::onDeactivatePage()
{
    CDlgMainLiveBase::onDeactivatePage();
    platform::ScopedLock guard(receivers.lock());
    for (int i = 0; i < receivers.itemCount(); ++i) {
        if (const auto item = receivers.item(i)) {
            item->active = false;
            item->fullFrame = false;
        }
    }
}

// Uses the same retry as refreshLayout when the receivers cannot be matched at once.
void CDlgMainLive::onActivatePage()
{
    CDlgMainLiveBase::onActivatePage();
    if (!syncVisibleChannels()) {
        syncRetryCount = 0;
        setTimer(kTimerSyncRetry, 200);
    }
}

// Timers repeat until they are killed. The one-shot cases therefore kill theirs first: a handler
// such as connectServer takes long and keeps the window painting meanwhile, and could otherwise be
// entered a second time.
void CDlgMainLive::onTimer(std::uint32_t id)
{
    switch (id) {
    case kTimerTick: {
        const std::int64_t now = liveNow();
        // Old log files are purged when the local day changes, for instance from 31 to 1; the
        // later ticks of that day find equal days and skip it.
        if (live::localDayOfMonth(now) != live::localDayOfMonth(lastPurgeTime)) {
            CFLog::instance().purgeOldFiles(CClientProfile::instance().keepDaysLogBasic);
            lastPurgeTime = now;
        }
        if (autoSwitchOn && !pageInactive && now >= nextAutoSwitchTime) {
            // Counted from now and not from the missed time, so a late tick shows one page and
            // does not catch up: due at 100 with an interval of 2, a tick at 105 sets the next to
            // 107.
            nextAutoSwitchTime = now + autoSwitchInterval;
            if (connected) {
                showNextAutoPage();
            } else {
                // Without a session there is nothing to page through, so the switch turns itself
                // off, together with its button and the renderer's mark.
                autoSwitchOn = false;
                autoSwitchButton->setToggled(0);
                autoSwitchButton->update();
                displayCtrl->renderer.autoSwitchActive = false;
            }
        }
        return;
    }
    // Applies the setup's start layout to all the layout fields, current, saved and plain alike,
    // so no later return leads to a layout from before the connection.
    case kTimerAfterConnect: {
        killTimer(kTimerAfterConnect);
        const std::shared_ptr<const CSetupData> setup = CSetupData::current();
        const int code = live::startLayoutCode(setup->settings.screenSplitOnStart);
        selectLayoutButton(code);
        layoutCode = savedLayoutCode = plainLayoutCode = plainSavedLayoutCode = code;
        pageStart = savedPageStart = plainPageStart = plainSavedPageStart = 0;
        // Grouped mode is used first only if the setup asks for it and has at least one group;
        // otherwise a grouped mode left on is switched off.
        if (!setup->groups.empty() && setup->base.showGroupedChannelListFirst && channelLists) {
            setGroupedMode(true);
            channelLists->setLayoutPage(code, 0, false);
        } else {
            if (groupedMode)
                setGroupedMode(false);
            if (channelLists)
                channelLists->setLayoutPage(code, 0, true);
            applyLayoutToDisplay(true);
        }
        if (channelLists)
            channelLists->resetGroupSelection();
        receivers.syncVisibleChannels();
        // Copied from the member and not set to true, since the session may have ended in the 100
        // ms before this timer.
        displayCtrl->viewState.connected = connected;
        displayCtrl->requestRedraw();
        return;
    }
    // Second half of a disconnect. The old setup and its connected flag are cleared before
    // connectServer is called, because that call fills both for the next server.
    case kTimerReset: {
        killTimer(kTimerReset);
        layoutCode = savedLayoutCode = 2;
        pageStart = savedPageStart = 0;
        selectLayoutButton(2);
        CSetupData::clearServerSetup();
        if (channelLists)
            channelLists->resetGroupSelection();
        if (PlaybackPageOperations* playback = playbackPage ? playbackPage->playbackOperations() : nullptr)
            playback->resetForServer();
        CSetupData::setConnected(false);
        CClientProfile& profile = CClientProfile::instance();
        if (nextAccount) {
            profile.currentAccount = nextAccount;
            connectServer();
        } else {
            profile.currentAccount = nullptr;
        }
        relayoutTitle();
        setTimer(kTimerAfterReset, 300);
        // A play request for another host waited for the old session to end. The flag is cleared
        // before the request runs, so it runs once.
        if (requestAfterReset) {
            requestAfterReset = false;
            runRequest();
        }
        return;
    }
    case kTimerAfterReset:
        killTimer(kTimerAfterReset);
        // The reset may have connected to the next server already; then the display belongs to
        // that session and is not emptied.
        if (!connected) {
            // Without a setup the display shows layout 2 with empty tiles.
            displayCtrl->init(0);
            displayCtrl->viewState.connected = false;
            applyLayoutToDisplay(false);
        }
        if (channelLists)
            channelLists->reloadChannels();
        displayCtrl->requestRedraw();
        if (shownMainPage && shownMainPage == playbackPage)
            playbackPage->onActivatePage();
        return;
    case kTimerCommandLine: {
        killTimer(kTimerCommandLine);
        // Set before the call, because runRequest reads it to open the playback from a timer
        // instead of at once.
        requestFromCommandLine = true;
        const live::PlayRequest request = live::requestFromArguments(arguments);
        connectAndPlay(
            request.title, request.host, request.port, request.userId, request.password, request.channel);
        return;
    }
    case kTimerOpenPlayback:
        killTimer(kTimerOpenPlayback);
        openRequestedPlayback();
        return;
    case kTimerFirstPicture:
        for (const auto& tile : displayCtrl->tiles) {
            if (tile->drawnCount.load() > 0) {
                killTimer(kTimerFirstPicture);
                live::reportFirstPicture(std::getenv("ZYN_FIRST_PICTURE_REPORT"));
                break;
            }
        }
        return;
    case kTimerSyncRetry:
        // Counted before the test, so with a limit of N the sync is tried at most N + 2 times, 200
        // ms apart, and then given up.
        ++syncRetryCount;
        if (syncVisibleChannels() || syncRetryCount > kSyncRetries + 1)
            killTimer(kTimerSyncRetry);
        return;
    default:
        CDlgMainLiveBase::onTimer(id);
    }
}

platform::LParam CDlgMainLive::onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam)
{
    // The code may be negative, so it is narrowed to 32 bits before the sign is restored:
    // 0xFFFFFFFF in the wider parameter becomes -1. The status is the low byte of the second
    // parameter.
    if (id == platform::kMsgServerStatus) {
        onServerStatus(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(wparam)), static_cast<int>(lparam & 0xFF));
        return 0;
    }
    return CDlgMainLiveBase::onMessage(id, wparam, lparam);
}

// Code -1 is the loss of the session, -2 asks the visible channels to connect, and zero or more is
// the index of a channel whose lamp state arrives in status.
void CDlgMainLive::onServerStatus(int code, int status)
{
    if (code == -1) {
        // A repeated or late message after the session has ended must not show the box or
        // disconnect again.
        if (!connected)
            return;
        showMessageBox(CFLanguage::instance().textByKey("MsgMainDisconnected"));
        if (shownMainPage && shownMainPage == playbackPage) {
            playbackPage->onDeactivatePage();
            showLivePage();
        }
        // The page ends as a disconnect by the user does: plain list, log lines, then the reset.
        disconnectServer();
        return;
    }
    if (code == -2) {
        platform::ScopedLock guard(receivers.lock());
        for (int i = 0; i < receivers.itemCount(); ++i) {
            const auto item = receivers.item(i);
            if (!item || !displayCtrl->tileVisible(i) || item->active.load() || item->connected.load())
                continue;
            // The delay grows with the index, so the channels do not all connect at the same
            // moment: item 5 gets 50 ms. The values are set before wake, which lets the item act
            // on them.
            item->connectDelayMs = i * 10;
            item->active = true;
            item->wake.set();
        }
        return;
    }
    if (code < 0 || code >= int(displayCtrl->tiles.size()))
        return;
    displayCtrl->tiles[std::size_t(code)]->channelLampState = static_cast<std::uint8_t>(status);
    if (channelLists)
        channelLists->refreshChannel(code);
    displayCtrl->requestRedraw();
    // Bit 0 of the status wakes a receiver that has no connection: a status of 5 does, 4 does not.
    // A single channel needs no stagger, so its delay is 0.
    if (status & 1) {
        platform::ScopedLock guard(receivers.lock());
        const auto item = receivers.item(code);
        if (item && !item->connected.load()) {
            item->connectDelayMs = 0;
            item->active = true;
            item->wake.set();
        }
    }
}

// Called with a record, or with none and a refresh mark, which then stands for a new alarm.
// Nothing here touches a window: the wishes are kept in flags and postEventJob hands them to the
// UI thread.
void CDlgMainLive::collectEvent(const MTEventItem* item, bool refresh)
{
    // Reader thread. The record lives in a ring slot that later records overwrite: the table
    // and the analysers copy what they keep. The table refreshes its own rows.
    bool shown = false;
    if (item) {
        if (eventTool)
            shown = eventTool->addEvent(*item);
        const std::shared_ptr<const CSetupData> setup = CSetupData::current();
        // Channel numbers from 512 up are not looked up; they get -1 and skip the analyser.
        const int channel = item->channel < 512 ? setup->channelIndexOf(item->channel) : -1;
        if (channel >= 0 && channel < int(setup->channels.size()) && modules.analyzerEvent)
            modules.analyzerEvent(channel, *item);
    } else {
        shown = refresh;
        if (refresh)
            m_alarmPending = true;
    }
    if (shown && LiveAlarmSwitches::showEventListOnEvent)
        m_openEventsPending = true;
    if (m_alarmPending || m_openEventsPending)
        postEventJob();
}

// Keeps at most one job in the queue, however fast events arrive: the first caller finds false and
// posts, the others find true and leave, their flags being read by the same job.
void CDlgMainLive::postEventJob()
{
    if (m_eventJobPending.exchange(true))
        return;
    CFSharedThread::instance().postToUiThread(handle(), [this] {
        // Cleared before the two flags are read. An event that comes in between then posts a new
        // job; cleared afterwards, its flag could stay set with no job to read it.
        m_eventJobPending = false;
        if (m_alarmPending.exchange(false) && eventTool)
            eventTool->onNewAlarm();
        if (m_openEventsPending.exchange(false) && eventTool && !eventToolOpen && isVisible())
            openEventTool();
    });
}

// Ends the session as disconnectServer does, with its own log line and without leaving grouped
// mode here.
void CDlgMainLive::onPowerEvent()
{
    if (!connected)
        return;
    endSession();
    CFLog::instance().writeUser(L"ZYN Client diconnected (power sleep)");
    CFLog::instance().setUserText(L"zynClient");
    setTimer(kTimerReset, 0);
}

// Stores the request, then takes one of three ways: play in the session already open to that host,
// end the other session and continue from kTimerReset, or connect directly. Only the host decides
// whether the session fits; port and user are not compared.
void CDlgMainLive::connectAndPlay(const std::wstring& title, const std::wstring& host, int port,
    const std::wstring& userId, const std::wstring& password, int channel)
{
    requestTitle = title;
    requestHost = host;
    requestPort = port;
    requestUser = userId;
    requestPassword = password;
    requestChannel = channel;
    requestAfterReset = false;
    const auto& current = CClientProfile::instance().currentAccount;
    if (connected) {
        if (current && requestHost == current->host) {
            runRequest();
        } else {
            // Set before the disconnect, whose reset timer looks for it.
            requestAfterReset = true;
            disconnectServer();
        }
    } else {
        runRequest();
    }
}

void CDlgMainLive::runRequest()
{
    if (!connected) {
        CClientProfile& profile = CClientProfile::instance();
        profile.currentAccount = nullptr;
        // The first saved account with this host is used with its own port and login, in place of
        // those in the request.
        for (const auto& account : profile.accounts) {
            if (account->host == requestHost) {
                profile.currentAccount = account;
                break;
            }
        }
        if (!profile.currentAccount) {
            // A temporary account, not added to the profile's list and limited to key frames in
            // the live view.
            requestAccount = std::make_shared<CRemoteAccount>();
            requestAccount->title = requestTitle;
            requestAccount->host = requestHost;
            requestAccount->port = requestPort;
            requestAccount->userId = requestUser;
            requestAccount->password = requestPassword;
            requestAccount->iFrameOnlyLive = true;
            profile.currentAccount = requestAccount;
        }
        connectServer();
    }
    if (requestFromCommandLine) {
        requestFromCommandLine = false;
        setTimer(kTimerOpenPlayback, 200);
        return;
    }
    openRequestedPlayback();
}

void CDlgMainLive::openRequestedPlayback()
{
    // The request's password is not kept past its use.
    std::fill(requestPassword.begin(), requestPassword.end(), L'\0');
    requestPassword.clear();
    showPlaybackPage();
    if (PlaybackPageOperations* playback = playbackPage ? playbackPage->playbackOperations() : nullptr) {
        // Playback starts five seconds before the present.
        playback->playChannelAt(liveNow() - 5, requestChannel);
        playbackPage->raise();
    }
}
