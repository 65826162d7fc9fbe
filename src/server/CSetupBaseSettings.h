#pragma once
// The client's own base settings from "configBase.ini" in the program folder: which layout
// buttons the live page offers, how the display animates, the time belt's buttons and speeds,
// the export range limit, the event table's width and live count, and the debug switch.
// Read once at start-up; server logins never change them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CSetupBaseSettings
{
public:
    // Layout buttons in the order of layoutButtons.
    static constexpr int kLayoutCount = 10;
    static constexpr std::array<const wchar_t*, kLayoutCount> kLayoutNames
        = { L"1x1", L"2x2", L"3x3", L"4x4", L"5x5", L"6x6", L"1+5", L"1+7", L"1+9", L"1+11" };
    // The live event table keeps this many 128-byte records; a larger count is held here.
    static constexpr std::int32_t kMaxEventLiveCount = 100000;
    static constexpr const wchar_t* kDefaultDebugCode = L"VELTHOSAR";
    static constexpr const char* kDebugCodeEnvironmentVariable = "ZYNCLIENT_DEBUG_CODE";

    // The code DEBUG_MODE must name: $ZYNCLIENT_DEBUG_CODE when it holds nine upper-case
    // letters, else the default.
    static std::wstring debugCode();

    // Reads the file over the defaults already set; a missing file leaves them (and offers the
    // six square layouts).
    void load(const std::wstring& path, const std::wstring& debugCode);
    // Applies one line; false when the key is not one of the file's keys.
    bool apply(const std::wstring& key, const std::wstring& value, const std::wstring& debugCode);

    bool hideChannelListSelectionButtons = false;
    bool showGroupedChannelListFirst = false;
    bool animateLayoutChangeHorizontally = false;
    bool animatePageMoveHorizontally = false;
    bool showFps = false;
    bool animateAutoLayoutSwitch = true;
    std::array<bool, kLayoutCount> layoutButtons {};
    std::wstring exportMarkLetters = L"AB";
    bool exportShowVideoFormatOption = false;
    std::int32_t exportMaxRangeSeconds = 0;
    std::vector<std::wstring> timebeltRangeButtons;
    float timebeltSlowModeSpeed = 1.0f;
    bool timebeltShowRewindButton = false;
    bool timebeltShowChangeSpeedButton = false;
    bool timebeltShowStepButton = false;
    bool timebeltShowTimeSetButton = false;
    std::wstring timebeltPlaySpeeds = L"1/2,1,2,4";
    std::int32_t timebeltExtraHoursStart = 1;
    std::int32_t timebeltExtraHoursEnd = 1;
    std::int32_t eventTableWidth = 200;
    std::int32_t eventLiveMaxCount = 100;
    bool debugMode = false;
    std::int32_t playVideoDialogType = 0;

    // "SE" gives the marks S and E, anything else A and B.
    bool exportMarksAreStartEnd() const { return exportMarkLetters == L"SE"; }

private:
    bool m_layoutLineRead = false;
};
