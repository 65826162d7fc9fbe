// Keyframes and timed positions. Offsets are milliseconds after the base time in 32 bits; the
// arithmetic that makes them runs in 64 bits, so a moment that does not fit is hidden and an
// insert, shift or merge that would not fit is refused instead of wrapping.
#include "shapes/UIShapeDrawer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

bool fitsOffset(std::int64_t value)
{
    return value >= std::numeric_limits<std::int32_t>::min()
        && value <= std::numeric_limits<std::int32_t>::max();
}

// (seconds - base) x 1000 + ms, or false when it does not fit an offset.
bool momentOffset(std::int64_t seconds, std::uint16_t ms, std::uint64_t base, std::int32_t& offset)
{
    const __int128 value = (static_cast<__int128>(seconds) - static_cast<__int128>(base)) * 1000 + ms;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return false;
    offset = static_cast<std::int32_t>(value);
    return true;
}

std::vector<ShapeKeyframe>::const_iterator lowerBound(const std::vector<ShapeKeyframe>& list, std::int32_t ms)
{
    return std::lower_bound(list.begin(), list.end(), ms,
        [](const ShapeKeyframe& k, std::int32_t value) { return k.offsetMs < value; });
}

} // namespace

void UIShapeDrawer::shiftTime(std::int32_t seconds, std::int32_t milliseconds)
{
    const __int128 newBase = static_cast<__int128>(baseTime) + seconds;
    if (newBase < 0 || newBase > static_cast<__int128>(std::numeric_limits<std::uint64_t>::max()))
        return;
    for (const ShapeKeyframe& k : keyframes)
        if (!fitsOffset(static_cast<std::int64_t>(k.offsetMs) + milliseconds))
            return;
    baseTime = static_cast<std::uint64_t>(newBase);
    for (ShapeKeyframe& k : keyframes)
        k.offsetMs += milliseconds;
}

std::int64_t UIShapeDrawer::keyframeCount() const
{
    return static_cast<std::int64_t>(keyframes.size());
}

std::int32_t UIShapeDrawer::firstKeyframeTime() const
{
    return keyframes.empty() ? 0 : keyframes.front().offsetMs;
}

std::int32_t UIShapeDrawer::lastKeyframeTime() const
{
    return keyframes.empty() ? 0 : keyframes.back().offsetMs;
}

std::int32_t UIShapeDrawer::keyframeTime(std::int64_t index) const
{
    if (index < 0 || index >= keyframeCount())
        return 0;
    return keyframes[static_cast<std::size_t>(index)].offsetMs;
}

void UIShapeDrawer::setFirstKeyframeTime(std::int32_t ms)
{
    if (!keyframes.empty())
        keyframes.front().offsetMs = ms;
}

void UIShapeDrawer::setLastKeyframeTime(std::int32_t ms)
{
    if (!keyframes.empty())
        keyframes.back().offsetMs = ms;
}

void UIShapeDrawer::setKeyframeTime(std::int64_t index, std::int32_t ms)
{
    if (index >= 0 && index < keyframeCount())
        keyframes[static_cast<std::size_t>(index)].offsetMs = ms;
}

void UIShapeDrawer::removeKeyframe(std::int64_t index)
{
    if (index >= 0 && index < keyframeCount())
        keyframes.erase(keyframes.begin() + index);
}

bool UIShapeDrawer::coversTime(std::int32_t ms) const
{
    if (!timed)
        return true;
    return !keyframes.empty() && keyframes.front().offsetMs <= ms && ms <= keyframes.back().offsetMs;
}

std::int32_t UIShapeDrawer::keyframeIndexAt(std::int32_t ms) const
{
    const auto it = lowerBound(keyframes, ms);
    return it == keyframes.end() ? -1 : static_cast<std::int32_t>(it - keyframes.begin());
}

void UIShapeDrawer::makeMovable(std::uint64_t baseTimeSeconds)
{
    timed = true;
    baseTime = baseTimeSeconds;
    keyframes.clear();
    currentKeyframe = -1;
}

void UIShapeDrawer::appendKeyframe(std::int32_t ms)
{
    keyframes.push_back({ ms, x, y, w, h });
}

void UIShapeDrawer::addKeyframe(std::int64_t seconds, std::uint16_t milliseconds)
{
    insertKeyframe(seconds, milliseconds, x, y, w, h);
}

void UIShapeDrawer::insertKeyframe(
    std::int64_t seconds, std::uint16_t milliseconds, float kx, float ky, float kw, float kh)
{
    std::int32_t offset = 0;
    if (!momentOffset(seconds, milliseconds, baseTime, offset))
        return;
    const ShapeKeyframe frame { offset, kx, ky, kw, kh };
    if (keyframes.empty() || keyframes.back().offsetMs < offset) {
        keyframes.push_back(frame);
        return;
    }
    // An equal offset is not replaced: the new keyframe goes before it.
    keyframes.insert(lowerBound(keyframes, offset), frame);
}

void UIShapeDrawer::setTime(std::int64_t seconds, std::uint16_t milliseconds)
{
    if (!timed || keyframes.empty())
        return;
    std::int32_t d = 0;
    const bool fits = momentOffset(seconds, milliseconds, baseTime, d);
    if (!fits || d < keyframes.front().offsetMs || d > keyframes.back().offsetMs) {
        currentKeyframe = -1;
        x = y = w = h = 0.0f;
        hidden = true;
        return;
    }
    // Seconds after the base time (whole, then the milliseconds), as the fades count them.
    const std::int64_t wholeSeconds = (static_cast<std::int64_t>(d) - milliseconds) / 1000;
    const float t = static_cast<float>(wholeSeconds) + static_cast<float>(milliseconds) / 1000.0f;
    const float f0 = static_cast<float>(keyframes.front().offsetMs) / 1000.0f;
    const float f1 = static_cast<float>(keyframes.back().offsetMs) / 1000.0f;
    fadeOpacity = 1.0f;
    if (fadeIn > 0.0f && f0 <= t && t <= f0 + fadeIn)
        fadeOpacity = (t - f0) / fadeIn;
    if (fadeOut > 0.0f && f1 - fadeOut <= t && t <= f1)
        fadeOpacity = (f1 - t) / fadeOut;
    setOpacity(fadeOpacity);
    hidden = false;

    const auto k = lowerBound(keyframes, d);
    if (k->offsetMs == d) {
        currentKeyframe = k - keyframes.begin();
        x = k->x;
        y = k->y;
        w = k->w;
        h = k->h;
        return;
    }
    const auto p = k - 1;
    currentKeyframe = -1;
    const float ratio = static_cast<float>(static_cast<std::int64_t>(d) - p->offsetMs)
        / static_cast<float>(static_cast<std::int64_t>(k->offsetMs) - p->offsetMs);
    x = p->x + (k->x - p->x) * ratio;
    y = p->y + (k->y - p->y) * ratio;
    w = p->w + (k->w - p->w) * ratio;
    h = p->h + (k->h - p->h) * ratio;
}

void UIShapeDrawer::makeStatic()
{
    if (!keyframes.empty()) {
        const ShapeKeyframe first = keyframes.front();
        x = first.x;
        y = first.y;
        w = first.w;
        h = first.h;
    }
    keyframes.clear();
    timed = false;
    currentKeyframe = -1;
    baseTime = 0;
}

void UIShapeDrawer::appendKeyframesOf(std::shared_ptr<UIShapeDrawer> other)
{
    if (!other || other->type != type)
        return;
    const __int128 shift = (static_cast<__int128>(other->baseTime) - static_cast<__int128>(baseTime)) * 1000;
    // A copy, so that merging a shape with itself reads only the keyframes it had.
    const std::vector<ShapeKeyframe> theirs = other->keyframes;
    for (const ShapeKeyframe& k : theirs) {
        const __int128 offset = k.offsetMs + shift;
        if (offset < std::numeric_limits<std::int32_t>::min()
            || offset > std::numeric_limits<std::int32_t>::max())
            return;
    }
    for (ShapeKeyframe k : theirs) {
        k.offsetMs = static_cast<std::int32_t>(k.offsetMs + shift);
        keyframes.push_back(k);
    }
}

void UIShapeDrawer::clampFades()
{
    if (keyframes.empty())
        return;
    const float span = static_cast<float>(
                           static_cast<std::int64_t>(keyframes.back().offsetMs) - keyframes.front().offsetMs)
        / 1000.0f;
    const float sum = fadeIn + fadeOut;
    if (sum > span) {
        fadeIn = std::floor(fadeIn / sum * span * 10.0f) / 10.0f;
        fadeOut = std::floor(fadeOut / sum * span * 10.0f) / 10.0f;
    }
}
