#pragma once
// The keyframe list operations that the box keyframes and the polygon's vertex keyframes share:
// both are vectors ordered by a 32-bit offsetMs. The arithmetic that makes offsets runs in wider
// integers, so a moment that does not fit is refused instead of wrapping.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace shapekeys
{

inline bool fitsOffset(__int128 value)
{
    return value >= std::numeric_limits<std::int32_t>::min()
        && value <= std::numeric_limits<std::int32_t>::max();
}

// (seconds - base) x 1000 + ms, or false when it does not fit an offset.
inline bool momentOffset(std::int64_t seconds, std::uint16_t ms, std::uint64_t base, std::int32_t& offset)
{
    const __int128 value = (static_cast<__int128>(seconds) - static_cast<__int128>(base)) * 1000 + ms;
    if (!fitsOffset(value))
        return false;
    offset = static_cast<std::int32_t>(value);
    return true;
}

// The fade factor at offset d (ms) of a span from first to last (ms), as setTime applies it.
float fadeAt(
    std::int32_t d, std::uint16_t ms, std::int32_t first, std::int32_t last, float fadeIn, float fadeOut);

template <class K>
typename std::vector<K>::const_iterator lowerBound(const std::vector<K>& list, std::int32_t ms)
{
    return std::lower_bound(
        list.begin(), list.end(), ms, [](const K& k, std::int32_t value) { return k.offsetMs < value; });
}

template <class K> typename std::vector<K>::iterator lowerBound(std::vector<K>& list, std::int32_t ms)
{
    return std::lower_bound(
        list.begin(), list.end(), ms, [](const K& k, std::int32_t value) { return k.offsetMs < value; });
}

// Shifts the base time by seconds and every offset by ms; refused whole when something would not fit.
template <class K>
void shift(std::vector<K>& list, std::uint64_t& base, std::int32_t seconds, std::int32_t ms)
{
    const __int128 newBase = static_cast<__int128>(base) + seconds;
    if (newBase < 0 || newBase > static_cast<__int128>(std::numeric_limits<std::uint64_t>::max()))
        return;
    for (const K& k : list)
        if (!fitsOffset(static_cast<__int128>(k.offsetMs) + ms))
            return;
    base = static_cast<std::uint64_t>(newBase);
    for (K& k : list)
        k.offsetMs += ms;
}

// A keyframe's time by index: a bad index (negative or past the end) throws std::out_of_range,
// so a caller cannot take 0 for a time.
template <class K> std::int32_t offsetAt(const std::vector<K>& list, std::int64_t index)
{
    if (index < 0 || index >= static_cast<std::int64_t>(list.size()))
        throw std::out_of_range("keyframe index out of range");
    return list[static_cast<std::size_t>(index)].offsetMs;
}

template <class K> void setOffsetAt(std::vector<K>& list, std::int64_t index, std::int32_t ms)
{
    if (index < 0 || index >= static_cast<std::int64_t>(list.size()))
        throw std::out_of_range("keyframe index out of range");
    list[static_cast<std::size_t>(index)].offsetMs = ms;
}

// The other accessors with a bad index or an empty list answer 0 or do nothing.
template <class K> void removeAt(std::vector<K>& list, std::int64_t index)
{
    if (index >= 0 && index < static_cast<std::int64_t>(list.size()))
        list.erase(list.begin() + index);
}

template <class K> bool covers(bool timed, const std::vector<K>& list, std::int32_t ms)
{
    if (!timed)
        return true;
    return !list.empty() && list.front().offsetMs <= ms && ms <= list.back().offsetMs;
}

template <class K> std::int32_t indexAt(const std::vector<K>& list, std::int32_t ms)
{
    const auto it = lowerBound(list, ms);
    return it == list.end() ? -1 : static_cast<std::int32_t>(it - list.begin());
}

// Ordered insert: appended after a lower last offset, else before the first offset not below it.
template <class K> void insertOrdered(std::vector<K>& list, K frame)
{
    if (list.empty() || list.back().offsetMs < frame.offsetMs) {
        list.push_back(std::move(frame));
        return;
    }
    list.insert(lowerBound(list, frame.offsetMs), std::move(frame));
}

// The other list's keyframes moved by shiftMs, or false when one would not fit.
template <class K> bool shiftedCopy(const std::vector<K>& theirs, __int128 shiftMs, std::vector<K>& out)
{
    out = theirs;
    for (K& k : out) {
        const __int128 offset = k.offsetMs + shiftMs;
        if (!fitsOffset(offset))
            return false;
        k.offsetMs = static_cast<std::int32_t>(offset);
    }
    return true;
}

} // namespace shapekeys
