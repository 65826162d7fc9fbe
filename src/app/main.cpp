// zynClient entry point.
#include "app/StartupWindow.h"
#include "video/audio/VideoDsplAudioDecoderItem.h"

#include <QApplication>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv)
{
    // Self-positioned windows and mouse capture need X11; under Wayland run through XWayland.
    if (!std::getenv("QT_QPA_PLATFORM") && std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    // Numbers in files are read and written in the "C" locale whatever the user's locale is.
    std::setlocale(LC_NUMERIC, "C");

    // The display controls play their sound through the audio path.
    VideoDsplAudioDecoderItem::install();

    StartupWindow window;
    window.show();
    return app.exec();
}
