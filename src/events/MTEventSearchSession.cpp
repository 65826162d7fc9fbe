/*
 * Keeps a search session's settings and regions in a text file and its results in a binary file of
 * fixed-size records. Results are appended to pages that stay in place, and a separate list of
 * record numbers holds those the filter lets through; rows are read through that list. The region
 * list and the result pages have separate locks. Changed filter settings reach existing rows only
 * when that list is rebuilt.
 */
#include "events/MTEventSearchSession.h"

#include "core/CFAppFolders.h"
#include "core/CFIniReader.h"
#include "core/CFStdioFile.h"
#include "core/CFStringUtil.h"
#include "server/CSetupData.h"
#include "shapes/UIShapeDrawer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace
{

// Writes the lowest byte first whatever the machine's byte order, so the files don't depend on it.
// The 32-bit value 258 becomes the bytes 02 01 00 00.
template <typename T> void putLe(std::uint8_t* out, T value)
{
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

template <typename T> T getLe(const std::uint8_t* in)
{
    std::make_unsigned_t<T> bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bits |= static_cast<std::make_unsigned_t<T>>(in[i]) << (8 * i);
    return static_cast<T>(bits);
}

std::int64_t fileSize(const std::wstring& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(nativePath(path), error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

void clampTimes(MTEventSearchSession& session)
{
    // Raised first, because std::clamp needs a lower bound not above the upper. Times 100 and 40
    // become 100 and 100, and the preview is then 100 too.
    if (session.time1 < session.time0)
        session.time1 = session.time0;
    session.previewTime = std::clamp(session.previewTime, session.time0, session.time1);
}

} // namespace

// These offsets are the file format, and decodeSearchRecord must use the same ones. The 8-byte
// start takes bytes 8 to 15 and the last field ends at byte 32, so out needs room for 32 bytes.
void encodeSearchRecord(const MTEventSearchData& record, std::uint8_t* out)
{
    putLe(out, record.channel);
    putLe(out + 4, record.region);
    putLe(out + 8, record.start);
    putLe(out + 16, record.duration);
    putLe(out + 20, record.peakOffset);
    putLe(out + 24, record.minimum);
    putLe(out + 28, record.maximum);
}

MTEventSearchData decodeSearchRecord(const std::uint8_t* in)
{
    MTEventSearchData record;
    record.channel = getLe<std::int32_t>(in);
    record.region = getLe<std::int32_t>(in + 4);
    record.start = getLe<std::int64_t>(in + 8);
    record.duration = getLe<std::int32_t>(in + 16);
    record.peakOffset = getLe<std::int32_t>(in + 20);
    record.minimum = getLe<std::int32_t>(in + 24);
    record.maximum = getLe<std::int32_t>(in + 28);
    return record;
}

// --- Session ---

std::shared_ptr<MTEventSearchSession> MTEventSearchSession::create()
{
    return std::make_shared<MTEventSearchSession>();
}

float MTEventSearchSession::clampShrink(float value)
{
    // NaN compares false with both bounds, so std::clamp would hand it back unchanged.
    if (std::isnan(value))
        return 0.5f;
    return std::clamp(value, 0.1f, 1.0f);
}

float MTEventSearchSession::parseShrink(const std::wstring& text)
{
    // "nan", "inf" and words hold no digit.
    if (std::none_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
        return 0.5f;
    return clampShrink(parseFloat(text));
}

std::wstring MTEventSearchSession::settingsFilePath() const
{
    createFolders(folder);
    return folder + name + L".ini";
}

std::wstring MTEventSearchSession::resultFilePath() const
{
    createFolders(folder);
    return folder + name + L".d";
}

std::shared_ptr<MTEventSearchSession> MTEventSearchSession::load(const std::wstring& folder, const std::wstring& name)
{
    auto session = create();
    session->folder = folder;
    session->name = name;
    const std::wstring path = folder + name + L".ini";
    const std::int64_t size = fileSize(path);
    // A missing or oversized file still gives a session, with folder and name set and the rest at
    // its defaults.
    if (size < 0 || size > kMaxSettingsBytes)
        return session;
    readKeyValueFile(path,
        [&](const std::wstring& key, const std::wstring& value, const std::vector<std::wstring>& continuation) {
            if (key == L"CH_NO") {
                session->channel = parseInt(value);
            } else if (key == L"TIME0") {
                session->time0 = parseDateTime(value);
            } else if (key == L"TIME1") {
                session->time1 = parseDateTime(value);
            } else if (key == L"TIME_PREVIEW") {
                session->previewTime = parseDateTime(value);
            } else if (key == L"IMAGE_SHRINK") {
                session->shrink = parseShrink(value);
            } else if (key == L"FILTER_USE_MIN_DURATION") {
                session->useMinDuration = parseBool(value);
            } else if (key == L"FILTER_USE_CHOOSE_ROI") {
                session->useChosenRegions = parseBool(value);
            } else if (key == L"FILTER_MIN_DURATION") {
                session->minDuration = parseInt(value);
            } else if (key == L"ROI" && session->regionCount() < kMaxRegions) {
                auto shape = UIShapeDrawer::create(value, continuation);
                if (!shape)
                    return true;
                auto roi = std::make_shared<MTEventSearchROI>();
                const CFProperties& p = shape->properties;
                const auto title = p.texts.find("TITLE");
                // As a save will write it.
                roi->title = title != p.texts.end() ? CFProperties::storableText(title->second) : std::wstring();
                const auto threshold = p.ints.find("THRESHOLD");
                roi->threshold = threshold != p.ints.end() ? threshold->second : 0;
                const auto interval = p.ints.find("INTERVAL");
                // A missing, zero or negative interval is read as 1.
                roi->interval = std::max(1, interval != p.ints.end() ? interval->second : 0);
                const auto checked = p.flags.find("FILTER_CHECKED");
                roi->checked = checked != p.flags.end() && checked->second;
                roi->shape = std::move(shape);
                session->regions.push_back(std::move(roi));
            }
            return true;
        });
    // Not stored in the file; either option being on switches the filter on.
    session->filterActive = session->useMinDuration || session->useChosenRegions;
    clampTimes(*session);
    return session;
}

bool MTEventSearchSession::save()
{
    // The shape writes the ROI line, so the region's fields are copied into its properties first.
    // The title is read back to match what setString stored.
    for (const auto& roi : regions) {
        roi->shape->properties.setString("TITLE", roi->title);
        roi->title = roi->shape->properties.texts["TITLE"];
        roi->shape->properties.ints["THRESHOLD"] = roi->threshold;
        roi->shape->properties.ints["INTERVAL"] = roi->interval;
        roi->shape->properties.flags["FILTER_CHECKED"] = roi->checked;
    }
    const bool written = writeUnicodeTextFile(settingsFilePath(), [this](CFStdioFile& file) {
        file.writeString(formatIntLine(L"CH_NO", channel));
        file.writeString(formatTimeLine(L"TIME0", time0));
        file.writeString(formatTimeLine(L"TIME1", time1));
        file.writeString(formatTimeLine(L"TIME_PREVIEW", previewTime));
        file.writeString(formatFloatLine(L"IMAGE_SHRINK", shrink));
        file.writeString(formatBoolLine(L"FILTER_USE_MIN_DURATION", useMinDuration));
        file.writeString(formatIntLine(L"FILTER_MIN_DURATION", minDuration));
        file.writeString(formatBoolLine(L"FILTER_USE_CHOOSE_ROI", useChosenRegions));
        for (const auto& roi : regions)
            file.writeString(formatStringLine(L"ROI", roi->shape->toRecordString()));
    });
    modified = false;
    return written;
}

// Regions are matched by shape object, not by equal outlines. Gives null for a null shape, for an
// unknown one when add is false, and when the list is full. The session keeps ownership of the
// region.
MTEventSearchROI* MTEventSearchSession::findOrAddRoi(const std::shared_ptr<UIShapeDrawer>& shape, bool add)
{
    modified = true;
    if (!shape)
        return nullptr;
    for (const auto& roi : regions)
        if (roi->shape == shape)
            return roi.get();
    if (!add || regionCount() >= kMaxRegions)
        return nullptr;
    auto roi = std::make_shared<MTEventSearchROI>();
    roi->shape = shape;
    shape->properties.setString("TITLE", L"");
    shape->properties.ints["THRESHOLD"] = 100;
    std::lock_guard lock(regionsLock);
    regions.push_back(std::move(roi));
    return regions.back().get();
}

// Later regions move down one place: after removing index 1, the former index 2 answers to 1.
// Result records name their region by such an index.
void MTEventSearchSession::removeRoi(const std::shared_ptr<UIShapeDrawer>& shape)
{
    {
        std::lock_guard lock(regionsLock);
        std::erase_if(regions, [&](const auto& roi) { return roi->shape == shape; });
    }
    modified = true;
}

bool MTEventSearchSession::moveRoi(int from, int to)
{
    if (!region(from) || !region(to))
        return false;
    std::lock_guard lock(regionsLock);
    auto roi = regions[static_cast<std::size_t>(from)];
    regions.erase(regions.begin() + from);
    // The target is the final place, counted after the erase: moving 0 to 2 in A B C D gives B C
    // D, then B C A D.
    regions.insert(regions.begin() + to, std::move(roi));
    modified = true;
    return true;
}

// Copies the pointers, not the regions: the copy keeps removed regions alive, but edits to a
// region show through it.
std::vector<std::shared_ptr<MTEventSearchROI>> MTEventSearchSession::regionsSnapshot() const
{
    std::lock_guard lock(regionsLock);
    return regions;
}

// Takes no lock, which lets regionChecked call it while holding regionsLock. The pointer is
// borrowed from the list.
MTEventSearchROI* MTEventSearchSession::region(std::int64_t index) const
{
    if (index < 0 || index >= regionCount())
        return nullptr;
    return regions[static_cast<std::size_t>(index)].get();
}

bool MTEventSearchSession::regionChecked(std::int64_t index) const
{
    std::lock_guard lock(regionsLock);
    const MTEventSearchROI* roi = region(index);
    return roi && roi->checked;
}

// When both options are on, both must hold. With chosen regions in use, a record with region -1 or
// an index past the list fails. With a minimum of 5, duration 5 passes and 4 fails.
bool searchResultPassesFilter(const MTEventSearchSession& session, const MTEventSearchData& record)
{
    if (!session.filterActive)
        return true;
    if (session.useChosenRegions) {
        if (!session.regionChecked(record.region))
            return false;
    }
    if (session.useMinDuration && record.duration < session.minDuration)
        return false;
    return true;
}

std::wstring searchSessionFolder()
{
    std::wstring programFolder, dataFolder;
    appFolders(programFolder, dataFolder, CSetupData::kFolderName);
    const auto setup = CSetupData::current();
    if (!setup || setup->serverHost.empty())
        return dataFolder + L"Search/";
    const std::wstring host(setup->serverHost.begin(), setup->serverHost.end());
    return dataFolder + L"Search-" + safeFileNamePart(host) + L"/";
}

// --- Result pages ---

MTEventSearchResultPages::MTEventSearchResultPages()
{
    // append looks at the current page before adding any, so one must exist from the start.
    m_pages.push_back(std::make_unique<Page>());
}

// Returns the stored record for later update calls; pages are allocated separately, so the pointer
// stays good as more are added. Null means kMaxResults is reached and nothing was stored.
MTEventSearchData* MTEventSearchResultPages::append(const MTEventSearchData& record)
{
    platform::ScopedLock lock(m_lock);
    if (m_total >= kMaxResults)
        return nullptr;
    if (m_pages[m_currentPage]->count >= kPageRecords) {
        ++m_currentPage;
        if (m_currentPage >= static_cast<std::int64_t>(m_pages.size()))
            m_pages.push_back(std::make_unique<Page>());
    }
    Page& page = *m_pages[m_currentPage];
    MTEventSearchData* stored = &page.records[page.count++];
    *stored = record;
    // m_total is still the new record's number here, so it may be raised only afterwards. The
    // filter runs with the lock held.
    if (!m_filter || m_filter(*stored))
        m_rows.push_back(static_cast<std::uint32_t>(m_total));
    ++m_total;
    return stored;
}

// The change runs under the lock, so readers never copy a half-changed record. The row list stays
// as it is: if a duration grows from 3 to 6 past a minimum of 5, the record gets its row at the
// next rebuild.
void MTEventSearchResultPages::update(
    MTEventSearchData* record, const std::function<void(MTEventSearchData&)>& change)
{
    platform::ScopedLock lock(m_lock);
    change(*record);
}

void MTEventSearchResultPages::clear()
{
    platform::ScopedLock lock(m_lock);
    // Pages are emptied but kept, so pointers from append still point into memory, now at blank
    // records.
    for (auto& page : m_pages) {
        page->count = 0;
        page->records.fill({});
    }
    m_currentPage = 0;
    m_total = 0;
    m_rows.clear();
}

void MTEventSearchResultPages::setFilter(Filter filter)
{
    platform::ScopedLock lock(m_lock);
    m_filter = std::move(filter);
    rebuildLocked();
}

void MTEventSearchResultPages::rebuildFilteredRows()
{
    platform::ScopedLock lock(m_lock);
    rebuildLocked();
}

// Expects m_lock to be held. Numbers are pushed in ascending order, so rows keep the order of the
// records; with no filter every record gets a row.
void MTEventSearchResultPages::rebuildLocked()
{
    m_rows.clear();
    for (std::int64_t n = 0; n < m_total; ++n)
        if (!m_filter || m_filter(*recordLocked(n)))
            m_rows.push_back(static_cast<std::uint32_t>(n));
}

// The caller holds m_lock and passes a number below m_total. Number kPageRecords + 3 is record 3
// of page 1.
const MTEventSearchData* MTEventSearchResultPages::recordLocked(std::int64_t number) const
{
    return &m_pages[static_cast<std::size_t>(number / kPageRecords)]->records[number % kPageRecords];
}

void MTEventSearchResultPages::load(const std::wstring& path)
{
    platform::ScopedLock lock(m_lock);
    for (auto& page : m_pages)
        page->count = 0;
    m_currentPage = 0;
    m_total = 0;
    m_rows.clear();
    std::ifstream in(nativePath(path), std::ios::binary);
    const std::int64_t size = fileSize(path);
    if (in && size > 0) {
        // The division drops an incomplete record at the end, and records beyond kMaxResults stay
        // unread.
        const std::int64_t records = std::min(size / kSearchRecordBytes, kMaxResults);
        std::vector<std::uint8_t> block(kPageRecords * kSearchRecordBytes);
        std::int64_t done = 0;
        while (done < records) {
            const std::int64_t pageIndex = done / kPageRecords;
            if (pageIndex >= static_cast<std::int64_t>(m_pages.size()))
                m_pages.push_back(std::make_unique<Page>());
            const int want = static_cast<int>(std::min<std::int64_t>(kPageRecords, records - done));
            if (!in.read(reinterpret_cast<char*>(block.data()), std::streamsize(want) * kSearchRecordBytes))
                break; // the file shrank under us: keep the whole records read
            Page& page = *m_pages[pageIndex];
            for (int i = 0; i < want; ++i)
                page.records[i] = decodeSearchRecord(block.data() + i * kSearchRecordBytes);
            page.count = want;
            m_currentPage = pageIndex;
            done += want;
        }
        m_total = done;
    }
    // Loaded records bypass append, so their rows are made here with the filter in force.
    rebuildLocked();
}

bool MTEventSearchResultPages::save(const std::wstring& path) const
{
    const std::string target = nativePath(path);
    // Written beside the target and renamed at the end, so a failed write leaves the previous file
    // as it was.
    const std::string temporary = target + ".part";
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) {
            // Held through the whole write, so the file shows one state of the pages; append and
            // the readers wait meanwhile.
            platform::ScopedLock lock(m_lock);
            std::vector<std::uint8_t> block(kPageRecords * kSearchRecordBytes);
            for (std::int64_t p = 0; p <= m_currentPage && out; ++p) {
                const Page& page = *m_pages[p];
                for (int i = 0; i < page.count; ++i)
                    encodeSearchRecord(page.records[i], block.data() + i * kSearchRecordBytes);
                out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(page.count) * kSearchRecordBytes);
            }
            out.flush();
            written = static_cast<bool>(out);
        }
    }
    if (written && std::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}

std::int64_t MTEventSearchResultPages::total() const
{
    platform::ScopedLock lock(m_lock);
    return m_total;
}

int MTEventSearchResultPages::rowCount() const
{
    platform::ScopedLock lock(m_lock);
    return static_cast<int>(m_rows.size());
}

// Hands out a copy, so the caller needs no lock afterwards. Rows may change between rowCount and
// this call, so callers must handle false.
bool MTEventSearchResultPages::rowRecord(std::int64_t row, MTEventSearchData& out) const
{
    platform::ScopedLock lock(m_lock);
    if (row < 0 || row >= static_cast<std::int64_t>(m_rows.size()))
        return false;
    out = *recordLocked(m_rows[static_cast<std::size_t>(row)]);
    return true;
}

bool MTEventSearchResultPages::displayRowRecord(std::int64_t displayRow, MTEventSearchData& out) const
{
    platform::ScopedLock lock(m_lock);
    // Display rows run backwards: of 5 rows, display row 0 is row 4, and display row 5 becomes -1
    // and is refused. rowRecord takes m_lock again, so the lock must allow re-entry by its own
    // thread.
    return rowRecord(static_cast<std::int64_t>(m_rows.size()) - 1 - displayRow, out);
}

// Counts allocated pages, including those kept empty after a clear, so it can exceed currentPage()
// + 1.
std::int64_t MTEventSearchResultPages::pageCount() const
{
    platform::ScopedLock lock(m_lock);
    return static_cast<std::int64_t>(m_pages.size());
}

std::int64_t MTEventSearchResultPages::currentPage() const
{
    platform::ScopedLock lock(m_lock);
    return m_currentPage;
}
