// The export tests run in a scratch home with the program's own theme and English texts.
#include "ExportTestSupport.h"

#include "../ui/ThemeTestSupport.h"
#include "core/CFLanguage.h"
#include "core/CFTimeZone.h"
#include "ui/theme/UIThemeStartup.h"

namespace exporttest
{

void loadTheme(float scale)
{
    zyntest::ProgramFolderGuard folder(zyntest::shippedResources());
    CFLanguage::instance().load("zyn", L"en");
    RES->clear();
    startTheme(scale, (zyntest::shippedResources() + "/").toStdWString());
}

namespace
{

class ExportEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        useScratchHome();
        CFTimeZone::instance().buildLocalTable(2019, 2030);
        CFTimeZone::instance().useClientZoneForServer();
        loadTheme(1.0f);
    }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment
    = ::testing::AddGlobalTestEnvironment(new ExportEnvironment);

} // namespace
} // namespace exporttest
