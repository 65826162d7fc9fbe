/*
 * Reads the day spans and special days of a recording schedule from their text. A day line is
 * matched to its slot in daySpans by its code, then cut into spans that are parsed one by one and
 * appended. Bad spans are reported but still stored, so a day's list can hold entries with mode 0.
 * Repeated lines add to what is there; nothing here clears a day.
 */
#include "server/CSetupRecordingSchedule.h"

#include "core/CFStringUtil.h"
#include "server/CSetupMessages.h"

namespace
{

constexpr std::size_t kSpanChars = 10;

// The day codes in the order of daySpans.
constexpr const wchar_t* kDayCodes[CSetupRecordingSchedule::kDayCount]
    = { L"SUN", L"MON", L"TUE", L"WED", L"THU", L"FRI", L"SAT", L"SPD" };

bool isEventMode(std::int32_t mode)
{
    return mode == CSetupRecordingScheduleTimeSpan::kModeMotion
        || mode == CSetupRecordingScheduleTimeSpan::kModeSensor;
}

} // namespace

CSetupRecordingScheduleTimeSpan CSetupRecordingScheduleTimeSpan::parse(
    const std::wstring& text, CSetupMessages& messages)
{
    CSetupRecordingScheduleTimeSpan span;
    // Ten characters are the letter, four digits, the dash and four digits. The length is tested
    // first so that the index and the substr calls below stay within the text; characters after
    // the tenth are ignored.
    if (text.size() < kSpanChars || text[5] != L'-') {
        messages.add(formatString(
            L"Recording Schedule Time Span Format Err : %s", CSetupMessages::quote(text).c_str()));
        return span;
    }
    switch (text[0]) {
    case L'R':
        span.mode = kModeRecord;
        break;
    case L'M':
        span.mode = kModeMotion;
        break;
    case L'S':
        span.mode = kModeSensor;
        break;
    default:
        messages.add(L"Recording Schedule Time Span Format Err\nUnknown Recording Status");
        span.mode = kModeNone;
        break;
    }
    const std::wstring_view view(text);
    const std::int32_t startHour = parseInt(view.substr(1, 2));
    const std::int32_t startMinute = parseInt(view.substr(3, 2));
    const std::int32_t endHour = parseInt(view.substr(6, 2));
    const std::int32_t endMinute = parseInt(view.substr(8, 2));
    // The minutes of the day are taken before the hours are normalised, so they keep the value as
    // read. An end of "2400" gives endMinuteOfDay 1440, endAtDayEnd 1, and endHour and endMinute
    // 0.
    span.startMinuteOfDay = startHour * 60 + startMinute;
    span.endMinuteOfDay = endHour * 60 + endMinute;
    span.startAtDayEnd = startHour > 23 ? 1 : 0;
    span.startHour = span.startAtDayEnd ? 0 : startHour;
    span.startMinute = span.startAtDayEnd ? 0 : startMinute;
    span.endAtDayEnd = endHour > 23 ? 1 : 0;
    span.endHour = span.endAtDayEnd ? 0 : endHour;
    span.endMinute = span.endAtDayEnd ? 0 : endMinute;
    return span;
}

void CSetupRecordingSchedule::appendSpan(int day, const std::wstring& text, CSetupMessages& messages)
{
    // day indexes the array unchecked, so the caller must have found it in kDayCodes. One span is
    // added on every call, which lets callers use back() afterwards.
    daySpans[day].push_back(CSetupRecordingScheduleTimeSpan::parse(text, messages));
}

void CSetupRecordingSchedule::addDaySpans(const std::wstring& value, CSetupMessages& messages)
{
    // Only the first three characters are compared, without trimming and with case, so the code
    // must open the value. A value shorter than three characters matches no day and is reported.
    const std::wstring code = value.substr(0, 3);
    int day = -1;
    for (int i = 0; i < kDayCount; ++i)
        if (code == kDayCodes[i])
            day = i;
    if (day < 0) {
        messages.add(
            formatString(L"Schedule format error (weekday) : %s", CSetupMessages::quote(value).c_str()));
        return;
    }
    const std::size_t colon = value.find(L':');
    if (colon == std::wstring::npos) {
        messages.add(formatString(L"Schedule format error (#1) : %s", CSetupMessages::quote(value).c_str()));
        return;
    }
    const std::wstring spans = trimString(std::wstring_view(value).substr(colon + 1));
    if (spans.find(L',') != std::wstring::npos) {
        std::vector<std::wstring> pieces;
        splitString(spans, L",", pieces);
        for (const std::wstring& piece : pieces)
            appendSpan(day, piece, messages);
        // A list of commas alone may give no pieces, and back() on a day without spans would be
        // undefined.
        if (!pieces.empty() && isEventMode(daySpans[day].back().mode))
            hasEventRecording = true;
        return;
    }
    // A day code with nothing after the colon is accepted and adds no span, without a message.
    if (spans.empty())
        return;
    appendSpan(day, spans, messages);
    if (isEventMode(daySpans[day].back().mode))
        hasEventRecording = true;
}

void CSetupRecordingSchedule::addSpecialDays(const std::wstring& value)
{
    std::vector<std::wstring> pieces;
    if (value.find(L',') != std::wstring::npos)
        splitString(value, L",", pieces);
    else
        pieces.push_back(value);
    for (const std::wstring& piece : pieces) {
        std::vector<std::wstring> parts;
        splitString(piece, L"/", parts);
        // A piece needs exactly a month and a day, so "12/25" is read and "12" or "12/25/1" is
        // passed over.
        if (parts.size() != 2)
            continue;
        const auto month = static_cast<std::uint8_t>(parseInt(parts[0]));
        const auto day = static_cast<std::uint8_t>(parseInt(parts[1]));
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31)
            specialDays.push_back({ month, day });
    }
}
