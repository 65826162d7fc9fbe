// zynClient entry point.
#include "app/AppTheme.h"
#include "app/StartupWindow.h"
#include "ui/theme/UIResourceManager.h"

#include <QApplication>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Self-positioned windows and mouse capture need X11; under Wayland run through XWayland.
    if (!std::getenv("QT_QPA_PLATFORM") && std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    // Numbers in files are read and written in the "C" locale whatever the user's locale is.
    std::setlocale(LC_NUMERIC, "C");

    // The scale and the theme are set before the first window is laid out, and never change.
    std::vector<std::wstring> args;
    for (const QString& arg : QCoreApplication::arguments())
        args.push_back(arg.toStdWString());
    startApplicationTheme(args);

    int code = 0;
    {
        StartupWindow window;
        window.resize(RES->scaled(960), RES->scaled(600));
        window.show();
        code = app.exec();
    }
    // After the last window is gone.
    endApplicationTheme();
    return code;
}
