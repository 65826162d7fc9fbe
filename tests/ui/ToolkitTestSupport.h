#pragma once
// The toolkit's window tests run on the program's own theme and language files (as shipped in
// resources/), at a chosen UI scale, with a private user folder for the profile.
#include "core/CFLanguage.h"
#include "platform/KnownFolders.h"
#include "support/UiTestSupport.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"

namespace zyntest
{

// Moves the pointer onto a point of a window. Qt drops a move to the position of the last one
// (a widget of an earlier test may have sat there), so the move starts a little aside.
inline void hoverAt(QWidget* window, QPoint p)
{
    mouseMove(window, p - QPoint(2, 0));
    mouseMove(window, p);
}

class ToolkitTest : public UserFolderTest
{
protected:
    void SetUp() override
    {
        UserFolderTest::SetUp();
        loadShippedTheme(1.0f);
    }
    void TearDown() override
    {
        loadShippedTheme(1.0f);
        UserFolderTest::TearDown();
    }
    // Other suites of this executable empty the registry: every test starts from the files.
    static void loadShippedTheme(float scale)
    {
        RES->clear();
        CFLanguage::instance().load("zyn", L"en");
        startTheme(scale, platform::dataFolder() + L"/");
    }
};

} // namespace zyntest
