#pragma once
// The live event table's ring: the connected server's latest records, oldest first, at most
// `capacity` of them; a record of an identity already held (start, code, channel, sub id) is
// replaced in place, any other is appended over the oldest when the ring is full. Not locked:
// the table holds its ringLock around every call.
#include "core/CFData.h"
#include "server/MTEventItem.h"

#include <cstdint>
#include <vector>

class MTEventRing
{
public:
    // A record's identity: start, code, channel and sub id.
    static bool sameIdentity(const MTEventItem& a, const MTEventItem& b);

    // An empty ring of that many slots (0 keeps nothing).
    void reset(std::int32_t capacity);
    void clear() { m_count = m_head = 0; }

    std::int32_t capacity() const { return m_capacity; }
    std::int32_t count() const { return m_count; }
    // The slot of the oldest record.
    std::int32_t head() const { return m_head; }
    bool usable() const { return m_capacity > 0 && m_slots.data(); }
    // The slots as the filter view and the table's rows read them.
    CFData& storage() { return m_slots; }

    // The i-th oldest record (0 <= i < count).
    MTEventItem& at(std::int32_t i);
    // The held record of the same identity, newest first; null when none.
    MTEventItem* find(const MTEventItem& record);
    // Appends; true when the record took the oldest record's slot.
    bool append(const MTEventItem& record);

    struct Merged {
        MTEventItem* stored = nullptr; // where the record is now
        bool replaced = false;         // an identity already held, updated in place
        bool overwrote = false;        // appended into the oldest record's slot
    };
    // Replaces the record of the same identity, else appends it.
    Merged merge(const MTEventItem& record);
    // Records held, oldest first.
    std::vector<MTEventItem> records();

private:
    CFData m_slots;
    std::int32_t m_capacity = 0;
    std::int32_t m_count = 0;
    std::int32_t m_head = 0;
};
