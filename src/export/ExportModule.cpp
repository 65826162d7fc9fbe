#include "export/ExportModule.h"

#include "export/ExportCenter.h"
#include "export/ExportImageMainDlg.h"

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
    calls.imageFromPixels = [](QWidget* parent, const std::uint8_t* pixels, int width, int height, int rotation,
                                int channel, std::int64_t timeSeconds, int milliseconds) {
        ExportImageMainDlg dialog(parent);
        dialog.addSessionFromPixels(pixels, width, height, rotation, channel, timeSeconds, milliseconds);
        dialog.DoModal();
    };
    calls.imageFromTile = [](QWidget* parent, CVideoDisplayCtrl* display, int channel) {
        ExportImageMainDlg dialog(parent);
        dialog.addSessionFromTile(display, channel);
        dialog.DoModal();
    };
    calls.markCentresForReload = [] {
        ExportImageCenter::instance().needsReload = true;
        ExportVideoCenter::instance().needsReload = true;
    };
    return calls;
}
