// The client settings popover: what an OK writes, by the four cases that matter, and the form
// run by synthetic input.
#include "support/DataInputFormSupport.h"
#include "ShellWindowsSupport.h"

#include "app/shell/ClientSettingsPopover.h"
#include "platform/Profile.h"
#include "support/RenderToPng.h"
#include "ui/UIPopoverDataInputDialog.h"
#include "ui/UIWidgetButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

using zyntest::ShellWindowTest;

namespace
{

// The default text marks a missing key, so a test can tell "never written" from a stored value. A
// key that held exactly this text would count as missing.
bool profileHas(const wchar_t* section, const wchar_t* key)
{
    return platform::Profile::readString(section, key, L"<none>") != L"<none>";
}

} // namespace

// Choices 1 to 5 stand for 100 to 200 in steps of 25, and 0 is the system default. A value between
// steps is not rounded to its neighbour: 130 gives 0, not the 2 of 125.
TEST(ClientSettingsScale, StoredValuesPickTheirChoice)
{
    const int cases[][2]
        = { { 0, 0 }, { 100, 1 }, { 125, 2 }, { 150, 3 }, { 175, 4 }, { 200, 5 }, { 130, 0 }, { -5, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(uiScaleChoiceIndex(c[0]), c[1]) << c[0];
}

TEST_F(ShellWindowTest, SettingsOkWithoutChangesWritesNothing)
{
    clientProfile().UIScale = 130; // set outside the program: shown as the system default
    const LanguageChoices languages { { L"__", L"en" }, { L"System Default", L"English" } };
    // The scale is held as a choice index, so 130 has already become 0 here. Writing that choice
    // back would lose the 130, which is why an unchanged OK must leave the profile alone.
    const ClientSettingsChoice initial { uiScaleChoiceIndex(130), 0, true, 30 };
    EXPECT_FALSE(applyClientSettings(clientProfile(), languages, initial, initial));
    EXPECT_TRUE(boxes->texts.empty());
    EXPECT_FALSE(profileHas(L"Env", L"UIScale"));
    EXPECT_EQ(clientProfile().UIScale, 130);
}

TEST_F(ShellWindowTest, SettingsOnlyKeepDaysChangedWritesAllFour)
{
    clientProfile().UIScale = 125;
    clientProfile().LangCode = L"en";
    const LanguageChoices languages { { L"__", L"en" }, { L"System Default", L"English" } };
    // Index 2 is the stored 125 and index 1 is "en" in the language list, so these choices match
    // the profile set above.
    const ClientSettingsChoice initial { 2, 1, true, 30 };
    ClientSettingsChoice chosen = initial;
    chosen.keepDays = 7;
    EXPECT_TRUE(applyClientSettings(clientProfile(), languages, initial, chosen));
    ASSERT_EQ(boxes->texts.size(), 1u);
    EXPECT_EQ(boxes->texts[0], CFLanguage::instance().textByKey("MsgMainConnectionConfigChangedReboot"));
    EXPECT_EQ(platform::Profile::readInt(L"ClientLogs", L"keepDaysLogBasic", 0), 7);
    EXPECT_EQ(platform::Profile::readInt(L"ClientLogs", L"useLogBasic", 0), 1);
    // The scale was not changed, yet it must be in the stored profile too. The default of 0 makes
    // a key that was not written fail the check.
    EXPECT_EQ(platform::Profile::readInt(L"Env", L"UIScale", 0), 125);
    EXPECT_EQ(platform::Profile::readString(L"Env", L"LangCode", L""), L"en");
}

// The real popover: the scale chosen in its list, then Ok; and Cancel after changes changes
// nothing.
TEST_F(ShellWindowTest, SettingsPopoverRunByTheConfigurationButton)
{
    clientProfile().programFolder
        = (QString::fromLocal8Bit(qgetenv("ZYN_SOURCE_DIR")) + "/resources/").toStdWString();
    zyntest::RecordingLiveWindow live;
    ASSERT_TRUE(live.Create());
    live.show();

    // The handler is set up before the click, since the results are checked as soon as
    // onWidgetClicked returns and the form must have been filled in and closed by then.
    zyntest::whenShown<UIPopoverDataInputDialog>(zyntest::openForm, [&](UIPopoverDataInputDialog* form) {
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->comboIndex(L"SCALE"), 0);
        zyntest::renderToPng(form, "app-settings-popover-1.0");
        // Index 3 is 150, which is checked below both in the profile object and in the stored
        // file.
        zyntest::formField<UIWidgetComboBox>(form, L"SCALE")->setCurrentIndex(3);
        zyntest::formField<UIWidgetEdit>(form, L"LOG_DAYS")->setText(L"30");
        zyntest::clickAfterRest(zyntest::formButton(form, L"@CONFIRM"));
    });
    live.onWidgetClicked(live.configButton.get());
    EXPECT_EQ(clientProfile().UIScale, 150);
    EXPECT_EQ(platform::Profile::readInt(L"Env", L"UIScale", 0), 150);
    EXPECT_EQ(boxes->texts.size(), 1u);

    zyntest::whenShown<UIPopoverDataInputDialog>(zyntest::openForm, [&](UIPopoverDataInputDialog* form) {
        ASSERT_NE(form, nullptr);
        // The reopened form starts from the 150 saved by the first round.
        EXPECT_EQ(form->comboIndex(L"SCALE"), 3);
        zyntest::formField<UIWidgetComboBox>(form, L"SCALE")->setCurrentIndex(1);
        zyntest::clickAfterRest(zyntest::formField<UIWidgetSwitch>(form, L"LOG_USE"));
        zyntest::clickAfterRest(zyntest::formButton(form, L"@CANCEL"));
    });
    live.onWidgetClicked(live.configButton.get());
    EXPECT_EQ(clientProfile().UIScale, 150);
    EXPECT_TRUE(clientProfile().useLogBasic);
    // The count is still the one message from the first OK, so Cancel showed none.
    EXPECT_EQ(boxes->texts.size(), 1u);
    live.closeMainWindow();
}
