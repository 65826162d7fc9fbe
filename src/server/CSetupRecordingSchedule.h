#pragma once
// Recording schedules of the server's setup text: RCD_SCH_ADD makes one, RCD_SCH_SET adds the
// time spans of a weekday or of the special days, RCD_SCH_SPECIALDAYS the special days. The
// client keeps them so that every channel knows its schedule; it does not act on them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CSetupMessages;

// One special day of a schedule.
struct RCD_SPECIAL_DAY_ITEM {
    std::uint8_t month = 0; // 1 to 12
    std::uint8_t day = 0; // 1 to 31
};

// One span of a day, from its text "R0000-2400": mode letter, start HHMM, "-", end HHMM.
class CSetupRecordingScheduleTimeSpan
{
public:
    static constexpr std::int32_t kModeNone = 0;
    static constexpr std::int32_t kModeRecord = 1; // R
    static constexpr std::int32_t kModeMotion = 2; // M
    static constexpr std::int32_t kModeSensor = 3; // S

    // A text that is too short or has no "-" in its sixth place is reported and leaves every
    // field 0; an unknown mode letter is reported and gives mode 0 with the times read.
    static CSetupRecordingScheduleTimeSpan parse(const std::wstring& text, CSetupMessages& messages);

    std::int32_t mode = kModeNone;
    std::int32_t startAtDayEnd = 0; // the start hour read was above 23
    std::int32_t startHour = 0;
    std::int32_t startMinute = 0;
    std::int32_t startMinuteOfDay = 0; // as read: "2400" gives 1440
    std::int32_t endAtDayEnd = 0;
    std::int32_t endHour = 0;
    std::int32_t endMinute = 0;
    std::int32_t endMinuteOfDay = 0;
};

class CSetupRecordingSchedule
{
public:
    // daySpans: Sunday to Saturday, then the special days.
    static constexpr int kDayCount = 8;
    static constexpr int kSpecialDays = 7;

    explicit CSetupRecordingSchedule(std::wstring scheduleName)
        : name(std::move(scheduleName))
    {
    }

    // An RCD_SCH_SET value "MON:R0000-0800,M0800-1800"; spans of a day accumulate.
    void addDaySpans(const std::wstring& value, CSetupMessages& messages);
    // An RCD_SCH_SPECIALDAYS value "1/1,12/25"; days that cannot be read are skipped silently.
    void addSpecialDays(const std::wstring& value);

    std::wstring name;
    std::int32_t preRecordingSeconds = 0;
    std::int32_t postRecordingSeconds = 0;
    bool instantRecording = false;
    std::int32_t instantPreRecordingSeconds = 0;
    std::array<std::vector<CSetupRecordingScheduleTimeSpan>, kDayCount> daySpans;
    std::vector<RCD_SPECIAL_DAY_ITEM> specialDays;
    // Set when an RCD_SCH_SET line ends with a motion or sensor span.
    bool hasEventRecording = false;

private:
    void appendSpan(int day, const std::wstring& text, CSetupMessages& messages);
};
