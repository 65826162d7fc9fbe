// Every call of the page into the preview strip and the bookmark list, in one place. Until the
// strip and the list are part of the page, each call does nothing and the page stays in play
// mode: previewAvailable() is false, so the preview is never entered.
#include "playback/CDlgMainPlay.h"

bool CDlgMainPlay::previewAvailable() const
{
    return false;
}

bool CDlgMainPlay::previewBusy() const
{
    return false;
}

void CDlgMainPlay::previewStopAndWait() { }

void CDlgMainPlay::previewStep(int) { }

void CDlgMainPlay::previewOpen(int, std::int64_t) { }

void CDlgMainPlay::previewReset() { }

void CDlgMainPlay::previewCentreOn(std::int64_t) { }

void CDlgMainPlay::previewLayout(std::int32_t, std::int32_t, std::int64_t, bool) { }

void CDlgMainPlay::previewToggleSingle() { }

void CDlgMainPlay::previewClearPictures() { }

void CDlgMainPlay::bookmarksMarkForReload() { }
