#pragma once
// The one place where the subsystems above the application plug in: main.cpp fills one record
// and hands it to CzynClientApp, which hands it to the main window. An empty slot is a module
// that is not there: its buttons are hidden and the application logs it once at start.
//
// Later modules plug in here as well: video edit and thermal add their slots when something of
// the application calls them.
#include "app/events/EventWindows.h"
#include "app/live/LiveHooks.h"
#include "app/shell/ShellHooks.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDlgMain;
class CVideoDisplayCtrl;
class QWidget;
class UIDialog;

struct AppModules {
    // Playback: the page (playVideoDialogType is the setup's PLAY_VIDEO_DIALOG_TYPE, 1: the
    // thermal page; made hidden with the live window as its parent), the motion search engine,
    // the calendar providers and the search sessions (made when the application context starts).
    std::function<std::unique_ptr<CDlgMain>(int playVideoDialogType, CDlgMain* liveWindow)>
        playbackPageFactory;
    std::function<std::unique_ptr<AppSearchEngine>()> searchEngineFactory;
    std::function<std::unique_ptr<AppCalendarProvider>(int index)> calendarProviderFactory;
    std::function<std::unique_ptr<AppSearchSessionStore>()> searchSessionStoreFactory;

    // Export: empties the video and image export centres at exit.
    std::function<void()> exportExitStep;

    // Events: the tool windows, made hidden with `owner` (the page) as their parent.
    std::function<std::unique_ptr<LiveEventToolWindow>(UIDialog* owner)> liveEventWindowFactory;
    std::function<std::unique_ptr<PlayEventToolWindow>(UIDialog* owner)> playEventWindowFactory;

    // PTZ: the control docked at the right of the live display.
    std::function<std::unique_ptr<LivePtzTool>(QWidget* page, CVideoDisplayCtrl* display)> ptzToolFactory;

    // The per-channel analysers: made for a new connection, fed each event of a valid channel
    // index on the event reader thread, released at disconnect.
    std::function<void(CVideoDisplayCtrl* display)> createAnalyzers;
    std::function<void(int channelIndex, const MTEventItem& event)> analyzerEvent;
    std::function<void()> releaseAnalyzers;

    // The names of the modules with no slot filled, in a fixed order, for the start log.
    std::vector<std::wstring> absentModules() const;
};
