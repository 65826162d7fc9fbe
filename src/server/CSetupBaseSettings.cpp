/*
 * Fills the base settings from key and value lines of a text file. load() hands each line to
 * apply(), which tries a table of plain keys first and then the keys that need parsing, limits or
 * a check. Settings build up over lines and files: layout buttons are only switched on and range
 * buttons only added, while the square-layout default in load() depends on whether a layout line
 * was seen before.
 */
#include "server/CSetupBaseSettings.h"

#include "core/CFEncoding.h"
#include "core/CFStringUtil.h"
#include "server/CSetupKeyTable.h"
#include "server/CSetupText.h"

#include <algorithm>
#include <cstdlib>

namespace
{

constexpr std::size_t kDebugCodeChars = 9;
constexpr int kSquareLayouts = 6;

std::wstring lowerAscii(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

} // namespace

std::wstring CSetupBaseSettings::debugCode()
{
    // Accepted only as exactly nine capitals A to Z: ABCDEFGHI passes, while abcdefghi or eight
    // letters give the default. Capitals matter because apply() raises the file's value to upper
    // case before comparing.
    const char* value = std::getenv(kDebugCodeEnvironmentVariable);
    if (value && std::char_traits<char>::length(value) == kDebugCodeChars
        && std::all_of(value, value + kDebugCodeChars, [](char c) { return c >= 'A' && c <= 'Z'; }))
        return utf8ToWide(value);
    return kDefaultDebugCode;
}

void CSetupBaseSettings::load(const std::wstring& path, const std::wstring& debugCode)
{
    CSetupText::Options options;
    options.stripPlusFromKey = true;
    options.cutValueAtHash = true;
    CSetupText::readFile(
        path, options, [this, &debugCode](const std::wstring& key, const std::wstring& value) {
            apply(key, value, debugCode);
        });
    // Runs after reading, since only then is it known that no layout line came, in this file or an
    // earlier one. The first six layouts are then on and the rest off, so layoutButtons needs at
    // least six entries.
    if (!m_layoutLineRead && path.ends_with(L"Base.ini")) {
        layoutButtons = {};
        std::fill_n(layoutButtons.begin(), kSquareLayouts, true);
    }
}

bool CSetupBaseSettings::apply(
    const std::wstring& key, const std::wstring& value, const std::wstring& debugCode)
{
    using B = CSetupBaseSettings;
    static const CSetupKey<B> kPlainKeys[] = {
        { L"HIDE_CHANNEL_LIST_SELECTION_BUTTONS", &B::hideChannelListSelectionButtons },
        { L"SHOW_GROUPED_CHANNEL_LIST_FIRST", &B::showGroupedChannelListFirst },
        { L"VIDEO_ANIMATION_HORIZONTAL_CHANGE_LAYOUT", &B::animateLayoutChangeHorizontally },
        { L"VIDEO_ANIMATION_HORIZONTAL_MOVE_PAGE", &B::animatePageMoveHorizontally },
        { L"VIDEO_SHOW_FPS", &B::showFps },
        { L"ANIMATE_AUTO_LAYOUT_SWITCH", &B::animateAutoLayoutSwitch },
        { L"TIMEBELT_EXPORT_MARK_LETTER", &B::exportMarkLetters },
        { L"EXPORT_SHOW_VIDEO_FORMAT_OPTION", &B::exportShowVideoFormatOption },
        { L"EXPORT_MAX_RANGE_SECOND", &B::exportMaxRangeSeconds },
        { L"TIMEBELT_SLOW_MODE_SPEED", &B::timebeltSlowModeSpeed },
        { L"TIMEBELT_SHOW_REWIND_BUTTON", &B::timebeltShowRewindButton },
        { L"TIMEBELT_SHOW_CHANGESPEED_BUTTON", &B::timebeltShowChangeSpeedButton },
        { L"TIMEBELT_SHOW_STEP_BUTTON", &B::timebeltShowStepButton },
        { L"TIMEBELT_SHOW_TIME_SET_BUTTON", &B::timebeltShowTimeSetButton },
        { L"TIMEBELT_PLAY_SPEEDS", &B::timebeltPlaySpeeds },
        { L"TIMEBELT_EXTRAHOURS_START", &B::timebeltExtraHoursStart },
        { L"TIMEBELT_EXTRAHOURS_END", &B::timebeltExtraHoursEnd },
        { L"EVENT_TABLE_WIDTH", &B::eventTableWidth },
    };
    if (applySetupKey(kPlainKeys, *this, key, value))
        return true;

    if (key == L"SHOW_LAYOUT_BUTTONS") {
        // Set even when the value is empty or names no known layout; such a line leaves the
        // buttons as they are and keeps load() from applying its default.
        m_layoutLineRead = true;
        std::vector<std::wstring> names;
        splitString(value, L",", names);
        if (names.empty() && !value.empty())
            names.push_back(value);
        for (const std::wstring& name : names) {
            // " 2X2 " is compared as "2x2", so the entries of kLayoutNames must be lower case to
            // match.
            const std::wstring wanted = lowerAscii(trimString(name));
            for (int i = 0; i < kLayoutCount; ++i)
                if (wanted == kLayoutNames[i])
                    layoutButtons[i] = true;
        }
    } else if (key == L"TIMEBELT_ADD_RANGE_BUTTON") {
        timebeltRangeButtons.push_back(value);
    } else if (key == L"EVENT_LIVE_MAX_COUNT") {
        // Limited at both ends: -5 becomes 0, and a count above the maximum becomes the maximum.
        eventLiveMaxCount = std::clamp(parseInt(value), 0, kMaxEventLiveCount);
    } else if (key == L"DEBUG_MODE") {
        // An empty code never turns debug mode on, and a value that differs leaves the mode as it
        // was.
        if (!debugCode.empty() && CSetupText::upperAscii(value) == debugCode)
            debugMode = true;
    } else if (key == L"PLAY_VIDEO_DIALOG_TYPE") {
        // 1 asks for the thermal playback page; anything else is the ordinary one.
        playVideoDialogType = parseInt(value);
    } else {
        // Tells the caller that the key is unknown; load() ignores this, so such lines are passed
        // over.
        return false;
    }
    return true;
}
