/*
 * Turns a channel's raw day bytes into an indexed snapshot and swaps it in for readers. fetch and
 * setRecords both end in publish, which builds the new snapshot apart from the current one and
 * exchanges the pointer under m_lock; whoever holds the old one can read on. buildIndex must run
 * before a snapshot is handed out, since XARDayReader depends on its base positions and readable
 * count.
 */
#include "thermal/XARTimebeltData.h"

#include "core/CFData.h"
#include "server/MTOneShotRequests.h"
#include "thermal/XAREtcConfig.h"

#include <algorithm>
#include <cstring>

std::int64_t XARRawDataItem::timeBase() const
{
    std::int64_t value = 0;
    std::memcpy(&value, bytes.data() + 2, sizeof value);
    // Held far beyond any recording yet well inside the range, so differences between two of
    // them (or with a day's start) and sums with a sample's seconds cannot overflow.
    constexpr std::int64_t kLimit = std::int64_t { 1 } << 61;
    return std::clamp(value, -kLimit, kLimit);
}

void XARDaySnapshot::buildIndex(std::int64_t dayStart, float cropMin, float cropMax)
{
    // Bytes of an unfinished last record are dropped by the division: 25 bytes hold 2 records.
    recordCount = int(records.size() / XARRawDataItem::kBytes);
    secondIndex.assign(kIndexSeconds, -1);
    basePositions.clear();
    for (auto& item : items)
        item.present = false;
    // Records past an item index above 63 are not the day's: every pass stops there.
    int usable = recordCount;
    // Presence is settled before cropping, so an item whose samples all fall outside the crop
    // window still counts as present, with its range left crossed.
    for (int n = 0; n < recordCount; ++n) {
        const XARRawDataItem r = record(n);
        if (r.isBaseTime())
            continue;
        if (r.itemIndex() >= kItems) {
            usable = n;
            break;
        }
        items[std::size_t(r.itemIndex())].present = true;
    }
    readableCount = usable;
    for (auto& item : items)
        if (item.present)
            item.dayLowest = 3.4e38f, item.dayHighest = -3.4e38f;
    std::int64_t s0 = 0;
    for (int n = 0; n < usable; ++n) {
        const XARRawDataItem r = record(n);
        if (r.isBaseTime()) {
            basePositions.push_back(n);
            s0 = r.timeBase() - dayStart;
            continue;
        }
        const float lowest = float(r.lowest()) / 100.0f, highest = float(r.highest()) / 100.0f;
        if (lowest < cropMin || highest > cropMax)
            continue;
        // A base one hour into the day and a sample 5 seconds on give second 3605. The first
        // sample of a second keeps the slot, as thermalCursorValues walks forward from it; one
        // outside the indexed day still widens the range below.
        const std::int64_t s = s0 + r.seconds();
        if (s >= 0 && s < kIndexSeconds && secondIndex[std::size_t(s)] < 0)
            secondIndex[std::size_t(s)] = n;
        XARTimebeltItemData& item = items[std::size_t(r.itemIndex())];
        item.dayLowest = std::min(item.dayLowest, lowest);
        item.dayHighest = std::max(item.dayHighest, highest);
    }
}

XARDayReader::XARDayReader(std::shared_ptr<const XARDaySnapshot> snapshot)
    : m_snapshot(std::move(snapshot))
{
}

void XARDayReader::seekTo(std::int64_t time)
{
    m_cursor = 0;
    m_cursorBase = 0;
    if (!m_snapshot || m_snapshot->basePositions.empty())
        return;
    m_cursorBase = m_snapshot->record(0).timeBase();
    const auto& bases = m_snapshot->basePositions;
    // Searched from the back: with bases at 100, 400 and 700, time 500 stops at 400. A time before
    // them all leaves the cursor on record 0.
    for (auto it = bases.rbegin(); it != bases.rend(); ++it) {
        const std::int64_t base = m_snapshot->record(*it).timeBase();
        if (base <= time) {
            m_cursor = *it;
            m_cursorBase = base;
            return;
        }
    }
}

XARTimebeltData::XARTimebeltData()
    : m_snapshot(std::make_shared<XARDaySnapshot>())
{
}

void XARTimebeltData::fetch(
    const MTServerEndpoint& server, int channelId, int year, int month, int day, std::int64_t dayStart)
{
    m_busy = true;
    const bool sameDay = channelId == m_channel && year == m_year && month == m_month && day == m_day;
    // For the same day the held bytes go into the buffer first and their count is the offset asked
    // from, because publish replaces the records with the buffer's whole content. Another day
    // starts empty at offset 0.
    std::vector<std::uint8_t> held = sameDay ? snapshot()->records : std::vector<std::uint8_t>();
    CFData buffer;
    if (!held.empty())
        buffer.set(held.data(), std::int32_t(held.size()));
    m_lastOffset = std::int32_t(held.size());
    requestDayChannelData(server, channelId, year, month, day, m_lastOffset, buffer);
    m_channel = channelId, m_year = year, m_month = month, m_day = day;
    const std::uint8_t* bytes = buffer.data();
    publish(bytes ? std::vector<std::uint8_t>(bytes, bytes + buffer.length()) : std::vector<std::uint8_t>(),
        dayStart);
    m_busy = false;
}

void XARTimebeltData::setRecords(std::vector<std::uint8_t> bytes, std::int64_t dayStart)
{
    m_busy = true;
    publish(std::move(bytes), dayStart);
    m_busy = false;
}

void XARTimebeltData::publish(std::vector<std::uint8_t> bytes, std::int64_t dayStart)
{
    auto made = std::make_shared<XARDaySnapshot>();
    made->records = std::move(bytes);
    {
        // Items keep their shown/hidden state from fill to fill.
        std::lock_guard guard(m_lock);
        for (std::size_t i = 0; i < made->items.size(); ++i)
            made->items[i].visible = m_snapshot->items[i].visible;
    }
    const XAREtcConfig& config = XAREtcConfig::instance();
    // The index is built without the lock, so readers asking for a snapshot do not wait for the
    // walk over the records.
    made->buildIndex(dayStart, config.cropMinValue, config.cropMaxValue);
    std::lock_guard guard(m_lock);
    m_snapshot = std::move(made);
}

std::shared_ptr<const XARDaySnapshot> XARTimebeltData::snapshot() const
{
    std::lock_guard guard(m_lock);
    return m_snapshot;
}
