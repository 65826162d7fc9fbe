/*
 * Keeps fixed-size event records in one flat byte buffer and finds them by age, counted from a
 * moving head slot, so overwriting the oldest record shifts nothing. merge looks for the identity
 * before it appends, which keeps one record per identity as long as callers go through it. reset
 * has to give a capacity above zero before at is called, since at divides by it.
 */
#include "events/MTEventRing.h"

#include <algorithm>
#include <cstring>

bool MTEventRing::sameIdentity(const MTEventItem& a, const MTEventItem& b)
{
    return a.startTime == b.startTime && a.code == b.code && a.channel == b.channel && a.subId == b.subId;
}

void MTEventRing::reset(std::int32_t capacity)
{
    m_capacity = std::clamp(capacity, 0, 65535);
    m_slots.set(nullptr, 0);
    m_slots.reserve(std::max(m_capacity, 1) * static_cast<std::int32_t>(MTEventItem::kBytes));
    m_count = m_head = 0;
}

MTEventItem& MTEventRing::at(std::int32_t i)
{
    // With capacity 4 and head 3, i = 2 lands in slot (3 + 2) % 4 = 1.
    return reinterpret_cast<MTEventItem*>(m_slots.data())[(m_head + i) % m_capacity];
}

MTEventItem* MTEventRing::find(const MTEventItem& record)
{
    for (std::int32_t i = m_count - 1; i >= 0; --i) {
        MTEventItem& held = at(i);
        if (sameIdentity(held, record))
            return &held;
    }
    return nullptr;
}

bool MTEventRing::append(const MTEventItem& record)
{
    if (!usable())
        return false;
    std::int32_t slot;
    const bool overwrites = m_count >= m_capacity;
    if (!overwrites) {
        slot = m_count++;
    } else {
        // Full: the new record takes the head slot and the head moves on, so the new record
        // becomes at(m_count - 1), where merge looks for it.
        slot = m_head;
        m_head = (m_head + 1) % m_capacity;
    }
    std::memcpy(m_slots.data() + static_cast<std::size_t>(slot) * MTEventItem::kBytes, &record, MTEventItem::kBytes);
    return overwrites;
}

MTEventRing::Merged MTEventRing::merge(const MTEventItem& record)
{
    Merged out;
    if (MTEventItem* held = find(record)) {
        *held = record;
        out.stored = held;
        out.replaced = true;
        return out;
    }
    out.overwrote = append(record);
    if (m_count > 0)
        out.stored = &at(m_count - 1);
    return out;
}

std::vector<MTEventItem> MTEventRing::records()
{
    std::vector<MTEventItem> out;
    out.reserve(static_cast<std::size_t>(m_count));
    for (std::int32_t i = 0; i < m_count; ++i)
        out.push_back(at(i));
    return out;
}
