/*
 * Implements a byte buffer whose block grows in whole steps, and a registry that hands out such
 * buffers by name. Capacity and used length are tracked apart: reserve() changes the first,
 * setLength() the second, and set() both when it must grow. The registry locks only the lookup,
 * not later use of the buffer.
 */
#include "core/CFData.h"

#include <algorithm>
#include <cstring>
#include <limits>

std::uint8_t* CFData::reserve(std::int32_t n)
{
    if (n <= m_capacity)
        return m_data.get();
    // For n = 300 and steps of 256 this gives 2 steps, hence 512 bytes. The sum is done in 64 bits
    // because n near the 32-bit maximum would overflow.
    const std::int64_t steps = (static_cast<std::int64_t>(n) + m_granularity - 1) / m_granularity;
    const std::int64_t rounded
        = std::min<std::int64_t>(steps * m_granularity, std::numeric_limits<std::int32_t>::max());
    auto block = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(rounded));
    if (m_length > 0)
        std::memcpy(block.get(), m_data.get(), static_cast<std::size_t>(m_length));
    m_data = std::move(block);
    m_capacity = static_cast<std::int32_t>(rounded);
    return m_data.get();
}

void CFData::shrinkToFit()
{
    const std::int32_t keep = (m_length + m_granularity - 1) / m_granularity * m_granularity;
    if (keep >= m_capacity)
        return;
    std::unique_ptr<std::uint8_t[]> block;
    if (keep > 0) {
        block = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(keep));
        std::memcpy(block.get(), m_data.get(), static_cast<std::size_t>(m_length));
    }
    m_data = std::move(block);
    m_capacity = keep;
}

void CFData::set(const void* bytes, std::int32_t n)
{
    if (n < 0)
        n = 0;
    if (n > 0) {
        reserve(n);
        std::memmove(m_data.get(), bytes, static_cast<std::size_t>(n));
    }
    m_length = n;
}

void CFData::setLength(std::int32_t n)
{
    m_length = std::clamp(n, 0, m_capacity);
}

CFDataRegistry& CFDataRegistry::instance()
{
    static CFDataRegistry registry;
    return registry;
}

CFData& CFDataRegistry::get(const std::string& name)
{
    CFDataRegistry& registry = instance();
    platform::ScopedLock lock(registry.m_lock);
    // A new name starts with a null slot. The map holds pointers, so returned references survive
    // its rehashing.
    auto& slot = registry.m_buffers[name];
    if (!slot)
        slot = std::make_unique<CFData>();
    return *slot;
}
