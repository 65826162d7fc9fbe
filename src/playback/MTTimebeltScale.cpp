/*
 * Converts between times and pixels for a zoomed body and an unzoomed overview that share one
 * centre column. The inputs are the extra hours, the width, the zoom and viewCentre; recompute
 * derives the ratios from them and has to follow each change of span, width or zoom. Until resize
 * has supplied a positive width, the ratios stay 0. The dirty flags are only set here, and the
 * owner clears them.
 */
#include "playback/MTTimebeltScale.h"

#include <algorithm>
#include <cmath>

void MTTimebeltScale::init(std::int32_t extraBefore, std::int32_t extraAfter)
{
    extraHoursBefore = extraBefore;
    extraHoursAfter = extraAfter;
    beforeSeconds = extraBefore * 3600.0;
    afterSeconds = extraAfter * 3600.0;
    totalSpan = beforeSeconds + afterSeconds + 86400.0;
    overviewCentre = totalSpan / 2;
    rangeStartOffset = -beforeSeconds;
    overviewEndOffset = 86400.0 + afterSeconds; // the range's end, whatever the hours before it
    zoom = 1.0f;
    minZoom = 1.0f;
    // The middle of the whole range, relative to the day's start. With 2 hours before and none
    // after, the range is -7200 to 86400 and its middle 43200 - 3600 = 39600.
    viewCentre = 43200.0 + (extraAfter - extraBefore) * 1800.0;
    dirty = overviewDirty = true;
    recompute();
}

void MTTimebeltScale::resize(int width)
{
    if (width <= 0 || width == clientWidth)
        return;
    clientWidth = width;
    centreX = width * 0.5;
    usableWidth = width - 2 * sideMargin;
    recompute();
    dirty = true;
}

void MTTimebeltScale::recompute()
{
    if (usableWidth <= 0)
        return;
    // The largest zoom shows ten pixels per second. A span of 93600 over 936 pixels gives 1000,
    // and then 93600 / (936 * 1000) = 0.1 seconds per pixel. The zoom is limited before the ratios
    // are computed, since a wider window lowers this maximum.
    maxZoom = static_cast<float>(totalSpan / usableWidth * 10.0);
    minZoom = 1.0f;
    if (zoom > maxZoom)
        zoom = maxZoom;
    secondsPerPixel = totalSpan / (usableWidth * zoom);
    pixelsPerSecond = usableWidth * zoom / totalSpan;
    overviewPixelsPerSecond = usableWidth / totalSpan;
    overviewStartX = overviewX(std::trunc(rangeStartOffset));
    overviewEndX = overviewX(std::trunc(overviewEndOffset));
}

float MTTimebeltScale::limit(float z) const
{
    // NaN fails every comparison and would slip through min and max unpredictably, so it is caught
    // first.
    if (std::isnan(z))
        return minZoom;
    return std::min(std::max(z, minZoom), maxZoom);
}

void MTTimebeltScale::setZoom(float z)
{
    zoom = limit(z);
    dirty = true;
    recompute();
}

double MTTimebeltScale::bodyX(std::int64_t t, std::int64_t viewDayStart) const
{
    return (static_cast<double>(t - viewDayStart) - viewCentre) * pixelsPerSecond + centreX;
}

std::int64_t MTTimebeltScale::timeAtBodyX(double x, std::int64_t viewDayStart) const
{
    return viewDayStart + static_cast<std::int64_t>(std::trunc((x - centreX) * secondsPerPixel + viewCentre));
}

double MTTimebeltScale::overviewX(double r) const
{
    // With an hour on each side and 936 pixels, r = -3600 lands at 0 and r = 90000 at 936.
    return (r - overviewCentre + beforeSeconds) * overviewPixelsPerSecond + centreX;
}

std::int64_t MTTimebeltScale::offsetAtOverviewX(double x) const
{
    if (overviewPixelsPerSecond <= 0)
        return 0;
    return static_cast<std::int64_t>(
        std::trunc((x - centreX) / overviewPixelsPerSecond + overviewCentre - beforeSeconds));
}

float MTTimebeltScale::stepTarget(bool plus, float z, std::int64_t rangeSeconds) const
{
    // At zoom 1 a range of 93600 is wholly visible and falls into step 6. Plus then takes span 5,
    // and the integer division 93600 / 21600 gives zoom 4.
    const auto visible = static_cast<std::int64_t>(std::trunc(static_cast<double>(rangeSeconds) / z));
    int i = -1;
    for (int k = 0; k < 7; ++k)
        if (kStepSpans[k] <= visible && visible < kStepSpans[k + 1]) {
            i = k;
            break;
        }
    const int j = plus ? i - 1 : i + 1;
    // Entry 0 of the table is 0 and must not become a divisor, so the steps end at maxZoom.
    if (j < 1)
        return maxZoom;
    if (j >= 7)
        return minZoom;
    return static_cast<float>(rangeSeconds / kStepSpans[j]);
}

float MTTimebeltScale::presetTarget(std::int64_t rangeSeconds, std::int64_t seconds) const
{
    if (seconds <= 0)
        return maxZoom;
    return limit(static_cast<float>(static_cast<double>(rangeSeconds) / static_cast<double>(seconds)));
}

std::int64_t MTTimebeltScale::menuPreset(std::int64_t rangeSeconds) const
{
    // Exact comparison works because limit returns the bounds themselves. Between them, zoom 26
    // over 93600 seconds gives 3600.
    if (zoom == minZoom)
        return -1;
    if (zoom == maxZoom)
        return -2;
    return static_cast<std::int64_t>(std::trunc(static_cast<double>(rangeSeconds) / zoom));
}

float MTTimebeltScale::animatedZoom(float from, float to, float elapsed, float duration)
{
    if (duration <= 0 || elapsed >= duration)
        return to;
    return from + (to - from) * elapsed / duration;
}

void MTTimebeltScale::wheel(int delta)
{
    // The factors are not inverse: one step in and one out leave 0.99 of the zoom.
    setZoom(zoom * (delta > 0 ? 1.1f : 0.9f));
}

void MTTimebeltScale::setDaylightShift(std::int32_t shiftSeconds)
{
    // Only the end of the overview moves; totalSpan and the ratios stay. A shift of -3600 with one
    // hour after puts the end at 86400 instead of 90000.
    overviewEndOffset = 86400.0 + afterSeconds + shiftSeconds;
    overviewDirty = true;
    recompute();
}
