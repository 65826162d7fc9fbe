// zynClient entry point: the application object runs start-up, the main window's loop and the
// exit step. The subsystems above the application plug into its AppModules here.
#include "app/live/ConnectAndPlay.h"
#include "app/shell/AppMessageBox.h"
#include "app/shell/CzynClientApp.h"
#include "app/AppModules.h"
#include "events/MTEventSearchSessionStore.h"
#include "events/MTEventToolDlg.h"
#include "export/ExportModule.h"
#include "export/ExportVideoInstall.h"
#include "playback/PlaybackModule.h"
#include "ptz/CPTZToolDlg.h"
#include "thermal/ThermalInstall.h"
#include "thermal/XARDlgMainPlayVideo.h"
#include "videoedit/ExportVideoEditDlg.h"
#include "video/audio/VideoDsplAudioDecoderItem.h"

#include <QApplication>

#include <clocale>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    // Self-positioned windows and mouse capture need X11; under Wayland run through XWayland.
    if (!std::getenv("QT_QPA_PLATFORM") && std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    // Numbers in files are read and written in the "C" locale whatever the user's locale is.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QString::fromStdWString(CzynClientApp::kAppName));
    // Every message box of the program from here on is a real one, shown on the UI thread.
    installAppMessageBox(CzynClientApp::kAppName);

    // The display controls play their sound through the audio path.
    VideoDsplAudioDecoderItem::install();

    AppModules modules;
    // The event tool windows with their table, filter and alarm.
    installEventWindows(modules);
    // The playback page and the calendar providers (its event window from the slot above); the
    // page and its preview strip open the export dialogs through the export module's calls.
    installPlayback(modules, makePlaybackExport());
    // Export: the exit step emptying both export centres, after a running video export is
    // cancelled.
    installExport(modules);
    installVideoExport(modules);
    // The shape editor behind the export dialogs' edit buttons.
    installVideoEdit();
    // The thermal analysers of thermal channels and the live event regions of every channel.
    installThermal(modules);
    // PLAY_VIDEO_DIALOG_TYPE 1: the thermal playback page in place of the ordinary one.
    installThermalPlayback(modules, makePlaybackExport());
    // The PTZ control of the live page and the preset titles on the tiles.
    installPtz(modules);
    // The motion search engine and its sessions, held by the application context.
    installMotionSearch(modules);
    std::vector<std::wstring> args;
    for (const QString& arg : QCoreApplication::arguments())
        args.push_back(arg.toStdWString());
    // A connect-and-play password on the command line does not stay readable in the process list.
    if (const auto index = live::passwordArgumentIndex(args); index && *index < std::size_t(argc))
        std::memset(argv[*index], 0, std::strlen(argv[*index]));
    CzynClientApp client(std::move(args), std::move(modules));
    return client.run();
}
