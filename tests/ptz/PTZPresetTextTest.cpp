// The preset and tour text, the preset list text, the tour line and the tour description.
#include "core/CFEncoding.h"
#include "ptz/PTZPresetMngr.h"
#include "ptz/PTZSession.h"

#include <gtest/gtest.h>

namespace {

// Turns two hex digits at a time into one byte, so "5000" gives 0x50 and 0x00. The i + 1 bound
// leaves out a lone last digit, and std::stoi throws on a pair that does not start as a hex
// number.
std::string fromHex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// One text and what parsing it must give. When tour is false, the steps and the description are
// not compared, because the test returns before it reaches them.
struct TextCase {
    const char* name;
    const wchar_t* text;
    std::vector<PTZPreset> presets;
    bool tour;
    std::vector<PTZTourStep> steps;
    const wchar_t* description; // of the tour, when there is one
};

class PresetTextCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(PresetTextCases, ParsesPresetsAndTour)
{
    const TextCase& c = GetParam();
    PTZPresetMngr m;
    m.parseText(c.text);
    EXPECT_EQ(m.presets(), c.presets);
    // This has to be an ASSERT: it ends the test when a tour is expected and missing, before the
    // lines below dereference the pointer.
    ASSERT_EQ(m.tour() != nullptr, c.tour);
    if (!c.tour)
        return;
    EXPECT_EQ(m.tour()->steps, c.steps);
    // The description is checked twice, once as built by describe() and once as kept in the field,
    // so a parse that left the stored text behind the steps would fail.
    EXPECT_EQ(m.tour()->describe(), c.description);
    EXPECT_EQ(m.tour()->description, c.description);
}

// A step or S line before the first E line is dropped, a second E line empties the steps, and a
// step lacking its number or its seconds is skipped. EN keeps the steps but describes the tour as
// disabled. The time is the sum over the steps: 30 + 30 is 60, shown as 1m with no seconds part.
// Step values keep their low 16 bits: 65537 becomes 1 and 70000 becomes 4464, which is 74 * 60 +
// 24, so 74m 24s.
INSTANTIATE_TEST_SUITE_P(
    Lines, PresetTextCases,
    ::testing::Values(
        TextCase{"sorted", L"P3:Door\nP1:Gate\nP2:Yard:North", {{1, L"Gate"}, {2, L"Yard:North"}, {3, L"Door"}}, false,
                 {}, L""},
        TextCase{"noNumberOrColon", L"P:Gate\nPGate\nP7:", {{7, L""}}, false, {}, L""},
        TextCase{"disabledTour", L"EN\nT1/10", {}, true, {{1, 10}}, L"Tour disabled"},
        TextCase{"stepBeforeTour", L"T1/10\nS5", {}, false, {}, L""},
        TextCase{"wholeMinute", L"EY\nT1/30\nT2/30", {}, true, {{1, 30}, {2, 30}}, L"Tour: 2 (1m)"},
        TextCase{"minuteAndSeconds", L"EY\nT1/75", {}, true, {{1, 75}}, L"Tour: 1 (1m 15s)"},
        TextCase{"seconds", L"EY\nT1/5", {}, true, {{1, 5}}, L"Tour: 1 (5s)"},
        TextCase{"emptyTour", L"EY", {}, true, {}, L"Tour: 0 (0s)"},
        TextCase{"secondEEmpties", L"EY\nT1/5\nT2/5\nEY\nT3/7", {}, true, {{3, 7}}, L"Tour: 1 (7s)"},
        TextCase{"halfSteps", L"EY\nT/10\nT4/\nX9\nD anything", {}, true, {}, L"Tour: 0 (0s)"},
        TextCase{"leadingLineBreak", L"\nP1:Gate\nEY\nT1/10", {{1, L"Gate"}}, true, {{1, 10}}, L"Tour: 1 (10s)"},
        TextCase{"crLfLines", L"\r\nP2:Yard\r\nP1:Gate\r\nEY\r\nT1/10\r\n", {{1, L"Gate"}, {2, L"Yard"}}, true,
                 {{1, 10}}, L"Tour: 1 (10s)"},
        TextCase{"sixteenBits", L"EY\nT65537/70000", {}, true, {{1, 4464}}, L"Tour: 1 (74m 24s)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Sorting gives the numbers 1, 2, 2, 3, so the duplicate pushes number 3 to position 3. Looking up
// 2 gives position 1, and its title Yard shows that equal numbers stay in the order of the text. A
// number not in the list gives -1 or a null pointer.
TEST(PresetText, NumberIndexMapsFirstPositionOfEachNumber)
{
    PTZPresetMngr m;
    m.parseText(L"P3:Door\nP1:Gate\nP2:Yard\nP2:Again");
    EXPECT_EQ(m.positionOf(1), 0);
    EXPECT_EQ(m.positionOf(2), 1);
    EXPECT_EQ(m.positionOf(3), 3);
    EXPECT_EQ(m.positionOf(9), -1);
    ASSERT_NE(m.findPreset(2), nullptr);
    EXPECT_EQ(m.findPreset(2)->title, L"Yard");
    EXPECT_EQ(m.findPreset(4), nullptr);
}

TEST(PresetText, SandFValuesComeBackInTheTourLine)
{
    PTZPresetMngr m;
    m.parseText(L"EY\nS5\nF10\nT1/10\nT2/20");
    ASSERT_NE(m.tour(), nullptr);
    EXPECT_EQ(m.tour()->toLine(), L"YES : - : 0005 : 0010 : 1/10, 2/20");
    // A new text keeps the tour unless it starts one again.
    m.parseText(L"P1:Gate");
    EXPECT_EQ(m.tour()->steps.size(), 2u);
}

// S and F are padded to four digits while the steps are not. Without steps the line still ends in
// the last colon and its blank.
TEST(PresetText, TourLines)
{
    PTZTour enabled;
    enabled.steps = {{10, 300}, {65535, 1}};
    EXPECT_EQ(enabled.toLine(), L"YES : - : 0000 : 0000 : 10/300, 65535/1");
    PTZTour disabled;
    disabled.enabled = false;
    EXPECT_EQ(disabled.toLine(), L"NO : - : 0000 : 0000 : ");
}

// The list text alternates number and title, split by tabs. A last number without a title, the 9
// here, makes no preset, and neither does a trailing tab. Each list replaces the presets before it
// and is sorted by number, but the tour from the earlier text stays.
TEST(PresetText, PresetListPairsNumbersWithTitles)
{
    PTZPresetMngr m;
    m.parseText(L"EY\nT5/10");
    m.parsePresetList(L"5\tHome\t9");
    EXPECT_EQ(m.presets(), (std::vector<PTZPreset>{{5, L"Home"}}));
    ASSERT_NE(m.tour(), nullptr);
    EXPECT_EQ(m.tour()->steps.size(), 1u);
    m.parsePresetList(L"9\tB\t2\tA\t");
    EXPECT_EQ(m.presets(), (std::vector<PTZPreset>{{2, L"A"}, {9, L"B"}}));
}

// Positions refer to the list as sorted at that moment. Adding 3 gives 1, 3, 5, 9; renumbering
// position 0 to 12 moves it to the end, giving 3, 5, 9, 12; position 1 is then number 5, which
// goes. The calls with positions 7 and -1 change nothing.
TEST(PresetText, EditsKeepTheListSorted)
{
    PTZPresetMngr m;
    m.parseText(L"P1:A\nP5:B\nP9:C");
    m.addPreset(3, L"D");
    m.setPreset(0, 12, L"A2");
    m.removePresetAt(1);
    m.setPreset(7, 1, L"out of range");
    m.removePresetAt(-1);
    EXPECT_EQ(m.presets(), (std::vector<PTZPreset>{{3, L"D"}, {9, L"C"}, {12, L"A2"}}));
    EXPECT_EQ(m.positionOf(12), 2);
    EXPECT_EQ(m.positionOf(5), -1);
}

// A 208 text written out by hand as the server sends it: every key, colons in titles, a
// leading blank, an empty title, characters beyond ASCII, CR LF line ends, then a zero
// character after which nothing counts.
TEST(PresetText, HandWrittenWireTextParses)
{
    // Each character is two bytes, low byte first: 5000 is P and 0326 is U+2603. The blank in
    // front of P2 is skipped, while the one after the colon of P3 belongs to its title. The text
    // behind the zero character reads P9:Z and must not show up as a preset.
    const std::string bytes = fromHex("500031003a0047006100740065000a002000500032003a0041003a0042000d00"
                                      "0a00500033003a00200078000a00500034003a000a00500037003a00fc000326"
                                      "0a00450059000a00440078000a00530032000a00460033000a00540031002f00"
                                      "310030000a00540037002f0035000a000000500039003a005a00");
    PTZPresetMngr m;
    m.parseText(ptzTextFromBytes(bytes));
    EXPECT_EQ(m.presets(), (std::vector<PTZPreset>{
                               {1, L"Gate"}, {2, L"A:B"}, {3, L" x"}, {4, L""}, {7, L"\u00fc\u2603"}}));
    ASSERT_NE(m.tour(), nullptr);
    EXPECT_TRUE(m.tour()->enabled);
    EXPECT_EQ(m.tour()->sValue, 2);
    EXPECT_EQ(m.tour()->fValue, 3);
    EXPECT_EQ(m.tour()->steps, (std::vector<PTZTourStep>{{1, 10}, {7, 5}}));
    // An odd last byte is no character.
    EXPECT_EQ(ptzTextFromBytes(std::string("A\000B", 3)), L"A");
}

TEST(PresetList, ManagerForOutsideTheListIsNone)
{
    PTZPresetMngrList list;
    auto m = std::make_shared<PTZPresetMngr>();
    m->parseText(L"P4:Gate");
    // The position in the list is the channel: channel 0 has an entry but no manager, and channel
    // 1 has one.
    list.replace({nullptr, m});
    EXPECT_EQ(list.managerFor(1), m);
    EXPECT_EQ(list.managerFor(0), nullptr);
    EXPECT_EQ(list.managerFor(2), nullptr);
    EXPECT_EQ(list.managerFor(-1), nullptr);
    std::wstring name;
    EXPECT_TRUE(list.presetName(1, 4, name));
    EXPECT_EQ(name, L"Gate");
    // An unknown number and a channel without a manager both give false, so a caller can't tell
    // the two apart from the result.
    EXPECT_FALSE(list.presetName(1, 5, name));
    EXPECT_FALSE(list.presetName(0, 4, name));
}

} // namespace
