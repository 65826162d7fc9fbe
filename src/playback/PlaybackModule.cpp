/*
 * Registers the factories through which the application creates the playback page and its calendar
 * providers.
 */
#include "playback/PlaybackModule.h"

#include "playback/CDlgMainPlayVideo.h"
#include "playback/PlayVideoCalendarDataProvider.h"

void installPlayback(AppModules& modules, PlaybackExport exportCalls)
{
    // The event window factory is copied here, so a later change to modules.playEventWindowFactory
    // does not reach the pages.
    modules.playbackPageFactory = [events = modules.playEventWindowFactory, exportCalls](
                                      int, CDlgMain* liveWindow) -> std::unique_ptr<CDlgMain> {
        return std::make_unique<CDlgMainPlayVideo>(liveWindow, exportCalls, events);
    };
    modules.calendarProviderFactory = [](int) -> std::unique_ptr<AppCalendarProvider> {
        return std::make_unique<PlayVideoCalendarDataProvider>();
    };
}
