// The shell's tests run with the program's own theme and English texts, as the program does.
#include "AppTestSupport.h"

#include "../ui/ThemeTestSupport.h"
#include "ui/theme/UIThemeStartup.h"

namespace zyntest
{

void loadShellTheme(float scale)
{
    ProgramFolderGuard folder(shippedResources());
    CFLanguage::instance().load("zyn", L"en");
    RES->clear();
    startTheme(scale, (shippedResources() + "/").toStdWString());
}

namespace
{

class ShellThemeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { loadShellTheme(1.0f); }
};

[[maybe_unused]] ::testing::Environment* const kShellTheme
    = ::testing::AddGlobalTestEnvironment(new ShellThemeEnvironment);

} // namespace
} // namespace zyntest
