/*
 * Sorts a day's event records into one cursor per channel and moves those cursors with the play
 * time. rebuildIndex turns the raw reply buffer into per-channel lists of record numbers with a
 * running maximum of end times; seek then places a cursor by binary search, advance carries it
 * forward, and visitFrom walks the events from a given time. The searches take the records as they
 * come, so each channel's records must already be in ascending start order. Cursors hold raw
 * pointers into the record buffer, which ties their state to the buffer's lifetime.
 */
#include "playback/MTEventData.h"

#include "server/CSetupData.h"

#include <algorithm>
#include <map>

namespace
{
std::uint64_t startOf(const MTEventItem* e)
{
    return static_cast<std::uint64_t>(e->startTime);
}
// The end itself still counts as running: start 100 with duration 10 is active at 110 and dropped
// at 111.
std::uint64_t endOf(const MTEventItem* e)
{
    return startOf(e) + e->duration;
}
} // namespace

std::uint32_t MTEventChannelCursor::seek(std::int64_t time)
{
    const std::uint64_t t = static_cast<std::uint64_t>(time);
    {
        std::lock_guard<std::mutex> guard(lock);
        active.clear();
    }
    // Last position whose record starts at or before the time.
    auto it = std::upper_bound(index.begin(), index.end(), t,
        [this](std::uint64_t value, std::uint32_t n) { return value < startOf(records + n); });
    // With starts 100, 200 and 300, time 250 gives p = 2: current is the event at 200, next the
    // one at 300. Time 50 gives p = 0 and no current event.
    const std::size_t p = static_cast<std::size_t>(it - index.begin()); // one past the last
    current = p > 0 ? at(p - 1) : nullptr;
    if (current && startOf(current) <= t && t <= endOf(current)) {
        std::lock_guard<std::mutex> guard(lock);
        active.push_back(current);
    }
    if (p < index.size()) {
        position = static_cast<std::uint32_t>(p);
        next = at(p);
        return position;
    }
    position = kNone;
    next = nullptr;
    return static_cast<std::uint32_t>(index.size());
}

void MTEventChannelCursor::advance(std::int64_t time)
{
    const std::uint64_t t = static_cast<std::uint64_t>(time);
    std::lock_guard<std::mutex> guard(lock);
    active.erase(
        std::remove_if(active.begin(), active.end(), [t](const MTEventItem* e) { return endOf(e) < t; }),
        active.end());
    // One start is taken per call, so a step over two starts needs two calls to catch up. `next`
    // and `position` change together: a null `next` goes with kNone.
    if (next && t >= startOf(next)) {
        current = next;
        active.push_back(current);
        ++position;
        if (position < index.size()) {
            next = at(position);
        } else {
            position = kNone;
            next = nullptr;
        }
    }
}

void MTEventChannelCursor::visitFrom(
    std::int64_t time, const std::function<bool(const MTEventItem*)>& visitor) const
{
    if (count == 0 || !records || reach.size() != index.size())
        return;
    // The first event not ended before the time is where the running maximum of the ends
    // first reaches it.
    const std::uint64_t t = static_cast<std::uint64_t>(time);
    // A position in reach is used as a position in index, hence the size check above. Events after
    // the first hit may already have ended, so the visitor has to test each one itself.
    std::size_t p = static_cast<std::size_t>(std::lower_bound(reach.begin(), reach.end(), t) - reach.begin());
    if (p == index.size()) {
        if (endOf(records + (count - 1)) < t)
            return;
        p = 0;
    }
    for (; p < index.size(); ++p) {
        if (!visitor(at(p)))
            return;
    }
}

// `records` keeps its value, but with an empty index and a null `next` nothing reads through it.
void MTEventChannelCursor::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    index.clear();
    reach.clear();
    count = 0;
    position = kNone;
    current = nullptr;
    next = nullptr;
    active.clear();
    snapshot.clear();
}

std::vector<const MTEventItem*> MTEventChannelCursor::activeCopy() const
{
    std::lock_guard<std::mutex> guard(lock);
    return active;
}

MTEventData::MTEventData() = default;

void MTEventData::resetCursors()
{
    for (auto& [key, cursor] : channels)
        cursor->clear();
}

std::uint32_t MTEventData::recordCount() const
{
    // The division drops an incomplete record at the end of the reply.
    return static_cast<std::uint32_t>(records.length() / static_cast<std::int32_t>(MTEventItem::kBytes));
}

const MTEventItem* MTEventData::recordAt(std::uint32_t number) const
{
    if (number >= recordCount())
        return nullptr;
    // The pointer steps by sizeof(MTEventItem) while recordCount divides by kBytes, so the two
    // must be equal.
    return reinterpret_cast<const MTEventItem*>(records.data()) + number;
}

MTEventChannelCursor* MTEventData::cursorOf(std::int32_t key)
{
    auto it = channels.find(key);
    return it == channels.end() ? nullptr : it->second.get();
}

void MTEventData::rebuildIndex(const ChannelMap& channelMap)
{
    resetCursors();
    ChannelMap map = channelMap;
    if (!map) {
        auto setup = CSetupData::current();
        map = [setup](std::uint16_t number) { return setup->channelIndexOf(number); };
    }
    const std::uint32_t n = recordCount();
    const auto* first = reinterpret_cast<const MTEventItem*>(records.data());
    // Indexed aside, then handed over under each cursor's lock: the belt's drawing thread reads
    // the cursors while a new day is adopted.
    std::map<int, std::vector<std::uint32_t>> indexes;
    // Negative results of the map all fall under key -1. Ascending i keeps each list in record
    // order.
    for (std::uint32_t i = 0; i < n; ++i)
        indexes[std::max(-1, map(first[i].channel))].push_back(i);
    for (const auto& entry : indexes)
        if (auto& cursor = channels[entry.first]; !cursor)
            cursor = std::make_unique<MTEventChannelCursor>();
    // Walks all cursors, not just the found ones, so a channel without events today loses its old
    // index.
    for (auto& [key, cursor] : channels) {
        auto found = indexes.find(key);
        std::vector<std::uint64_t> reach;
        if (found != indexes.end()) {
            reach.reserve(found->second.size());
            std::uint64_t latest = 0;
            // Ends 500, 120, 600 give reach 500, 500, 600, which is ascending and can be searched.
            for (const std::uint32_t n : found->second)
                reach.push_back(latest = std::max(latest, endOf(first + n)));
        }
        std::lock_guard<std::mutex> guard(cursor->lock);
        if (found != indexes.end())
            cursor->index = std::move(found->second);
        else
            cursor->index.clear();
        cursor->reach = std::move(reach);
        cursor->records = first;
        cursor->count = n;
    }
}

// Has to follow rebuildIndex or adopt: both leave `next` null, and advance activates nothing until
// a seek sets it.
void MTEventData::seekAll(std::int64_t time)
{
    for (auto& [key, cursor] : channels)
        cursor->seek(time);
}

void MTEventData::adopt(const CFData& reply, const ChannelMap& channelMap)
{
    resetCursors();
    records.set(reply.data(), reply.length());
    rebuildIndex(channelMap);
}
