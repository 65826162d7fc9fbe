// Every test of the toolkit runs with the program's own theme loaded, as the program does; tests
// that change the registry load it again when they end (ThemeTest).
#include "ThemeTestSupport.h"

#include "core/CFAppFolders.h"
#include "ui/theme/UIThemeStartup.h"

namespace zyntest {

void loadShippedTheme()
{
    ProgramFolderGuard folder(shippedResources());
    CFLanguage::instance().load("zyn", L"en");
    RES->clear();
    startTheme(1.0f, programFolder());
}

namespace {

class ShippedThemeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { loadShippedTheme(); }
};

[[maybe_unused]] ::testing::Environment* const kShippedTheme =
    ::testing::AddGlobalTestEnvironment(new ShippedThemeEnvironment);

} // namespace
} // namespace zyntest
