// The theme's share of the start-up: the scale comes from the command line, else the profile,
// else the screen, and the theme files are loaded from the program folder at that scale; at exit
// the registry lets go of what it made.
#include "app/AppTheme.h"
#include "core/CFAppFolders.h"
#include "support/UiTestSupport.h"
#include "ui/theme/UIResourceManager.h"

#include <gtest/gtest.h>

#include <QFont>

#include <cstdlib>

namespace
{

class AppTheme : public zyntest::UserFolderTest
{
protected:
    void SetUp() override
    {
        UserFolderTest::SetUp();
        const char* source = std::getenv("ZYN_SOURCE_DIR");
        setenv("ZYNCLIENT_DATA", (std::string(source ? source : ".") + "/resources").c_str(), 1);
    }
    void TearDown() override
    {
        endApplicationTheme();
        unsetenv("ZYNCLIENT_DATA");
        UserFolderTest::TearDown();
    }
};

TEST_F(AppTheme, ScaleFromTheCommandLineElseTheProfile)
{
    profile().setValue("Env/UIScale", 150);
    profile().sync();
    struct Case {
        std::vector<std::wstring> args;
        float scale;
    } cases[] = {
        { { L"zynclient" }, 1.5f },
        { { L"zynclient", L"host", L"7000", L"user", L"password", L"1", L"1.25" }, 1.25f },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(startApplicationTheme(c.args), c.scale);
        EXPECT_EQ(RES->scale(), c.scale);
        // The shipped theme is loaded: a colour of its own, not the miss's opaque black.
        EXPECT_NE(RES->color("SUBDLG_BODY_BG"), 0xFF000000u);
        ASSERT_NE(RES->defaultFont(), nullptr);
        EXPECT_EQ(RES->defaultFont()->pixelSize(), int(14 * c.scale + 0.5f));
        EXPECT_TRUE(RES->defaultFont()->bold());
        endApplicationTheme();
        EXPECT_EQ(RES->defaultFont(), nullptr) << "cleared at exit";
    }
}

} // namespace
