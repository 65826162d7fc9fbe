#pragma once
// The shown day's temperature records as a comma-separated table: one row per second with
// records, the viewing machine's local time, then per chosen item its mean, highest and lowest
// temperature. UTF-16LE without a byte-order mark, lines ended by CR LF.
#include "thermal/XARTimebeltData.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using XARChosenItems = std::array<bool, XARDaySnapshot::kItems>;

// One header cell quoted, so a comma or quote stays in it and a leading "=", "+", "-" or "@" is
// not taken for a formula.
std::wstring csvCell(const std::wstring& text);

// "Time", then per chosen item (ascending) its title's "(mean)" cell, "(max)" and "(min)".
std::wstring temperatureCsvHeader(const std::vector<std::pair<int, std::wstring>>& chosenTitles);

// The default file name: channel number, channel name and the day start in the server's zone.
std::wstring temperatureCsvName(int channelId, const std::wstring& channelName, std::int64_t dayStart);

// value / 100 as "%0.2f" writes it (sign, whole degrees, two decimals) at out, without the
// floating-point formatter; returns the characters written (at most 7).
int formatHundredths(std::int16_t value, char* out);

// Writes the table of seconds from..to (UTC, 0: no bound, both ends inclusive) beside path and
// renames it over path; each row holds one group of three cells per chosen item in header
// order, empty where the second has no record of it. False, with the old file kept, when it
// cannot be written. progress (may be null) goes from 0 to 100.
bool writeTemperatureCsv(const XARDaySnapshot& day, const std::wstring& path, const std::wstring& header,
    std::int64_t from, std::int64_t to, const XARChosenItems& chosen, std::atomic<int>* progress);
