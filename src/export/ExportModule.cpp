#include "export/ExportModule.h"

#include "export/ExportCenter.h"

#include "app/AppModules.h"
#include "playback/PlaybackExport.h"

void installExport(AppModules& modules)
{
    modules.exportExitStep = [] {
        ExportVideoCenter::instance().clear();
        ExportImageCenter::instance().clear();
    };
}

PlaybackExport makePlaybackExport()
{
    PlaybackExport calls;
    calls.markCentresForReload = [] {
        ExportImageCenter::instance().needsReload = true;
        ExportVideoCenter::instance().needsReload = true;
    };
    return calls;
}
