/*
 * Decides which event records a table shows. MTEventFilter holds the conditions and moves them to
 * and from its file; MTEventFilterView applies its activeFilter to records in a ring owned by the
 * caller. Testing writes the verdict into the record's filterPassed, and rebuild() then collects
 * the positions of passing records into an index sized beforehand by resize(). Testing a single
 * record leaves that index alone, so after a filter change testAll() is the call that renews both.
 * Time conditions go through ServerDayClock, which must follow the zone before a test.
 */
#include "events/MTEventFilter.h"

#include "core/CFAppFolders.h"
#include "core/CFIniReader.h"
#include "core/CFStdioFile.h"
#include "core/CFStringUtil.h"
#include "core/CFTimeZone.h"
#include "core/CFZonedTime.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/MTEventItem.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace
{

// The filter file's flags, matched as written ("YES", not "yes"), unlike the settings' reader.
bool parseFlag(const std::wstring& value)
{
    const std::wstring text = trimString(value);
    return text == L"YES" || text == L"TRUE" || text == L"Y" || text == L"T";
}

std::int64_t secondsOfHour(std::int32_t hour)
{
    return static_cast<std::int64_t>(hour) * 3600;
}

} // namespace

MTEventFilter::MTEventFilter()
{
    reset();
}

// Does not touch resetHeld, so each caller decides whether these defaults may be saved. An end of
// 86400 lets the whole day pass, as the last second is 86399.
void MTEventFilter::reset()
{
    useMinDuration = false;
    useTimeRange = false;
    useChannels = false;
    minDurationSec = 1;
    startHour = 0;
    endHour = 24;
    startSecond = 0;
    endSecond = 86400;
}

// Keeps this filter's own path and fileChannels, and makes save() write again. Channels merge:
// ours {0: on, 1: on} with other {1: off} gives {0: on, 1: off}.
void MTEventFilter::assign(const MTEventFilter& other)
{
    resetHeld = false;
    useMinDuration = other.useMinDuration;
    useTimeRange = other.useTimeRange;
    useChannels = other.useChannels;
    minDurationSec = other.minDurationSec;
    startHour = other.startHour;
    endHour = other.endHour;
    startSecond = secondsOfHour(startHour);
    endSecond = secondsOfHour(endHour);
    for (const auto& [key, checked] : other.channels)
        channels[key] = checked;
}

void MTEventFilter::load(const std::wstring& name)
{
    // Must come first: the save needs the old path, values and fileChannels, all replaced below.
    if (!path.empty())
        save();
    std::wstring programFolder, dataFolder;
    appFolders(programFolder, dataFolder, CSetupData::kFolderName);
    path = dataFolder + L"eventfilter-" + safeFileNamePart(name) + L".ini";
    resetHeld = false;
    reset();
    channels.clear();
    fileChannels.clear();
    auto setup = CSetupData::current();
    for (const auto& device : setup->channels) {
        channels[device->channelId - 1] = true;
        fileChannels.push_back(device->channelId - 1);
    }
    CFIniReader::read(
        path, [this](const std::wstring& key, const std::wstring& value) { parseEntry(key, value); });
    // parseEntry() stores hours only, so the seconds are derived once the file is read.
    startSecond = secondsOfHour(startHour);
    endSecond = secondsOfHour(endHour);
}

bool MTEventFilter::save()
{
    if (path.empty())
        return false;
    if (resetHeld)
        return true; // the file holds the user's values already
    return writeUnicodeTextFile(path, [this](CFStdioFile& file) { writeEntries(file); });
}

void MTEventFilter::saveAndDetach()
{
    save();
    reset();
    // Without a path, later calls of save() return false and write nothing.
    path.clear();
    fileChannels.clear();
    resetHeld = false;
}

void MTEventFilter::saveAndHoldReset()
{
    save();
    reset();
    // Set after the save, which it would otherwise block. On a repeated call the flag is already
    // set, so the defaults are not written over the user's values.
    resetHeld = true;
}

void MTEventFilter::parseEntry(const std::wstring& key, const std::wstring& value)
{
    if (key == L"USE_MIN_DURATION") {
        useMinDuration = parseFlag(value);
    } else if (key == L"USE_TIME_RANGE") {
        useTimeRange = parseFlag(value);
    } else if (key == L"USE_CHANNELS") {
        useChannels = parseFlag(value);
    } else if (key == L"FILTER_MIN_DURATION_SEC") {
        minDurationSec = parseInt(value);
    } else if (key == L"FILTER_TIME_RANGE_START_HOUR") {
        startHour = parseInt(value);
    } else if (key == L"FILTER_TIME_RANGE_END_HOUR") {
        endHour = parseInt(value);
    } else if (key == L"FILTER_CHANNELS") {
        // The file's list replaces the all-checked defaults; a channel it leaves out has no entry
        // and counts as unchecked when looked up.
        channels.clear();
        std::vector<std::wstring> pieces;
        splitString(value, L",", pieces);
        for (const auto& piece : pieces) {
            std::vector<std::wstring> parts;
            splitString(piece, L":", parts);
            // "0:1,1:0," gives channel 0 checked and channel 1 unchecked; pieces with fewer than
            // two parts are skipped.
            if (parts.size() >= 2)
                channels[parseInt(parts[0])] = parseInt(parts[1]) != 0;
        }
    }
}

void MTEventFilter::writeEntries(CFStdioFile& file)
{
    file.writeString(formatBoolLine(L"USE_MIN_DURATION", useMinDuration));
    file.writeString(formatIntLine(L"FILTER_MIN_DURATION_SEC", minDurationSec));
    file.writeString(formatBoolLine(L"USE_TIME_RANGE", useTimeRange));
    file.writeString(formatIntLine(L"FILTER_TIME_RANGE_START_HOUR", startHour));
    file.writeString(formatIntLine(L"FILTER_TIME_RANGE_END_HOUR", endHour));
    file.writeString(formatBoolLine(L"USE_CHANNELS", useChannels));
    std::wstring items;
    // Walks fileChannels, not the map, so entries merged in for other channels stay out of this
    // file. A channel without an entry is written as unchecked.
    for (const std::int32_t key : fileChannels) {
        const bool checked = channels.try_emplace(key, false).first->second;
        items += std::to_wstring(key) + L":" + (checked ? L"1" : L"0") + L",";
    }
    file.writeString(formatStringLine(L"FILTER_CHANNELS", items));
}

std::int32_t serverSecondOfDay(std::int64_t utcSeconds)
{
    CFZonedTime zoned;
    zoned.utcSeconds = static_cast<std::uint64_t>(utcSeconds);
    zoned.update();
    // 13:05:09 gives 46800 + 300 + 9 = 47109.
    return zoned.serverTime.hour * 3600 + zoned.serverTime.minute * 60 + zoned.serverTime.second;
}

void ServerDayClock::followZone()
{
    auto zone = CFTimeZone::instance().tables();
    // Compares the table objects by identity. Holding m_zone keeps the old tables alive, so new
    // ones cannot appear at the same address. An empty day, from equal to to, forces a fresh
    // conversion.
    if (zone != m_zone) {
        m_zone = std::move(zone);
        m_from = m_to = 0;
    }
}

// At one hour ahead of UTC, 1000000 is 14:46:40, or 53200, so the day kept is 946800 to 1033200;
// then 1003600 gives 56800 by subtraction alone.
std::int32_t ServerDayClock::secondOfDay(std::int64_t utcSeconds)
{
    // A time from the wire near the ends of the range has no day around it to keep.
    constexpr std::int64_t kRoom = 2 * 86400;
    if (utcSeconds < std::numeric_limits<std::int64_t>::min() + kRoom
        || utcSeconds > std::numeric_limits<std::int64_t>::max() - kRoom)
        return serverSecondOfDay(utcSeconds);
    if (utcSeconds < m_from || utcSeconds >= m_to) {
        const std::int32_t second = serverSecondOfDay(utcSeconds);
        m_from = utcSeconds - second;
        m_to = m_from + 86400;
        // Both ends must convert as expected. If clocks skipped an hour before a noon record,
        // going back 12 hours lands on 23:00 of the day before, and the check fails.
        m_steady = serverSecondOfDay(m_from) == 0 && serverSecondOfDay(m_to - 1) == 86399;
        if (!m_steady)
            return second;
    }
    if (!m_steady)
        return serverSecondOfDay(utcSeconds);
    return static_cast<std::int32_t>(utcSeconds - m_from);
}

void MTEventFilterView::resize(std::int32_t n)
{
    std::lock_guard<platform::CriticalSection> guard(lock);
    // A size of zero or less leaves the index empty; the readers check capacity for that.
    m_index.assign(static_cast<std::size_t>(std::max(n, 0)), 0);
    capacity = n;
    count = 0;
    head = 0;
}

bool MTEventFilterView::testEvent(MTEventItem& e)
{
    std::lock_guard<platform::CriticalSection> guard(lock);
    m_clock.followZone();
    return testLocked(e);
}

// The caller holds the lock and has called followZone().
bool MTEventFilterView::testLocked(MTEventItem& e)
{
    const MTEventFilter& f = activeFilter;
    bool pass = true;
    if (f.useMinDuration && static_cast<std::int32_t>(e.duration) < f.minDurationSec)
        pass = false;
    if (f.useTimeRange) {
        const std::int32_t t = m_clock.secondOfDay(e.startTime);
        // Both ends are included: hours 8 to 17 are seconds 28800 to 61200, so 17:00:00 passes and
        // 17:00:01 does not.
        if (t < f.startSecond || t > f.endSecond)
            pass = false;
    }
    if (f.useChannels) {
        // A channel met for the first time is added as unchecked, so its record fails.
        auto [it, added] = activeFilter.channels.try_emplace(e.channel, false);
        if (!it->second)
            pass = false;
    }
    e.filterPassed = pass ? 1 : 0;
    return pass;
}

// Relies on the marks left by earlier tests. With ringCount 4 and ringStart 2 it visits slots 2,
// 3, 0, 1, and stores slot numbers rather than pointers.
void MTEventFilterView::rebuild(std::uint8_t* ring, std::int32_t ringCount, std::int32_t ringStart)
{
    std::lock_guard<platform::CriticalSection> guard(lock);
    const std::int32_t n = std::min({ ringCount, capacity, static_cast<std::int32_t>(m_index.size()) });
    std::int32_t appended = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t p = (ringStart + i) % ringCount;
        const auto* e
            = reinterpret_cast<const MTEventItem*>(ring + static_cast<std::size_t>(p) * MTEventItem::kBytes);
        if (e->filterPassed == 1)
            m_index[static_cast<std::size_t>(appended++)] = static_cast<std::uint32_t>(p);
    }
    count = appended;
    head = 0;
}

void MTEventFilterView::testAll(std::uint8_t* ring, std::int32_t ringCount, std::int32_t ringStart)
{
    {
        std::lock_guard<platform::CriticalSection> guard(lock);
        m_clock.followZone();
        for (std::int32_t i = 0; i < ringCount; ++i) {
            const std::int32_t p = (ringStart + i) % ringCount;
            testLocked(
                *reinterpret_cast<MTEventItem*>(ring + static_cast<std::size_t>(p) * MTEventItem::kBytes));
        }
    }
    rebuild(ring, ringCount, ringStart);
}

std::uint32_t MTEventFilterView::eventIndexAt(std::int32_t row)
{
    std::lock_guard<platform::CriticalSection> guard(lock);
    if (capacity <= 0 || count <= 0 || m_index.size() < static_cast<std::size_t>(capacity))
        return 0;
    // Counts back from the newest entry: capacity 5, head 0 and count 3 put row 0 at 2 and row 2
    // at 0. Adding capacity before the second remainder keeps a negative first one in range.
    const std::int32_t at = ((head + count - row - 1) % capacity + capacity) % capacity;
    return m_index[static_cast<std::size_t>(at)];
}

std::int32_t MTEventFilterView::lockedCount()
{
    std::lock_guard<platform::CriticalSection> guard(lock);
    return count;
}
