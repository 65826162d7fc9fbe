#include "core/CFLog.h"

#include "core/CFAppFolders.h"
#include "core/CFStdioFile.h"

#include <cmath>
#include <ctime>
#include <unistd.h>

namespace
{

constexpr std::int64_t kDaySeconds = 86400;

std::int64_t systemNow()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::time_t localMidnight(std::int64_t time)
{
    const auto seconds = static_cast<std::time_t>(time);
    std::tm local {};
    localtime_r(&seconds, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// One write is one line: any line break in the message becomes a space.
std::wstring onOneLine(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f' || c == 0x85 || c == 0x2028 || c == 0x2029)
            c = L' ';
    }
    return text;
}

// The number in characters [from, from + count) of a name, or -1 when they are not all digits.
int digitsAt(const std::wstring& name, std::size_t from, std::size_t count)
{
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (i >= name.size() || name[i] < L'0' || name[i] > L'9')
            return -1;
        value = value * 10 + (name[i] - L'0');
    }
    return value;
}

// Local midnight of the date a daily file is named after ("YYYYMMDD.log" in its year's folder),
// or nothing when the name is not one of the log's own.
std::optional<std::time_t> dailyFileDate(const std::wstring& yearFolder, const std::wstring& name)
{
    if (name.size() != 12 || name.compare(8, 4, L".log") != 0)
        return std::nullopt;
    const int year = digitsAt(name, 0, 4);
    const int month = digitsAt(name, 4, 2);
    const int day = digitsAt(name, 6, 2);
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || name.compare(0, 4, yearFolder) != 0)
        return std::nullopt;
    std::tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&fields);
    if (midnight == static_cast<std::time_t>(-1) || fields.tm_mday != day)
        return std::nullopt;
    return midnight;
}

bool isYearFolderName(const std::wstring& name)
{
    return name.size() == 4 && digitsAt(name, 0, 4) >= 1970;
}

} // namespace

// ---- writer ----

CFLogItem::CFLogItem(Clock clock)
    : m_clock(std::move(clock))
{
}

CFLogItem::~CFLogItem()
{
    // A writer that outlived the stop bound still uses the queue and the folder below.
    stopAndWait();
    // Lines queued just before the end (the log's closing lines) still reach the file.
    writeQueued();
}

void CFLogItem::setFolder(const std::wstring& path)
{
    // Lines queued before the change still go to the old folder, and no write into it is in
    // progress once this returns: callers may then move or delete that folder.
    CFScopedLock writing(m_writeLock);
    writeQueued();
    {
        CFScopedLock lock(m_queueLock);
        if (path.empty()) {
            m_enabled = false;
            return;
        }
        m_enabled = true;
        m_rootFolder = path.back() == L'/' ? path : path + L'/';
        createFolders(m_rootFolder);
    }
    if (!isRunning())
        start(path);
}

bool CFLogItem::isEnabled() const
{
    CFScopedLock lock(m_queueLock);
    return m_enabled;
}

std::wstring CFLogItem::folder() const
{
    CFScopedLock lock(m_queueLock);
    return m_rootFolder;
}

bool CFLogItem::queue(std::wstring line)
{
    {
        CFScopedLock lock(m_queueLock);
        if (!m_enabled)
            return false;
        m_queue.push_back(std::move(line));
    }
    wake();
    return true;
}

void CFLogItem::run()
{
    CFScopedLock writing(m_writeLock);
    writeQueued();
}

void CFLogItem::writeQueued()
{
    std::vector<std::wstring> lines;
    std::wstring root;
    {
        CFScopedLock lock(m_queueLock);
        lines.swap(m_queue);
        root = m_rootFolder;
    }
    if (lines.empty() || root.empty())
        return;
    // The batch goes to the file of the day on which it is written.
    const std::int64_t now = m_clock();
    const std::wstring folder = root + formatLocalTime(now, L"%Y") + L"/";
    createFolders(folder);
    const std::wstring path = folder + formatLocalTime(now, L"%Y%m%d") + L".log";
    // A file that cannot be opened loses this batch; there is nowhere to report it.
    appendUnicodeTextFile(path, [&](CFStdioFile& file) {
        for (const std::wstring& line : lines)
            file.writeString(line);
    });
}

// ---- log ----

CFLog& CFLog::instance()
{
    static CFLog log;
    return log;
}

CFLog::CFLog(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(systemNow))
    , m_writer(m_clock)
{
}

CFLog::~CFLog() = default;

std::wstring CFLog::categoryName(int index)
{
    static const wchar_t* const kNames[kCategoryCount] = { L"SYSTEM", L"IP_DEV", L"USER", L"USER", L"EXPORT",
        L"SERVER", L"RECORD", L"MEMORY", L"ALERT", L"Err" };
    return index >= 0 && index < kCategoryCount ? kNames[index] : L"";
}

void CFLog::setUserText(const std::wstring& text)
{
    CFScopedLock lock(m_writer.queueLock());
    m_userText = onOneLine(text);
}

void CFLog::writeText(int category, std::wstring message, bool toRing)
{
    if (!isEnabled())
        return;
    if (message.size() > kMessageChars)
        message.resize(kMessageChars);
    message = onOneLine(std::move(message));
    const std::int64_t time = now();
    if (!m_writer.queue(
            formatLocalTime(time, L"%H:%M:%S") + L"\t" + categoryName(category) + L"\t" + message + L"\n"))
        return;
    if (!toRing)
        return;

    CFScopedLock lock(m_ringLock);
    CFLogEntry& slot = m_ring[m_next];
    slot.time = time;
    slot.category = static_cast<std::uint16_t>(category);
    slot.text.assign(message, 0, kRingTextChars);
    slot.textSize = static_cast<std::uint16_t>((slot.text.size() + 1) * 2);
    slot.sequence = m_sequence++;
    m_next = (m_next + 1) % kRingSlots;
    if (m_next == m_oldest)
        m_oldest = (m_oldest + 1) % kRingSlots;
    else
        ++m_count;
    m_changed = true;
}

void CFLog::writeUserText(std::wstring message)
{
    if (!isEnabled())
        return;
    if (message.size() > kMessageChars)
        message.resize(kMessageChars);
    message = onOneLine(std::move(message));
    const std::wstring time = formatLocalTime(now(), L"%H:%M:%S");
    CFScopedLock lock(m_writer.queueLock());
    m_writer.queue(time + L"\tUSER\t(" + m_userText + L")" + message + L"\n");
}

std::optional<CFLogEntry> CFLog::recentEntry(int index) const
{
    CFScopedLock lock(m_ringLock);
    if (index < 0 || index >= m_count)
        return std::nullopt;
    return m_ring[(m_oldest + index) % kRingSlots];
}

int CFLog::recentCount() const
{
    CFScopedLock lock(m_ringLock);
    return m_count;
}

std::int64_t CFLog::beginPlayedDay(std::int64_t time)
{
    flushPlayedRange();
    const std::int64_t midnight = localMidnight(time);
    m_playedEarliest = midnight + kDaySeconds;
    m_playedLatest = midnight;
    return midnight + kDaySeconds;
}

void CFLog::notePlayedTime(std::int64_t time)
{
    m_playedPending = true;
    if (time < m_playedEarliest)
        m_playedEarliest = time;
    if (time > m_playedLatest)
        m_playedLatest = time;
}

void CFLog::flushPlayedRange()
{
    if (!m_playedPending)
        return;
    writeUser(L"Video Played : %s - %s", formatLocalTime(m_playedEarliest, L"%Y/%m/%d %H:%M:%S").c_str(),
        formatLocalTime(m_playedLatest, L"%H:%M:%S").c_str());
    m_playedPending = false;
}

void CFLog::purgeOldFiles(int days)
{
    if (days <= 0)
        return;
    CFScopedLock lock(m_writer.queueLock());
    const std::wstring root = m_writer.folder();
    if (root.empty())
        return;
    const std::time_t today = localMidnight(now());

    std::vector<std::wstring> years;
    forEachSubfolder(root, [&](const std::wstring& name) {
        if (isYearFolderName(name))
            years.push_back(name);
    });
    for (const std::wstring& year : years) {
        const std::wstring folder = root + year + L"/";
        std::vector<std::pair<std::wstring, std::time_t>> files;
        forEachFileInFolder(folder, L"*.log", [&](const std::wstring&, const std::wstring& name) {
            if (auto date = dailyFileDate(year, name))
                files.emplace_back(name, *date);
        });
        for (const auto& [name, date] : files) {
            // Whole calendar days; rounding absorbs a daylight-saving hour in between.
            const auto age = static_cast<std::int64_t>(std::lround(std::difftime(today, date) / kDaySeconds));
            if (age <= days)
                return; // names are in date order: everything from here on is young enough
            writeFileOnly(0, L"Log file %s deleted (old)", name.c_str());
            ::unlink(nativePath(folder + name).c_str());
        }
        // Removes only a folder left empty; other files keep it.
        ::rmdir(nativePath(folder).c_str());
    }
}
