/*
 * Holds the defaults of the server settings and applies one key and value at a time over them.
 * Keys whose value needs only a plain reading go through a table; the rest have a branch each,
 * because they are limited, use keywords, fill arrays or are stored as narrow text. Defaults must
 * be set before the first apply, or they overwrite what was read. Some keys share a field, so the
 * order of the lines can decide the result.
 */
#include "server/CSetupServerSettings.h"

#include "core/CFEncoding.h"
#include "core/CFStringUtil.h"
#include "server/CSetupKeyTable.h"

#include <algorithm>
#include <vector>

namespace
{

// Two ports from "a,b[,...]"; a value with fewer pieces changes nothing.
void readPortPair(const std::wstring& value, std::array<std::int32_t, 2>& ports)
{
    // Both ports are replaced together or not at all. "554,8081,9000" sets 554 and 8081 and
    // ignores the third piece.
    std::vector<std::wstring> pieces;
    splitString(value, L",", pieces);
    if (pieces.size() < 2)
        return;
    ports = { parseInt(pieces[0]), parseInt(pieces[1]) };
}

std::string narrowTrimmed(const std::wstring& text)
{
    return wideToAnsi(trimString(text));
}

} // namespace

void CSetupServerSettings::setDefaults()
{
    fullScreenAlways = false;
    connectOnStart = false;
    screenSplitOnStart = 4;
    connectIntervalMs = 0;
    systemRebootForNoChannelConnSec = 0;
    systemRebootMethod = 0;
    // All weekdays start unset; the method stays 0 until a reboot key selects 1 or 2.
    systemRebootWeekdays = {};
    systemRebootTimeHhmm = 0;
    timeSyncOnStart = false;
    timeSyncOnSchedule = false;
    timeSyncScheduleHhmm = 0;
    timeSyncIncludeIpDevice = false;
    deviceTimeSyncOnStart = false;
    deviceTimeSyncOnSchedule = false;
    deviceTimeSyncScheduleHhmm = 0;
    videoSearchMaxChannelCount = 4;
    osdFontSize = 20.0f;
    osdInfoFontSize = 12.0f;
    uiScale = 1.0f;
    showEventListOnEvent = true;
    showEventSetupButton = true;
    alarmEnablePcSound = true;
    alarmStartCriteriaTotalSeconds = 5;
    alarmStartCriteriaEventSeconds = 3;
    alarmPlayDurationSeconds = 0;
    watchdogMonitoring = true;
    watchdogStartOnSystemReboot = true;
    checkHddSmartInfo = 0;
    rtspProxyEnable = false;
    rtspProxyPorts = { 554, 8081 };
    rtspServerPortsStart = { 3500, 4500 };
    rtspServerStreamCount = 5;
    // Read as a printf pattern, the number 3 gives "live03".
    rtspStreamNameFormat = "live%02d";
    rtspUser.clear();
    rtspPasswordCipher.clear();
}

bool CSetupServerSettings::apply(const std::wstring& key, const std::wstring& value)
{
    using S = CSetupServerSettings;
    // The type of the member chooses how the value is read, so changing a field's type also
    // changes its parsing. A field of another type, such as an array or std::string, does not fit
    // the table and needs a branch below. Two keys may name one field, as OSD_FONT_SIZE and
    // OSD_TITLE_FONT_SIZE do; the one applied last wins.
    static const CSetupKey<S> kPlainKeys[] = {
        { L"FULL_SCREEN_ALWAYS", &S::fullScreenAlways },
        { L"CONNECT_ON_START", &S::connectOnStart },
        { L"CONNECT_INTERVAL_MS", &S::connectIntervalMs },
        { L"SYSTEM_REBOOT_FOR_NO_CHANNEL_CONN_SEC", &S::systemRebootForNoChannelConnSec },
        { L"SYSTEM_REBOOT_TIME_HHMM", &S::systemRebootTimeHhmm },
        { L"TIME_SYNC_ON_START", &S::timeSyncOnStart },
        { L"TIME_SYNC_ON_SCHEDULE", &S::timeSyncOnSchedule },
        { L"TIME_SYNC_SCHEDULE_HHMM", &S::timeSyncScheduleHhmm },
        { L"TIME_SYNC_SERVER_IP", &S::timeSyncServerIp },
        { L"TIME_SYNC_SERVER_ID", &S::timeSyncServerId },
        { L"TIME_SYNC_SERVER_PW", &S::timeSyncServerPw },
        { L"TIME_SYNC_INCLUDE_IPDEVICE", &S::timeSyncIncludeIpDevice },
        { L"DEVICE_TIME_SYNC_ON_START", &S::deviceTimeSyncOnStart },
        { L"DEVICE_TIME_SYNC_ON_SCHEDULE", &S::deviceTimeSyncOnSchedule },
        { L"DEVICE_TIME_SYNC_SCHEDULE_HHMM", &S::deviceTimeSyncScheduleHhmm },
        { L"VIDEOSEARCH_MAX_CHANNEL_COUNT", &S::videoSearchMaxChannelCount },
        { L"OSD_FONT_SIZE", &S::osdFontSize },
        { L"OSD_TITLE_FONT_SIZE", &S::osdFontSize },
        { L"OSD_INFO_FONT_SIZE", &S::osdInfoFontSize },
        { L"UI_SCALE", &S::uiScale },
        { L"SHOW_EVENT_LIST_ON_EVENT", &S::showEventListOnEvent },
        { L"SHOW_EVENT_SETUP_BUTTON", &S::showEventSetupButton },
        { L"ALARM_ENABLE_PC_SOUND", &S::alarmEnablePcSound },
        { L"ALARM_START_CRITERIA_TOTAL_SECONDS", &S::alarmStartCriteriaTotalSeconds },
        { L"ALARM_START_CRITERIA_EVENT_SECONDS", &S::alarmStartCriteriaEventSeconds },
        { L"ALARM_PLAY_DURATION_SECONDS", &S::alarmPlayDurationSeconds },
        { L"WATCHDOG_MONITORING", &S::watchdogMonitoring },
        { L"WATCHDOG_START_ON_SYSTEM_REBOOT", &S::watchdogStartOnSystemReboot },
        { L"START_ZYN_ON_SYSTEM_REBOOT", &S::watchdogStartOnSystemReboot },
        { L"RTSP_PROXY_ENABLE", &S::rtspProxyEnable },
        { L"RTSP_SERVER_STREAM_COUNT", &S::rtspServerStreamCount },
    };
    if (applySetupKey(kPlainKeys, *this, key, value))
        return true;

    if (key == L"SCREENSPLIT_ON_START") {
        // The value is held within 1 to 6, so 0 gives 1 and 9 gives 6.
        screenSplitOnStart = std::clamp(parseInt(value), 1, 6);
    } else if (key == L"SYSTEM_REBOOT_METHOD") {
        // Any other word keeps the method set so far, yet the key still counts as known.
        if (value == L"WINDOWS")
            systemRebootMethod = 2;
        else if (value == L"ZYN_ONLY")
            systemRebootMethod = 1;
    } else if (key == L"SYSTEM_REBOOT_DAILY") {
        // A true value selects all weekdays and method 2 at once; a false one changes nothing and
        // does not undo an earlier true. A later SYSTEM_REBOOT_METHOD line can still change the
        // method.
        if (parseBool(value)) {
            systemRebootWeekdays.fill(1);
            systemRebootMethod = 2;
        }
    } else if (key == L"SYSTEM_REBOOT_DAILY_WEEKDAYS") {
        // Cleared first so that this list replaces earlier days, including those set by
        // SYSTEM_REBOOT_DAILY. The method is left alone.
        systemRebootWeekdays = {};
        forEachIndexedToken(value, L"/",
            [this](int, const std::wstring& token) { parseWeekdayToken(systemRebootWeekdays, token); });
    } else if (key == L"WATCHDOG_PASSWORD") {
        // An empty value or "-" keeps the cipher text already held, unlike RTSP_ACCESS_INFO below,
        // where "-" clears.
        if (!value.empty() && value != L"-")
            watchdogPasswordCipher = value;
    } else if (key == L"CHECK_HDD_SMART_INFO") {
        // Unlike the reboot method, an unknown word here resets the setting to 0.
        checkHddSmartInfo = value == L"ALL" ? 2 : value == L"STORAGE_ONLY" ? 1 : 0;
    } else if (key == L"RTSP_PROXY_PORTS") {
        readPortPair(value, rtspProxyPorts);
    } else if (key == L"RTSP_SERVER_PORTS_START") {
        readPortPair(value, rtspServerPortsStart);
    } else if (key == L"RTSP_STREAM_NAME_FORMAT") {
        rtspStreamNameFormat = wideToAnsi(value);
    } else if (key == L"RTSP_ACCESS_INFO") {
        // The user comes first, then the password's cipher text. With fewer than two pieces both
        // stay as they were.
        std::vector<std::wstring> pieces;
        splitString(value, L",", pieces);
        if (pieces.size() >= 2) {
            rtspUser = narrowTrimmed(pieces[0]);
            // "-" holds the place of a missing user, since the split drops empty pieces and the
            // password would otherwise move into first place. "-,-" clears both.
            if (rtspUser == "-")
                rtspUser.clear();
            rtspPasswordCipher = narrowTrimmed(pieces[1]);
            if (rtspPasswordCipher == "-")
                rtspPasswordCipher.clear();
        }
    } else {
        // False means only that the key is unknown here; a known key whose value was ignored still
        // returns true.
        return false;
    }
    return true;
}
