// zynClient entry point: the application object runs start-up, the main window's loop and the
// exit step. Higher subsystems register their hooks (ShellHooks) here before it starts.
#include "app/live/ConnectAndPlay.h"
#include "app/shell/AppMessageBox.h"
#include "app/shell/CzynClientApp.h"
#include "app/shell/ShellHooks.h"
#include "events/MTEventToolDlg.h"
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

    // The live page's event tool window with its table, filter and alarm.
    installEventWindows();
    // No playback page, export centres or motion search are registered yet: the shell runs
    // without them.
    std::vector<std::wstring> args;
    for (const QString& arg : QCoreApplication::arguments())
        args.push_back(arg.toStdWString());
    // A connect-and-play password on the command line does not stay readable in the process list.
    if (const auto index = live::passwordArgumentIndex(args); index && *index < std::size_t(argc))
        std::memset(argv[*index], 0, std::strlen(argv[*index]));
    CzynClientApp client(std::move(args));
    return client.run();
}
