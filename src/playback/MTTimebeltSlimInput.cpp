// The slim belt's mouse handling: hover and press of its buttons, dragging the body or the
// overview, the seek-while-dragging loop, the button actions, the wheel and the context menu.
#include "playback/MTTimebeltPopovers.h"
#include "playback/MTTimebeltSlim.h"
#include "ui/theme/UIResourceManager.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace
{
// The wheel starts the first timer and a press that finds no hovered button starts the second;
// both ids go to the same setTimer, so they must differ.
constexpr std::uint32_t kTimerZoomButtons = 11;
constexpr std::uint32_t kTimerSeekLoop = 12;
} // namespace

platform::LParam MTTimebeltSlim::onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam)
{
    // Only the refresh message is answered here, by scheduling a repaint; all other ids go on to
    // the base class.
    if (id == platform::kMsgTimebeltRefresh) {
        update();
        return 0;
    }
    return MTTimebelt::onMessage(id, wparam, lparam);
}

void MTTimebeltSlim::mouseMoveEvent(QMouseEvent* event)
{
    onMouseMove(event->position().toPoint());
}

void MTTimebeltSlim::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        onLButtonDown(event->position().toPoint());
}

void MTTimebeltSlim::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        onLButtonUp(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        onRButtonUp(event->position().toPoint());
}

void MTTimebeltSlim::wheelEvent(QWheelEvent* event)
{
    onMouseWheel(event->position().toPoint(), event->angleDelta().y());
}

void MTTimebeltSlim::leaveEvent(QEvent*)
{
    // The point (-1, -1) lies outside the widget and so clears the hover. During a drag it would
    // count as a real move and throw the view sideways, so it is not sent then.
    if (!bodyDrag && !overviewDrag)
        onMouseMove(QPoint(-1, -1));
}

void MTTimebeltSlim::onMouseMove(QPoint point)
{
    if (!rect().contains(point)) {
        if (bodyDrag || overviewDrag) {
            // Qt keeps the press grab: a drag goes on outside the widget.
        } else {
            // Clearing pressedId as well cancels a held button: after leaving and coming back, the
            // release finds no pressed id and runs no action.
            overOverview = false;
            hoveredId = pressedId = -1;
            requestRedraw(false);
            return;
        }
    }
    if (bodyDrag) {
        const int dx = point.x() - lastDragPoint.x();
        if (dx != 0) {
            // The content follows the pointer, so moving right goes back in time: at 10 seconds
            // per pixel, dx = 5 moves the centre 50 seconds earlier. The clamp keeps the centre
            // within the range however far the pointer travels.
            scale.viewCentre = std::clamp(scale.viewCentre - dx * scale.secondsPerPixel, scale.rangeStartOffset,
                scale.overviewEndOffset);
            scale.dirty = true;
        }
        lastDragPoint = point;
    } else if (overviewDrag) {
        if (point.x() != lastDragPoint.x()) {
            // Unlike the body drag, the centre comes from the pointer's absolute x, not from the
            // distance moved, so the view cannot drift from the pointer.
            const double centre = static_cast<double>(scale.offsetAtOverviewX(point.x()));
            if (centre != scale.viewCentre) {
                scale.viewCentre = centre;
                scale.dirty = true;
            }
        }
        lastDragPoint = point;
    }
    std::int32_t id = -1;
    // The first visible button in list order wins where rectangles overlap.
    for (TimebeltButton* b : buttons)
        if (!b->hidden && b->rect.contains(point)) {
            id = b->id;
            break;
        }
    // In control mode 0 the clock area acts as a button with id 1006, which opens the clock
    // popover on release. A real button lying over it comes first.
    if (id == -1 && controlMode == 0 && clockArea.contains(point))
        id = 1006;
    const bool wasOver = overOverview;
    overOverview = id == -1 && overviewArea.contains(point);
    if (!overOverview) {
        // Nothing to redraw while the same button, or none, stays hovered. wasOver covers leaving
        // the overview for an empty spot: the id is -1 before and after, yet the overview still
        // needs a redraw.
        if (id == hoveredId && !wasOver && !bodyDrag && !overviewDrag)
            return;
        hoveredId = id;
    } else {
        // Over the overview each new position redraws, not just entering and leaving, so the last
        // point is kept for comparison.
        if (point == lastPointer && !bodyDrag && !overviewDrag)
            return;
        lastPointer = point;
        hoveredId = -1;
    }
    requestRedraw(false);
}

void MTTimebeltSlim::onLButtonDown(QPoint point)
{
    if (isDisabled() || !isEnabled())
        return;
    onMouseMove(point); // a press always comes where the pointer rests
    // In control mode 2 just the buttons respond: no drag begins and the seek timer is not
    // started.
    if (controlMode == 2) {
        if (hoveredId != -1) {
            pressedId = hoveredId;
            requestRedraw(false);
        }
        return;
    }
    if (hoveredId == -1) {
        lastDragPoint = point;
        // These two are looked up by id and hit by rectangle alone, while the hover loop skips
        // hidden buttons. They are tried before the body so that a press on them does not start a
        // drag.
        const TimebeltButton* plus = button(1025);
        const TimebeltButton* minus = button(1026);
        if (plus && plus->rect.contains(point))
            hoveredId = 1025;
        else if (minus && minus->rect.contains(point))
            hoveredId = 1026;
        else if (bodyArea.contains(point))
            bodyDrag = true;
        else if (overviewArea.contains(point)) {
            // Pressing the overview moves the view there at once; the drag then carries on from
            // that place.
            const double centre = static_cast<double>(scale.offsetAtOverviewX(point.x()));
            if (centre != scale.viewCentre) {
                scale.viewCentre = centre;
                scale.dirty = true;
            }
            overviewDrag = true;
        }
        setTimer(kTimerSeekLoop, 1);
    }
    // This stays -1 for a drag, so the release that ends it runs no button action.
    pressedId = hoveredId;
    requestRedraw(false);
}

void MTTimebeltSlim::onLButtonUp(QPoint point)
{
    (void)point;
    if (isDisabled() || !isEnabled())
        return;
    if (bodyDrag || overviewDrag) {
        // viewCentre counts seconds from viewDayStart, and the cursor takes whole seconds: a
        // centre of 3661.8 gives viewDayStart + 3661. This also happens when the pointer never
        // moved between press and release.
        cursorTime = viewDayStart + static_cast<std::int64_t>(std::trunc(scale.viewCentre));
        bodyDrag = overviewDrag = false;
    }
    // A button acts on release, and only if the pointer is still over the one that was pressed.
    if (pressedId != -1 && pressedId == hoveredId) {
        const std::int32_t id = pressedId;
        buttonAction(id);
        // buttonAction has no case for these ids and passes them to customButtonClicked; the zoom
        // itself happens here, with true for 1025.
        if (id == 1025 || id == 1026)
            zoomStep(id == 1025);
    }
    hoveredId = pressedId = -1;
    requestRedraw(false);
}

void MTTimebeltSlim::buttonAction(std::int32_t id)
{
    // Handled before the recordings test, so the bookmark list can be switched with no recordings
    // present.
    if (id == 1024) {
        bookmarkListShown = !bookmarkListShown;
        delegate->showBookmarkList(bookmarkListShown);
        return;
    }
    // Without recordings just the two export actions go on to the switch; other ids are offered to
    // customButtonClicked.
    if (!hasRecordings && id != 1022 && id != 1023) {
        customButtonClicked(id);
        return;
    }
    switch (id) {
    case 1001:
        switchSlowMode(false);
        pausePlay();
        return;
    case 1002:
        if (speeds.currentSpeed() != 1.0f)
            delegate->setPlaySpeed(1.0f);
        resumePlay();
        return;
    case 1003:
    case 1004:
        // A cursor time of 0 means there is no position to jump from. Otherwise 1003 restarts 2
        // seconds back and 1004 3 seconds back: from 100000 to 99998 or 99997.
        if (cursorTime != 0) {
            switchSlowMode(false);
            delegate->playFrom(cursorTime - (id == 1003 ? 2 : 3));
        }
        return;
    case 1005:
        openSpeedPopover();
        return;
    case 1006:
        openClockPopover();
        return;
    case 1007:
        if (cursorTime != 0) {
            switchSlowMode(false);
            delegate->stepFrame();
            // A frame step leaves playback paused, so the buttons are set to offer play.
            pauseButton.disabled = true;
            playButton.disabled = false;
        }
        return;
    case 1008:
        switchSlowMode(!slowMode);
        resumePlay();
        return;
    case 1010: {
        // The menu works on copies, so the delegate hears of a new layout only if the menu is
        // accepted and a value really differs.
        std::int32_t interval = previewInterval, count = previewCount;
        if (previewOptionsMenu && previewOptionsMenu(interval, count)
            && (interval != previewInterval || count != previewCount))
            delegate->setPreviewLayout(interval, count, previewFocusTime);
        return;
    }
    case 1011:
        delegate->showPreviousPreview();
        return;
    case 1012:
        delegate->showNextPreview();
        return;
    case 1013:
        delegate->closePreview();
        return;
    case 1020:
        setExportRangeStart(cursorTime);
        return;
    case 1021:
        setExportRangeEnd(cursorTime);
        return;
    case 1022:
        exportMarkedRange();
        return;
    case 1023:
        // This case is also reached without recordings, and then the play and pause buttons keep
        // their state.
        if (hasRecordings) {
            pauseButton.disabled = true;
            playButton.disabled = false;
        }
        delegate->exportImage();
        return;
    default:
        break;
    }
    if (id >= 1030 && id <= 1079) {
        // The id carries the preset's index: 1032 picks zoomPresets[2]. An id in this range beyond
        // the list does nothing.
        const std::size_t index = static_cast<std::size_t>(id - 1030);
        if (index < zoomPresets.size())
            animateZoom(scale.zoom, scale.presetTarget(rangeEnd - rangeStart, zoomPresets[index].seconds));
        return;
    }
    customButtonClicked(id);
}

void MTTimebeltSlim::openSpeedPopover()
{
    if (speedPopoverOpen)
        return;
    // DoModal keeps handling events, so the flag stops a second click from opening another popover
    // on top.
    speedPopoverOpen = true;
    // An enabled pause button is the sign that playback runs; it must be read before pausePlay.
    const bool wasPlaying = !pauseButton.disabled;
    if (wasPlaying)
        pausePlay();
    {
        MTTimebeltSpeedChangeDlg popover(this, &speeds);
        const TimebeltButton* anchor = button(1005);
        popover.setAnchor(UIPopoverDialog::kSideRight, anchor ? anchor->rect : UIRect(), false);
        popover.DoModal();
    }
    speedPopoverOpen = false;
    // The popover edits speeds directly. The result is sent once it has closed and before playback
    // resumes, so playing restarts at the new speed.
    delegate->setPlaySpeed(speeds.currentSpeed());
    if (wasPlaying)
        resumePlay();
    playButton.disabled = speeds.currentSpeed() == 1.0f;
    requestRedraw(false);
}

void MTTimebeltSlim::openClockPopover()
{
    // Besides a popover already open, a cursor time of 0 stops here, since there would be no time
    // to start from.
    if (clockPopoverOpen || cursorTime == 0)
        return;
    clockPopoverOpen = true;
    const bool wasPlaying = !pauseButton.disabled;
    if (wasPlaying)
        pausePlay();
    int result = 0;
    {
        MTTimebeltClockDigitalDlg popover(this, this);
        popover.chosenTime = popover.startTime = cursorTime;
        popover.minTime = rangeStart;
        popover.maxTime = rangeEnd;
        popover.setAnchor(UIPopoverDialog::kSideAbove, clockArea, false);
        result = popover.DoModal();
    }
    clockPopoverOpen = false;
    if (wasPlaying)
        resumePlay();
    if (result == UIDialog::kIdOk)
        playButton.disabled = speeds.currentSpeed() == 1.0f;
    requestRedraw(false);
}

void MTTimebeltSlim::onRButtonUp(QPoint point)
{
    MTTimebeltContextMenuDlg menu(this);
    menu.currentPreset = static_cast<std::int32_t>(scale.menuPreset(rangeEnd - rangeStart));
    // A one-pixel rectangle at the pointer serves as the anchor, so the menu opens just below the
    // click.
    menu.setAnchor(UIPopoverDialog::kSideBelow, UIRect(point.x(), point.y(), point.x() + 1, point.y() + 1), false);
    if (menu.DoModal() != UIDialog::kIdOk)
        return;
    const std::int32_t preset = menu.currentPreset;
    // Two negative values stand for the ends of the zoom range: -1 for minZoom and -2 for maxZoom.
    // Other values are spans in seconds, as in zoomPresets.
    const float target = preset == -1 ? scale.minZoom
        : preset == -2                ? scale.maxZoom
                                      : scale.presetTarget(rangeEnd - rangeStart, preset);
    animateZoom(scale.zoom, target);
}

void MTTimebeltSlim::onMouseWheel(QPoint point, int delta)
{
    // Wheel turns over the buttons or the clock are ignored.
    if (!bodyArea.contains(point) && !overviewArea.contains(point))
        return;
    scale.wheel(delta);
    setTimer(kTimerZoomButtons, 1);
    requestRedraw(true);
}
