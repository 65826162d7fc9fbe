// Keyframes and timed positions. Offsets are milliseconds after the base time in 32 bits; the
// arithmetic that makes them runs in 64 bits, so a moment that does not fit is hidden and an
// insert, shift or merge that would not fit is refused instead of wrapping.
#include "shapes/UIShapeDrawer.h"
#include "shapes/UIShapeKeyframeList.h"

#include <algorithm>
#include <cmath>
#include <limits>

float shapekeys::fadeAt(
    std::int32_t d, std::uint16_t ms, std::int32_t first, std::int32_t last, float fadeIn, float fadeOut)
{
    // Seconds after the base time (whole, then the milliseconds), as the fades count them.
    const std::int64_t wholeSeconds = (static_cast<std::int64_t>(d) - ms) / 1000;
    const float t = static_cast<float>(wholeSeconds) + static_cast<float>(ms) / 1000.0f;
    const float f0 = static_cast<float>(first) / 1000.0f;
    const float f1 = static_cast<float>(last) / 1000.0f;
    float opacity = 1.0f;
    if (fadeIn > 0.0f && f0 <= t && t <= f0 + fadeIn)
        opacity = (t - f0) / fadeIn;
    if (fadeOut > 0.0f && f1 - fadeOut <= t && t <= f1)
        opacity = (f1 - t) / fadeOut;
    return opacity;
}

void UIShapeDrawer::shiftTime(std::int32_t seconds, std::int32_t milliseconds)
{
    shapekeys::shift(keyframes, baseTime, seconds, milliseconds);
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
    return shapekeys::offsetAt(keyframes, index);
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
    shapekeys::setOffsetAt(keyframes, index, ms);
}

void UIShapeDrawer::removeKeyframe(std::int64_t index)
{
    shapekeys::removeAt(keyframes, index);
}

bool UIShapeDrawer::coversTime(std::int32_t ms) const
{
    return shapekeys::covers(timed, keyframes, ms);
}

std::int32_t UIShapeDrawer::keyframeIndexAt(std::int32_t ms) const
{
    return shapekeys::indexAt(keyframes, ms);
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
    if (!shapekeys::momentOffset(seconds, milliseconds, baseTime, offset))
        return;
    // An equal offset is not replaced: the new keyframe goes before it.
    shapekeys::insertOrdered(keyframes, ShapeKeyframe { offset, kx, ky, kw, kh });
}

void UIShapeDrawer::setTime(std::int64_t seconds, std::uint16_t milliseconds)
{
    if (!timed || keyframes.empty())
        return;
    std::int32_t d = 0;
    const bool fits = shapekeys::momentOffset(seconds, milliseconds, baseTime, d);
    if (!fits || d < keyframes.front().offsetMs || d > keyframes.back().offsetMs) {
        currentKeyframe = -1;
        x = y = w = h = 0.0f;
        hidden = true;
        return;
    }
    fadeOpacity = shapekeys::fadeAt(
        d, milliseconds, keyframes.front().offsetMs, keyframes.back().offsetMs, fadeIn, fadeOut);
    setOpacity(fadeOpacity);
    hidden = false;

    const auto k = shapekeys::lowerBound(keyframes, d);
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
    std::vector<ShapeKeyframe> theirs;
    if (!shapekeys::shiftedCopy(other->keyframes, shift, theirs))
        return;
    keyframes.insert(keyframes.end(), theirs.begin(), theirs.end());
}

void UIShapeDrawer::clampFades()
{
    // A fade read as no number is none.
    if (!std::isfinite(fadeIn))
        fadeIn = 0.0f;
    if (!std::isfinite(fadeOut))
        fadeOut = 0.0f;
    // Through the keyframe accessors, so the polygon's vertex keyframes are fitted the same way.
    if (keyframeCount() == 0)
        return;
    const float span
        = static_cast<float>(static_cast<std::int64_t>(lastKeyframeTime()) - firstKeyframeTime()) / 1000.0f;
    // Keyframes whose times run backwards leave no room.
    const float sum = fadeIn + fadeOut;
    if (sum > span && !(span > 0.0f && sum > 0.0f)) {
        fadeIn = fadeOut = 0.0f;
    } else if (sum > span) {
        fadeIn = std::floor(fadeIn / sum * span * 10.0f) / 10.0f;
        fadeOut = std::floor(fadeOut / sum * span * 10.0f) / 10.0f;
    }
}
