/*
 * Runs the playback page: it starts and stops the dispenser's streams and keeps the timebelt's
 * cursor on the dispenser's clock. playFrom moves the wanted time to a recording, stops the old
 * streams, starts new ones and arms a timer; clockTick then moves the cursor, jumps gaps and arms
 * the timer again for as long as there is a time to show. The belt's controlMode decides where a
 * command goes: 0 is playback, while 1 and 2 belong to the preview, which enterPreview opens once
 * the streams have stopped. Day events have their own lock and reach the display as copies.
 */
#include "playback/CDlgMainPlay.h"

#include "core/CFLog.h"
#include "playback/MTTimebeltSlim.h"
#include "playback/PlaybackPageRules.h"
#include "playback/PlaybackSpanQuery.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/CSetupDeviceGroup.h"
#include "server/MTOneShotRequests.h"
#include "ui/UIWidgetContainer.h"
#include "ui/UIWidgetFactory.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>

// The last second the belt accepted from clockTick; ticks within that second only arm the timer
// again. Being static, it is shared by all instances of the page.
std::int64_t CDlgMainPlay::lastClockTime = 0;
// True while a playFrom is on the stack; a call made from inside it returns at once.
bool CDlgMainPlay::s_playFromRunning = false;

CDlgMainPlay::CDlgMainPlay(QWidget* parentWindow, PlaybackExport calls, std::function<unsigned()> random)
    : CDlgMain(parentWindow)
    , dispenser(std::move(random))
    , exportCalls(std::move(calls))
{
}

CDlgMainPlay::~CDlgMainPlay()
{
    // The order matters: no more ticks, then no worker or tile that refers to this page, then the
    // streams are waited for, and only then are their items destroyed.
    killTimer(kTimerPlayClock);
    detachWorkers();
    dispenser.stopStreams(false);
    dispenser.stopStreamsAndWait();
    dispenser.destroyItems();
}

void CDlgMainPlay::detachWorkers()
{
    // The strip may outlive the page (its window's parent goes later): its worker, which asks
    // the page for the server, ends first.
    if (previewCtrl)
        previewCtrl->stopWorker();
    // A render pass holds the display's lock while it reads a tile's event store (this page).
    if (displayCtrl) {
        platform::ScopedLock guard(displayCtrl->lock);
        for (auto& tile : displayCtrl->tiles)
            if (tile)
                tile->eventStore.store(nullptr);
    }
}

int CDlgMainPlay::OnCreate()
{
    // On failure the display and the preview stay null, which is why the other methods test them
    // before use.
    if (CDlgMain::OnCreate() == -1)
        return -1;
    displayCtrl = makeWidget<CVideoDisplayCtrl>(this, kIdDisplay, { 1.0, 0 }, { 1.0, 0 });
    displayCtrl->delegate = this;
    // The dispenser gets plain pointers to the display and to this page's span lists, so both have
    // to outlive its streams.
    dispenser.setDisplay(displayCtrl.get());
    dispenser.setSpanLists(&spanLists);
    const auto setup = CSetupData::current();
    previewCtrl = std::make_shared<CVideoPreviewCtrl>();
    // The settings, the delegate and the export calls are in place before create, so the control
    // has them from its first moment as a window.
    previewCtrl->animationDuration = setup->defaultAnimationSeconds;
    previewCtrl->markLetters = setup->base.exportMarkLetters;
    previewCtrl->delegate = this;
    previewCtrl->exportCalls = &exportCalls;
    previewCtrl->create(this, kIdPreview, { 1.0, 0 }, { 1.0, 0 });
    previewCtrl->setVisible(false);
    previewCtrl->loadSettings();
    return 0;
}

int CDlgMainPlay::clockPeriodMs() const
{
    return playback_rules::clockPeriodMs(timebelt ? timebelt->speeds.currentSpeed() : 1.0f);
}

int CDlgMainPlay::channelAtPageIndex() const
{
    // -1 stands for no channel. With channels {4, 7, 9}, pageIndex 2 gives 9, while 3 or -1 gives
    // -1.
    return pageIndex >= 0 && std::size_t(pageIndex) < channels->size() ? (*channels)[std::size_t(pageIndex)] : -1;
}

// ---- audio ----

void CDlgMainPlay::muteAudio()
{
    // Turns the sound off at the display, whereas suspendAudio only raises a flag that resumeAudio
    // lowers again. An audioChannel of -1 means there is no sound to act on.
    if (displayCtrl && displayCtrl->audioChannel.load() != -1)
        displayCtrl->turnSoundOff();
}

void CDlgMainPlay::suspendAudio()
{
    if (displayCtrl && displayCtrl->audioChannel.load() != -1)
        displayCtrl->audioPaused.store(true);
}

void CDlgMainPlay::resumeAudio()
{
    if (displayCtrl && displayCtrl->audioChannel.load() != -1)
        displayCtrl->audioPaused.store(false);
}

// ---- the play clock ----

void CDlgMainPlay::onTimer(std::uint32_t id)
{
    if (id == kTimerPlayClock) {
        clockTick();
        return;
    }
    if (id == kTimerResumeAfterPreview) {
        // Qt timers repeat, so this one is killed on its first shot to resume playback just once.
        killTimer(kTimerResumeAfterPreview);
        previewReset();
        // Playback may run past the day's end by the belt's extra hours: 2 of them add 7200
        // seconds to dayEnd.
        if (timebelt)
            dispenser.start(timebelt->cursorTime, dayEnd + std::int64_t(timebelt->extraHoursAfter) * 3600);
        setTimer(kTimerPlayClock, clockPeriodMs());
        return;
    }
    CDlgMain::onTimer(id);
}

void CDlgMainPlay::clockTick()
{
    // The timer is set anew at the end of each tick, so waiting for streams below cannot pile up
    // ticks, and the next period follows the speed chosen by then.
    killTimer(kTimerPlayClock);
    std::int64_t t = 0;
    // Whole seconds only: a start time of 1000 and a clock position of 2.7 give 1002. Without
    // running streams t stays 0.
    if (dispenser.playing() && dispenser.startTime() != 0)
        t = dispenser.startTime() + std::int64_t(std::floor(dispenser.clock().position()));
    if (t != lastClockTime && timebelt) {
        bool delivers = false;
        // One item is enough: it must be selected, on time and not waiting for a recording.
        for (int i = 0; i < dispenser.itemCount() && !delivers; ++i)
            if (auto item = dispenser.item(i))
                delivers = item->selected.load() && item->onTime.load() && !item->waitingForRecording.load();
        // The end is exclusive, so a t equal to rangeEnd already stops playback.
        const bool inRange = t >= timebelt->rangeStart && t < timebelt->rangeEnd;
        // A pause delivers nothing either; without the second test it would be taken for a gap and
        // skipped over.
        if (delivers || dispenser.pausedFlag()) {
            if (t == 0 || !inRange) {
                dispenser.stopStreams(false);
                dispenser.stopStreamsAndWait();
            } else if (timebelt->setCursorTime(t)) {
                // Noted only when the belt took the time; a refused second is offered again on the
                // next tick.
                lastClockTime = t;
            }
        } else {
            // Nothing delivers: a gap. Go on at the next recording, or stay stopped.
            dispenser.stopStreams(false);
            dispenser.stopStreamsAndWait();
            if (inRange) {
                // Asks about the second after t, as nothing is delivered at t itself; 0 means no
                // recording was found, and the streams stay stopped.
                const std::int64_t next = timebelt->findRecordingNear(t + 1, 0);
                if (next != 0) {
                    dispenser.start(next, dayEnd + std::int64_t(timebelt->extraHoursAfter) * 3600);
                    timebelt->setCursorTime(next);
                }
            }
        }
        // 0 is no video time: the tick after playback stopped.
        if (t != 0)
            CFLog::instance().notePlayedTime(t);
    }
    // The timer is not set again here, so the clock rests until playFrom, resumePlayback or the
    // resume timer arms it.
    if (t == 0)
        return;
    setTimer(kTimerPlayClock, clockPeriodMs());
}

// ---- the belt's calls ----

void CDlgMainPlay::seekTo(std::int64_t time)
{
    // Seeking the streams makes sense in playback mode only; the preview modes leave them stopped.
    if (!timebelt || timebelt->controlMode != 0)
        return;
    eventData.seekAll(time);
    suspendAudio();
    dispenser.stopStreams(true);
    dispenser.seek(time);
    // 0 while the time lies inside a recording; otherwise the recording found near it, or 0 again
    // when there is none.
    timebelt->nextRecordingTime = timebelt->isTimeInRecording(time) ? 0 : timebelt->findRecordingNear(time, 50);
    // A tick left running could pull the cursor away from the time just sought. The cursor itself
    // is left to the caller, as stepSeconds shows.
    killTimer(kTimerPlayClock);
}

void CDlgMainPlay::playFrom(std::int64_t time)
{
    if (s_playFromRunning || !timebelt)
        return;
    s_playFromRunning = true;
    // Lowers the flag on every way out below. A nested call returns before it reaches this object,
    // so it cannot clear the outer call's flag.
    struct Clear {
        ~Clear() { s_playFromRunning = false; }
    } clear;
    eventData.seekAll(time);
    if (channels->empty()) {
        // Nothing to play: the display's cue only.
        if (displayCtrl)
            displayCtrl->requestRedraw();
        return;
    }
    // A time in a gap moves to the recording found near it: asked for 1000 with 1040 found,
    // playback starts at 1040. With none found, only the cursor moves.
    if (!timebelt->isTimeInRecording(time)) {
        const std::int64_t found = timebelt->findRecordingNear(time, 50);
        if (found == 0) {
            timebelt->setCursorTime(time);
            return;
        }
        time = found;
    }
    timebelt->nextRecordingTime = 0;
    // In mode 1 the preview is centred on the time instead of starting streams; mode 2 does
    // nothing further.
    if (timebelt->controlMode == 1) {
        previewCentreOn(time);
        return;
    }
    if (timebelt->controlMode == 2)
        return;
    resumeAudio();
    dispenser.stopStreams(false);
    // The old streams have to be finished before start sets the dispenser going at another time.
    dispenser.stopStreamsAndWait();
    dispenser.start(time, dayEnd + std::int64_t(timebelt->extraHoursAfter) * 3600);
    timebelt->setCursorTime(time);
    setTimer(kTimerPlayClock, clockPeriodMs());
}

void CDlgMainPlay::setPlayPosition(std::int64_t time)
{
    // Unlike seekTo, this neither checks the mode nor stops streams or the clock timer.
    dispenser.seek(time);
    if (timebelt)
        timebelt->setCursorTime(time);
}

void CDlgMainPlay::pausePlayback()
{
    // The clock timer keeps running: clockTick reads the paused flag and does not look for a gap.
    if (dispenser.playing() && !dispenser.pausedFlag())
        dispenser.pause();
    muteAudio();
}

void CDlgMainPlay::resumePlayback(std::int64_t cursor)
{
    // Three cases: stopped streams start at the cursor, paused ones go on from where they stood,
    // and running ones are left alone.
    if (!dispenser.playing())
        dispenser.start(cursor, dayEnd);
    else if (dispenser.pausedFlag())
        dispenser.resume();
    resumeAudio();
    if (timebelt)
        timebelt->setCursorTime(cursor);
    setTimer(kTimerPlayClock, clockPeriodMs());
}

void CDlgMainPlay::stopStreams()
{
    // The clock timer is not killed here; once the dispenser no longer reports playing, the next
    // tick reads 0 and lets it lapse.
    dispenser.stopStreams(false);
    dispenser.stopStreamsAndWait();
}

void CDlgMainPlay::stepFrame()
{
    muteAudio();
    if (dispenser.playing())
        dispenser.stepFrame();
}

void CDlgMainPlay::setSlowMode(bool on)
{
    const float slow = CSetupData::current()->base.timebeltSlowModeSpeed;
    // Only the dispenser's clock changes. The belt's selected speed stays, unlike in setPlaySpeed,
    // and with it the period of the clock timer.
    dispenser.clock().setSpeed(on ? slow : 1.0f);
    if (displayCtrl)
        displayCtrl->audioAllowed.store(!on);
    if (on)
        muteAudio();
    else if (displayCtrl)
        displayCtrl->audioPaused.store(false);
}

void CDlgMainPlay::setPlaySpeed(float speed)
{
    dispenser.clock().setSpeed(speed);
    // Sound is allowed at exactly normal speed; 0.5 and 2.0 both mute it.
    const bool one = speed == 1.0f;
    if (displayCtrl)
        displayCtrl->audioAllowed.store(one);
    if (one) {
        if (displayCtrl)
            displayCtrl->audioPaused.store(false);
    } else {
        muteAudio();
    }
    if (timebelt) {
        // clockPeriodMs reads this selection, so the clock timer takes up the new pace when it is
        // next set.
        timebelt->speeds.selectSpeed(speed);
        timebelt->requestRedraw(false);
    }
}

void CDlgMainPlay::closePreview()
{
    if (previewCtrl)
        onPreviewPlay(previewCtrl->zoomRect);
}

void CDlgMainPlay::showPreviousPreview()
{
    previewStep(-1);
}

void CDlgMainPlay::showNextPreview()
{
    previewStep(1);
}

void CDlgMainPlay::setPreviewLayout(std::int32_t interval, std::int32_t count, std::int64_t centre)
{
    if (previewCtrl)
        previewCtrl->setPreviewLayout(interval, count, centre);
}

void CDlgMainPlay::exportImage()
{
    int channel = -1;
    if (timebelt && timebelt->controlMode == 0) {
        // Pausing first keeps the picture from moving on while it is exported. In the preview
        // modes the channel stays -1.
        pausePlayback();
        if (displayCtrl)
            displayCtrl->requestRedraw();
        if (groupedMode)
            channel = displayCtrl && displayCtrl->selectedTile ? displayCtrl->selectedTile->channelIndex : -1;
        else
            channel = channelAtPageIndex();
    }
    if (exportCalls.imageFromTile)
        exportCalls.imageFromTile(this, displayCtrl.get(), channel);
}

void CDlgMainPlay::exportVideo(std::int64_t, std::int64_t)
{
    pausePlayback();
    int channel = -1;
    // A grouped page without a selected tile falls back to the page's channel here, where
    // exportImage passes -1.
    if (groupedMode && displayCtrl && displayCtrl->selectedTile)
        channel = displayCtrl->selectedTile->channelIndex;
    else
        channel = channelAtPageIndex();
    // When the dialog returns true, the belt is given its channels and day range afresh. The two
    // time arguments of this method are not used.
    if (exportCalls.videoDialog && exportCalls.videoDialog(this, timebelt.get(), channel) && timebelt)
        timebelt->setChannelsAndRange(channels, channelData, dayStart, dayEnd, false);
}

void CDlgMainPlay::redrawHost()
{
    update();
}

bool CDlgMainPlay::queryTimebeltRangeInfo(TimebeltSpanPool& pool, const std::vector<std::int32_t>& list,
    std::int64_t base, std::int32_t before, std::int32_t after, TimebeltSpanBlocks& out, const std::atomic<bool>& stop)
{
    return playback_spans::query(
        currentServerEndpoint(), list, base, before, after, playback_spans::setupDeviceNumber, pool, out, stop);
}

// ---- keys ----

bool CDlgMainPlay::PreTranslateMessage(QObject* target, QEvent* event)
{
    // Only the presses are consumed; the releases of the same keys go on to the base class.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space) {
            togglePlayPause();
            return true;
        }
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            stepSeconds(key == Qt::Key_Left ? -1 : 1);
            return true;
        }
    }
    return CDlgMain::PreTranslateMessage(target, event);
}

void CDlgMainPlay::togglePlayPause()
{
    if (!timebelt)
        return;
    switch (timebelt->controlMode) {
    case 0:
        // Paused in normal play with a known cursor, playback starts afresh through playFrom,
        // which also handles gaps; otherwise the belt resumes by itself.
        if (!timebelt->paused())
            timebelt->pausePlay();
        else if (timebelt->playingNormal() && timebelt->cursorTime != 0)
            playFrom(timebelt->cursorTime);
        else
            timebelt->resumePlay();
        break;
    case 1:
    case 2:
        previewToggleSingle();
        break;
    default:
        break;
    }
}

void CDlgMainPlay::stepSeconds(int seconds)
{
    if (!timebelt)
        return;
    if (timebelt->controlMode != 0) {
        // The preview moves by whole steps, so only the sign counts: -10 still goes one step back.
        previewStep(seconds < 0 ? -1 : 1);
        return;
    }
    if (!timebelt->paused())
        timebelt->stopForStep();
    if (const std::int64_t c = timebelt->cursorTime; c != 0) {
        seekTo(c + seconds);
        // seekTo leaves the cursor alone, so it is moved here: from 1000, a step of -1 seeks to
        // 999 and shows 999.
        timebelt->setCursorTime(c + seconds);
    }
}

// ---- tiles ----

void CDlgMainPlay::onTileAction(int channel, int action)
{
    if (action == 3)
        enterPreview(channel);
}

void CDlgMainPlay::onTileClicked(int position)
{
    if (!displayCtrl || !timebelt)
        return;
    if (!groupedMode) {
        // A click switches between one tile and the former layout. From division 4 at page 0,
        // clicking position 2 shows that tile alone; the next click, wherever it lands, restores 4
        // and 0.
        if (division == 1) {
            division = savedDivision;
            pageIndex = savedPageIndex;
        } else {
            savedDivision = division;
            savedPageIndex = pageIndex;
            division = 1;
            pageIndex = position;
        }
        displayCtrl->setLayout(division, pageIndex, true, -1);
        // The belt takes an index into the channel list, or -1 when several tiles are shown.
        timebelt->selectChannel(division == 1 ? pageIndex : -1);
        return;
    }
    if (displayCtrl->renderer.layoutCode != 1) {
        timebelt->selectChannel(-1);
        return;
    }
    if (currentGroup) {
        const int member = displayCtrl->shownMember;
        if (member >= 0 && std::size_t(member) < currentGroup->members.size()) {
            // The group holds channel numbers while the belt wants an index: member 7 in channels
            // {4, 7, 9} selects 1. A member that is not listed leaves the selection as it was.
            const auto found = std::find(channels->begin(), channels->end(), currentGroup->members[std::size_t(member)]);
            if (found != channels->end())
                timebelt->selectChannel(std::int32_t(found - channels->begin()));
        }
    }
}

void CDlgMainPlay::enterPreview(int channel)
{
    if (channels->empty() || !timebelt || timebelt->cursorTime == 0 || !displayCtrl || !previewCtrl)
        return;
    // Outside grouped mode the preview opens only from a single shown tile.
    if (!groupedMode && division != 1)
        return;
    // The tile's picture is copied before the streams stop and take their decoders away.
    QImage picture;
    int rotation = 0;
    preview_geometry::ZoomWindow zoom;
    {
        // Held while the tile and the zoom are read, and released before the wait for the streams
        // below.
        platform::ScopedLock l(displayCtrl->lock);
        VideoDisplayItem* tile = displayCtrl->selectedTile;
        if (!tile || !tile->hasPicture())
            return;
        picture = tile->sourceSizePicture(nullptr, nullptr).convertToFormat(QImage::Format_RGB32);
        rotation = tile->rotation.load();
        const D2DRectF& z = displayCtrl->renderer.zoomRect;
        zoom = { z.left, z.top, z.right, z.bottom };
    }
    previewShow(true);
    dispenser.stopStreams(false);
    dispenser.stopStreamsAndWait();
    timebelt->setControlMode(1);
    timebelt->pauseButton.disabled = true;
    timebelt->playButton.disabled = false;
    // openPreview gets a bare pointer without a row length, so the rows must lie without gaps: 704
    // pixels need exactly 2816 bytes. Otherwise it gets null.
    const bool hasPixels = !picture.isNull() && picture.bytesPerLine() == picture.width() * 4;
    previewCtrl->openPreview(channel, timebelt->cursorTime, zoom, rotation, hasPixels ? picture.constBits() : nullptr,
        picture.width(), picture.height());
}

void CDlgMainPlay::leavePreview()
{
    // Does nothing in playback mode, so onDeactivatePage can call it whether or not a preview is
    // open.
    if (!timebelt || timebelt->controlMode == 0)
        return;
    previewStopAndWait();
    timebelt->setControlMode(0);
    previewReset();
}

void CDlgMainPlay::stopPlayback()
{
    killTimer(kTimerPlayClock);
    muteAudio();
    dispenser.stopStreams(false);
    dispenser.stopStreamsAndWait();
    // Comes after the wait, so that no stream is still decoding with them.
    dispenser.releaseDecoders();
}

// ---- layout and life ----

void CDlgMainPlay::onBeginLayout()
{
    // Holds back the drawing of the display and the preview before any size changes; onLayout then
    // fits each control to the new size.
    CDlgMain::onBeginLayout();
    if (displayCtrl)
        displayCtrl->hidden.store(true);
    if (previewCtrl)
        previewCtrl->drawSuspended = true;
    if (timebelt)
        timebelt->beginHostResize();
}

void CDlgMainPlay::onLayout(int width, int height)
{
    CDlgMain::onLayout(width, height);
    if (displayCtrl)
        displayCtrl->resizeToClient();
    if (previewCtrl)
        previewCtrl->updateSize();
    if (timebelt)
        timebelt->updateLayout();
}

void CDlgMainPlay::onDeactivatePage()
{
    CDlgMain::onDeactivatePage();
    CFLog::instance().flushPlayedRange();
    // The preview's work ends first, as stopPlayback deals only with the dispenser's streams.
    leavePreview();
    stopPlayback();
    if (displayCtrl)
        displayCtrl->renderer.zoomRect = kWholePicture;
    killTimer(kTimerPlayClock);
    // The next visit starts at normal speed, with sound allowed again.
    setPlaySpeed(1.0f);
}

// ---- events on the tiles ----

DisplayEventStore::Entry* CDlgMainPlay::entryOf(int channel)
{
    // Taken before the entry's own lock; keep that order wherever both are needed.
    std::lock_guard guard(m_eventLock);
    MTEventChannelCursor* cursor = eventData.cursorOf(channel);
    if (!cursor)
        return nullptr;
    auto& entry = m_entries[channel];
    if (!entry)
        entry = std::make_unique<Entry>();
    // Readers may still hold this entry from an earlier call, so it is emptied and refilled under
    // its own lock.
    std::lock_guard entryGuard(entry->lock);
    entry->events.clear();
    // Copied by value, so that readers of the entry do not depend on the cursor's items once
    // m_eventLock is released.
    for (const MTEventItem* item : cursor->activeCopy())
        entry->events.push_back(*item);
    // The pointer stays good when other channels are added, since the map holds each entry through
    // a unique_ptr.
    return entry.get();
}

void CDlgMainPlay::adoptDayEvents(const CFData& reply)
{
    // Keeps entryOf from copying while the events are replaced. Entries already handed out show
    // the old events until entryOf is called for their channel again.
    std::lock_guard guard(m_eventLock);
    eventData.adopt(reply);
}
