#include "export/ExportModule.h"

#include "export/ExportCenter.h"
#include "export/ExportImageMainDlg.h"
#include "export/ExportVideoMainDlg.h"

#include "app/AppModules.h"
#include "playback/PlaybackExport.h"
#include "server/CSetupData.h"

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
    calls.videoDialog = [](QWidget* parent, MTTimebelt* belt, int channel) {
        ExportVideoMainDlg dialog(parent);
        // The server's limit; without the setting no clip is shortened.
        dialog.maxRangeSeconds = CSetupData::current()->base.exportMaxRangeSeconds;
        dialog.extraId1 = dialog.extraId2 = -1;
        dialog.channel = channel;
        dialog.timebelt = belt;
        dialog.DoModal();
        return dialog.oldestFileDeleted;
    };
    calls.markCentresForReload = [] {
        ExportImageCenter::instance().needsReload = true;
        ExportVideoCenter::instance().needsReload = true;
    };
    return calls;
}
