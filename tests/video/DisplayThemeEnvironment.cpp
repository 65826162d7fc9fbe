// The display tests run with the shipped theme, texts and program folder, as the program does.
#include "core/CFAppFolders.h"
#include "core/CFLanguage.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
class DisplayThemeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char* source = std::getenv("ZYN_SOURCE_DIR");
        const std::string folder = std::string(source ? source : ".") + "/resources";
        setenv("ZYNCLIENT_DATA", folder.c_str(), 1);
        CFLanguage::instance().load("zyn", L"en");
        RES->clear();
        startTheme(1.0f, programFolder());
    }
};

[[maybe_unused]] ::testing::Environment* const kDisplayTheme
    = ::testing::AddGlobalTestEnvironment(new DisplayThemeEnvironment);
} // namespace
