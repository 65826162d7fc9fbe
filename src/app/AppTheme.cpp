/*
 * Brings up the language table, the scale and the theme files in that order, and clears the
 * resource registry at exit.
 */
#include "app/AppTheme.h"

#include "core/CFAppFolders.h"
#include "core/CFLanguage.h"
#include "platform/Profile.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"

#include <QGuiApplication>
#include <QScreen>

float startApplicationTheme(const std::vector<std::wstring>& args)
{
    CFLanguage::instance().load("zyn", platform::Profile::readString(L"Env", L"LangCode", L"en"));
    // primaryScreen() is null when no screen is attached; the scale is then chosen with a density
    // of 0.0.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const float scale = chooseUiScale(args, platform::Profile::readInt(L"Env", L"UIScale", 0),
        screen ? screen->logicalDotsPerInchX() : 0.0);
    startTheme(scale, programFolder());
    return scale;
}

void endApplicationTheme()
{
    RES->clear();
}
