/*
 * Loads small settings files and compares the public fields of CSetupBaseSettings with what the
 * text should give. The tests use no file, a complete fixture, or one-line texts that loadText
 * writes to a scratch file. The file's name matters as well as its content, because the layouts
 * that start switched on depend on it. The debug code goes into load as an argument, so a test can
 * pair the same text with different codes.
 */
#include "server/CSetupBaseSettings.h"

#include "SetupTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

using Layouts = std::array<bool, CSetupBaseSettings::kLayoutCount>;
// One flag per layout in the order of layoutButtons, with the six square layouts first. The layout
// 4x4 is index 3, for example.
constexpr Layouts kSquares = { true, true, true, true, true, true, false, false, false, false };

// Every call starts from a new object, so no value leaks from one text into the next. Keep the
// file name: under another one the layouts start all false and the layout checks lose their
// meaning.
CSetupBaseSettings loadText(const std::wstring& text)
{
    CSetupBaseSettings settings;
    settings.load(setuptest::writeUtf16(text, "configBase.ini"), CSetupBaseSettings::kDefaultDebugCode);
    return settings;
}

TEST(CSetupBaseSettings, MissingFileGivesTheDefaults)
{
    CSetupBaseSettings s;
    s.load((setuptest::scratchFolder() / "configBase.ini").wstring(), CSetupBaseSettings::kDefaultDebugCode);
    EXPECT_EQ(s.layoutButtons, kSquares);
    EXPECT_FALSE(s.hideChannelListSelectionButtons);
    EXPECT_FALSE(s.showGroupedChannelListFirst);
    EXPECT_FALSE(s.animateLayoutChangeHorizontally);
    EXPECT_FALSE(s.animatePageMoveHorizontally);
    EXPECT_FALSE(s.showFps);
    EXPECT_TRUE(s.animateAutoLayoutSwitch);
    EXPECT_EQ(s.exportMarkLetters, L"AB");
    // The default letters AB are plain marks and do not switch on the start/end meaning.
    EXPECT_FALSE(s.exportMarksAreStartEnd());
    EXPECT_FALSE(s.exportShowVideoFormatOption);
    EXPECT_EQ(s.exportMaxRangeSeconds, 0);
    EXPECT_TRUE(s.timebeltRangeButtons.empty());
    EXPECT_FLOAT_EQ(s.timebeltSlowModeSpeed, 1.0f);
    EXPECT_FALSE(s.timebeltShowRewindButton);
    EXPECT_FALSE(s.timebeltShowChangeSpeedButton);
    EXPECT_FALSE(s.timebeltShowStepButton);
    EXPECT_FALSE(s.timebeltShowTimeSetButton);
    EXPECT_EQ(s.timebeltPlaySpeeds, L"1/2,1,2,4");
    EXPECT_EQ(s.timebeltExtraHoursStart, 1);
    EXPECT_EQ(s.timebeltExtraHoursEnd, 1);
    EXPECT_EQ(s.eventTableWidth, 200);
    EXPECT_EQ(s.eventLiveMaxCount, 100);
    EXPECT_FALSE(s.debugMode);
    EXPECT_EQ(s.playVideoDialogType, 0);
}

TEST(CSetupBaseSettings, FullFileSteersEveryValue)
{
    CSetupBaseSettings s;
    s.load(setuptest::fixture("configBase-full.ini"), CSetupBaseSettings::kDefaultDebugCode);
    EXPECT_EQ(
        s.layoutButtons, (Layouts { true, true, false, false, false, false, true, false, false, true }));
    EXPECT_TRUE(s.hideChannelListSelectionButtons);
    EXPECT_TRUE(s.showGroupedChannelListFirst);
    EXPECT_TRUE(s.animateLayoutChangeHorizontally);
    EXPECT_TRUE(s.animatePageMoveHorizontally);
    EXPECT_TRUE(s.showFps);
    EXPECT_FALSE(s.animateAutoLayoutSwitch);
    EXPECT_TRUE(s.exportMarksAreStartEnd());
    EXPECT_TRUE(s.exportShowVideoFormatOption);
    EXPECT_EQ(s.exportMaxRangeSeconds, 3600);
    // Each button stays one text of label and seconds; the second one is 6 * 3600 = 21600.
    EXPECT_EQ(s.timebeltRangeButtons, (std::vector<std::wstring> { L"1h:3600", L"6h:21600" }));
    EXPECT_FLOAT_EQ(s.timebeltSlowModeSpeed, 0.25f);
    EXPECT_TRUE(s.timebeltShowRewindButton);
    EXPECT_TRUE(s.timebeltShowChangeSpeedButton);
    EXPECT_TRUE(s.timebeltShowStepButton);
    EXPECT_TRUE(s.timebeltShowTimeSetButton);
    EXPECT_EQ(s.timebeltPlaySpeeds, L"1/4,1/2,1,2,4,8");
    EXPECT_EQ(s.timebeltExtraHoursStart, 2);
    EXPECT_EQ(s.timebeltExtraHoursEnd, 3);
    EXPECT_EQ(s.eventTableWidth, 300);
    EXPECT_EQ(s.eventLiveMaxCount, 250);
    EXPECT_TRUE(s.debugMode); // a later DEBUG_MODE line does not switch it off
    EXPECT_EQ(s.playVideoDialogType, 1);
}

TEST(CSetupBaseSettings, LineEdgeCases)
{
    // The line replaces the default set instead of adding to it: index 3 stays on and the other
    // five squares go off.
    EXPECT_EQ(loadText(L"SHOW_LAYOUT_BUTTONS = 4x4\n").layoutButtons,
        (Layouts { false, false, false, true, false, false, false, false, false, false }));
    // A key with an empty value clears all flags, unlike an absent key, which leaves the squares
    // on.
    EXPECT_EQ(loadText(L"SHOW_LAYOUT_BUTTONS =\n").layoutButtons, Layouts {});
    EXPECT_EQ(loadText(L"SHOW_LAYOUT_BUTTONS = 7x7, 1+13\n").layoutButtons, Layouts {});
    EXPECT_EQ(loadText(L"EVENT_TABLE_WIDTH = 300 # wider\n").eventTableWidth, 300);
    // A plus sign directly before the key is accepted. With a space after it, as in the next
    // check, the line has no effect and the default 200 stays.
    EXPECT_EQ(loadText(L"+EVENT_TABLE_WIDTH = 300\n").eventTableWidth, 300);
    EXPECT_EQ(loadText(L"+ EVENT_TABLE_WIDTH = 300\n").eventTableWidth, 200);
    // The last line of one key wins.
    EXPECT_EQ(loadText(L"EVENT_TABLE_WIDTH = 300\nEVENT_TABLE_WIDTH = 250\n").eventTableWidth, 250);
    EXPECT_TRUE(loadText(L"DEBUG_MODE = velthosar\n").debugMode);
    EXPECT_FALSE(loadText(L"DEBUG_MODE = yes\n").debugMode);
    EXPECT_EQ(loadText(L"TIMEBELT_EXPORT_MARK_LETTER = se\n").exportMarkLetters, L"se");
    EXPECT_FALSE(loadText(L"TIMEBELT_EXPORT_MARK_LETTER = se\n").exportMarksAreStartEnd());
    // Numbers outside the range are moved to its nearest end, so -5 becomes 0 and not the default
    // 100.
    EXPECT_EQ(loadText(L"EVENT_LIVE_MAX_COUNT = 2000000000\n").eventLiveMaxCount,
        CSetupBaseSettings::kMaxEventLiveCount);
    EXPECT_EQ(loadText(L"EVENT_LIVE_MAX_COUNT = -5\n").eventLiveMaxCount, 0);
    EXPECT_EQ(loadText(L"PLAY_VIDEO_DIALOG_TYPE = 0\n").playVideoDialogType, 0);
    EXPECT_EQ(loadText(L"PLAY_VIDEO_DIALOG_TYPE = 1\n").playVideoDialogType, 1);
    EXPECT_EQ(loadText(L"PLAY_VIDEO_DIALOG_TYPE = thermal\n").playVideoDialogType, 0);
    // a block comment hides its lines here too
    EXPECT_EQ(loadText(L"/*\nEVENT_TABLE_WIDTH = 300\n*/\n").eventTableWidth, 200);

    // the six square layouts are offered only for the base file's own name
    CSetupBaseSettings other;
    other.load(setuptest::writeUtf16(L"EVENT_TABLE_WIDTH = 300\n", "other.ini"),
        CSetupBaseSettings::kDefaultDebugCode);
    EXPECT_EQ(other.layoutButtons, Layouts {});
}

TEST(CSetupBaseSettings, DebugCodeIsASetting)
{
    CSetupBaseSettings s;
    // The text is in lower case and the code in upper case, so the comparison ignores case.
    s.load(setuptest::writeUtf16(L"DEBUG_MODE = letmein\n", "configBase.ini"), L"LETMEIN");
    EXPECT_TRUE(s.debugMode);
    CSetupBaseSettings d;
    // This word works with the default code, but load accepts only the code it was given.
    d.load(setuptest::writeUtf16(L"DEBUG_MODE = velthosar\n", "configBase.ini"), L"LETMEIN");
    EXPECT_FALSE(d.debugMode);
}

} // namespace
