#pragma once
// The server's own settings from its setup text (the global keys from FULL_SCREEN_ALWAYS to
// RTSP_ACCESS_INFO). The client acts on a few of them and stores the others.
#include <array>
#include <cstdint>
#include <string>

class CSetupServerSettings
{
public:
    // The defaults set before every setup text; the kept settings (time server, watchdog
    // password) stay as the previous text left them.
    void setDefaults();
    // Applies one global key; false when the key is not one of them.
    bool apply(const std::wstring& key, const std::wstring& value);

    bool fullScreenAlways = false;
    bool connectOnStart = false;
    std::int32_t screenSplitOnStart = 0; // 1 to 6 once a text is read
    std::int32_t connectIntervalMs = 0;
    std::int32_t systemRebootForNoChannelConnSec = 0;
    std::int32_t systemRebootMethod = 0; // 1 ZYN_ONLY, 2 WINDOWS
    std::array<std::uint8_t, 7> systemRebootWeekdays {}; // Sunday first
    std::int32_t systemRebootTimeHhmm = 0;
    bool timeSyncOnStart = false;
    bool timeSyncOnSchedule = false;
    std::int32_t timeSyncScheduleHhmm = 0;
    std::wstring timeSyncServerIp;
    std::wstring timeSyncServerId;
    std::wstring timeSyncServerPw;
    bool timeSyncIncludeIpDevice = false;
    bool deviceTimeSyncOnStart = false;
    bool deviceTimeSyncOnSchedule = false;
    std::int32_t deviceTimeSyncScheduleHhmm = 0;
    std::int32_t videoSearchMaxChannelCount = 0;
    float osdFontSize = 20.0f; // OSD_FONT_SIZE and OSD_TITLE_FONT_SIZE
    float osdInfoFontSize = 12.0f;
    float uiScale = 0.0f;
    bool showEventListOnEvent = false;
    bool showEventSetupButton = false;
    bool alarmEnablePcSound = false;
    std::int32_t alarmStartCriteriaTotalSeconds = 0;
    std::int32_t alarmStartCriteriaEventSeconds = 0;
    std::int32_t alarmPlayDurationSeconds = 0;
    bool watchdogMonitoring = false;
    bool watchdogStartOnSystemReboot = false; // also START_ZYN_ON_SYSTEM_REBOOT
    // Stored only, so kept as the server wrote it (cipher text); never deciphered.
    std::wstring watchdogPasswordCipher;
    std::int32_t checkHddSmartInfo = 0; // 1 STORAGE_ONLY, 2 ALL
    bool rtspProxyEnable = false;
    std::array<std::int32_t, 2> rtspProxyPorts {};
    std::array<std::int32_t, 2> rtspServerPortsStart {};
    std::int32_t rtspServerStreamCount = 0;
    std::string rtspStreamNameFormat;
    std::string rtspUser;
    std::string rtspPasswordCipher; // stored only, never deciphered
};
