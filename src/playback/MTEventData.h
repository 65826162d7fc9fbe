#pragma once
// One day's event records of the playback page and a play cursor per channel.
//
// The records stay exactly as the day-data reply delivered them (128 bytes each, server order).
// Each channel's cursor indexes its records and follows the play clock: `current` is the event
// that started last, `active` the events running at the play time (read by the video tiles on
// their render threads, hence the lock), `next` the one to come.
#include "core/CFData.h"
#include "server/MTEventItem.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class MTEventChannelCursor
{
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;

    MTEventChannelCursor() = default;
    MTEventChannelCursor(const MTEventChannelCursor&) = delete;
    MTEventChannelCursor& operator=(const MTEventChannelCursor&) = delete;

    // Positions the cursor at a play time; returns the new `position`, or the index size when
    // no event follows. Afterwards `active` holds at most the event that started last before
    // `time`, and only while it still runs.
    std::uint32_t seek(std::int64_t time);
    // Moves forward: drops ended events from `active` and activates at most one new event.
    void advance(std::int64_t time);
    // Calls visitor for this channel's events from the first that has not ended before time,
    // until it returns false.
    void visitFrom(std::int64_t time, const std::function<bool(const MTEventItem*)>& visitor) const;

    // Empties the index and the play state (the store's records stay).
    void clear();
    // A copy of `active` taken under the lock.
    std::vector<const MTEventItem*> activeCopy() const;

    // Record numbers (positions in the store) of this channel's events, in record order. 32 bits
    // wide so a day past 65,535 records never wraps.
    std::vector<std::uint32_t> index;
    // The latest end among index[0..p], per position p: ends are not in order (a long event
    // outlasts shorter ones after it), their running maximum is.
    std::vector<std::uint64_t> reach;
    const MTEventItem* records = nullptr; // the store's first record
    std::uint32_t count = 0; // records in the whole store
    std::uint32_t position = kNone; // position in `index` of the next event to become current
    const MTEventItem* current = nullptr;
    const MTEventItem* next = nullptr;
    std::vector<const MTEventItem*> active; // guarded by lock
    std::vector<const MTEventItem*> snapshot; // the tile's copy
    mutable std::mutex lock;

private:
    const MTEventItem* at(std::size_t position) const { return records + index[position]; }
};

class MTEventData
{
public:
    // The channel index of a record's channel number; -1 when it has none.
    using ChannelMap = std::function<int(std::uint16_t channelNumber)>;

    MTEventData();
    MTEventData(const MTEventData&) = delete;
    MTEventData& operator=(const MTEventData&) = delete;

    // The day-data reply is written here (request 96); then rebuildIndex.
    CFData records;
    // Set by the page once a day is loaded and handed to the table.
    std::uint8_t loaded = 0;
    // Cursors by channel index (-1: every record whose channel has none). Never removed.
    std::map<std::int32_t, std::unique_ptr<MTEventChannelCursor>> channels;

    // Index and cursors empty; the records stay.
    void resetCursors();
    // Indexes `records` by channel. The map defaults to the published server setup's.
    void rebuildIndex(const ChannelMap& channelMap = {});
    void seekAll(std::int64_t time);

    std::uint32_t recordCount() const;
    const MTEventItem* recordAt(std::uint32_t number) const;
    // The cursor of a channel index, or null.
    MTEventChannelCursor* cursorOf(std::int32_t key);

    // Takes a day's reply received elsewhere (on a worker) and indexes it, on the UI thread: the
    // cursors are emptied first, so no reader keeps a pointer into the replaced buffer.
    void adopt(const CFData& reply, const ChannelMap& channelMap = {});
};
