// The page's side of the preview strip: swapping it with the display, its worker's waits, and
// the operations the belt, the keys and the play command drive.
#include "playback/CDlgMainPlay.h"

#include "playback/MTTimebeltSlim.h"
#include "server/MTOneShotRequests.h"
#include "ui/UIWidgetButton.h"

void CDlgMainPlay::previewStopAndWait()
{
    // The helpers here test the strip's pointer themselves, so callers may use them before a strip
    // exists and nothing happens.
    if (previewCtrl)
        previewCtrl->stopFetch();
}

void CDlgMainPlay::previewStep(int direction)
{
    if (previewCtrl)
        previewCtrl->step(direction);
}

void CDlgMainPlay::previewShow(bool shown)
{
    if (!previewCtrl || !displayCtrl)
        return;
    // Visibility changes between onBeginLayout() and onLayout(), so the new layout works with
    // whichever of the two controls is shown now.
    onBeginLayout();
    displayCtrl->setVisible(!shown);
    previewCtrl->setVisible(shown);
    onLayout(width(), height());
}

void CDlgMainPlay::previewReset()
{
    // The display comes back first, so the strip is already hidden when it loses its pictures.
    previewShow(false);
    if (previewCtrl)
        previewCtrl->releasePictures();
}

void CDlgMainPlay::previewCentreOn(std::int64_t time)
{
    if (!previewCtrl || !displayCtrl)
        return;
    const preview_geometry::ZoomWindow z = previewCtrl->zoomRect;
    {
        // The renderer's zoom is written under the display's lock; the block ends before
        // centerOn(), so the lock is not held during that call.
        platform::ScopedLock l(displayCtrl->lock);
        displayCtrl->renderer.zoomRect = { float(z.left), float(z.top), float(z.right), float(z.bottom) };
    }
    previewCtrl->centerOn(time);
}

void CDlgMainPlay::previewRelayout(std::int64_t first)
{
    if (previewCtrl)
        previewCtrl->setPreview(-1, -1, first, previewCtrl->interval, previewCtrl->count, false);
}

void CDlgMainPlay::previewToggleSingle()
{
    if (!previewCtrl || !timebelt)
        return;
    if (timebelt->controlMode == 2) {
        previewCtrl->backToGrid();
        return;
    }
    if (previewCtrl->isBusy())
        return;
    // hoverId counts ten per cell, so 34 means cell 3. A negative id means nothing is hovered, and
    // the selected cell is taken instead.
    const int cell = previewCtrl->hoverId >= 0 ? previewCtrl->hoverId / 10 : previewCtrl->selectedIndex;
    if (!previewCtrl->cellReady(cell))
        return;
    // Cells lie one interval apart from the strip's first time: start 1000, interval 60 and cell 3
    // give 1180.
    const std::int64_t t = timebelt->previewStart + std::int64_t(cell) * timebelt->previewInterval;
    timebelt->previewFocusTime = t;
    timebelt->requestRedraw(false);
    previewCtrl->openSingle(t, true, false);
}

void CDlgMainPlay::previewClearPictures()
{
    if (previewCtrl)
        previewCtrl->releasePictures();
}

// ---- the strip's calls ----

void CDlgMainPlay::onPreviewPlay(const preview_geometry::ZoomWindow& zoomRect)
{
    if (!timebelt || !displayCtrl)
        return;
    {
        platform::ScopedLock l(displayCtrl->lock);
        displayCtrl->renderer.zoomRect
            = { float(zoomRect.left), float(zoomRect.top), float(zoomRect.right), float(zoomRect.bottom) };
    }
    // One focus time goes to both the dispenser and the cursor, so streams and belt agree before
    // the timer set below fires, 200 ms later.
    const std::int64_t t = timebelt->previewFocusTime;
    dispenser.seek(t);
    timebelt->setControlMode(0);
    timebelt->setCursorTime(t);
    timebelt->pauseButton.disabled = false;
    timebelt->playButton.disabled = timebelt->speeds.currentSpeed() == 1.0f;
    setTimer(kTimerResumeAfterPreview, 200);
}

int CDlgMainPlay::aspectRatioMode()
{
    if (!displayCtrl)
        return 0;
    platform::ScopedLock l(displayCtrl->lock);
    return displayCtrl->renderer.aspectRatioMode;
}

void CDlgMainPlay::serverEndpoint(int, std::string& host, int& port, int& sessionIndex)
{
    const MTServerEndpoint server = currentServerEndpoint();
    host = server.host;
    port = server.port;
    sessionIndex = server.sessionIndex;
}

void CDlgMainPlay::onWidgetClicked(UIWidget* widget)
{
    CDlgMain::onWidgetClicked(widget);
    // The popover has set the display's choice; the strip follows it while it is shown.
    if (!widget || widget != aspectRatioButton.get() || !previewCtrl || !timebelt || timebelt->controlMode == 0)
        return;
    {
        // aspectRatioMode() takes the display's lock inside this one. Code that already holds the
        // display's lock must therefore not wait for the strip's, or the two could block each
        // other.
        CFScopedLock hold(previewCtrl->lock);
        previewCtrl->aspectMode = std::uint8_t(aspectRatioMode());
    }
    if (previewCtrl->animKind == 0)
        previewCtrl->setTimer(CVideoPreviewCtrl::kTimerRedraw, 33);
}
