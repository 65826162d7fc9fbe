#pragma once
// Zoom and time-to-pixel mapping of the time belt: the body shows a zoomed window centred on
// the play position, the overview strip the whole loaded range (the day and its extra hours).
// Zoom is a magnification of the whole range: 1.0 shows it all across the usable width.
#include <cstdint>

class MTTimebeltScale
{
public:
    // Visible spans (seconds) between which the plus and minus buttons step.
    static constexpr std::int32_t kStepSpans[8] = { 0, 300, 600, 1800, 3600, 21600, 43200, 172800 };

    // Takes the extra-hour settings and resets zoom and centre (window creation).
    void init(std::int32_t extraBefore, std::int32_t extraAfter);
    // A new client width; nothing changes while the width is not positive.
    void resize(int width);
    // Derived values after a change of zoom or size; a width of 0 leaves everything as it was.
    void recompute();
    // Limited to [minZoom, maxZoom], lower limit first; marks the body dirty.
    void setZoom(float z);
    float limit(float z) const;

    // t is UTC, viewDayStart the drawn day's start; r is relative to it.
    double bodyX(std::int64_t t, std::int64_t viewDayStart) const;
    std::int64_t timeAtBodyX(double x, std::int64_t viewDayStart) const;
    double overviewX(double r) const;
    std::int64_t offsetAtOverviewX(double x) const;

    // The target zoom of a plus (true) or minus step from zoom z over a range of rangeSeconds.
    float stepTarget(bool plus, float z, std::int64_t rangeSeconds) const;
    // A preset of `seconds` across the width (0 gives an infinite target, limited to maxZoom).
    float presetTarget(std::int64_t rangeSeconds, std::int64_t seconds) const;
    // The context menu's mark: -1 "Max" at minZoom, -2 "Min" at maxZoom, else the visible seconds.
    std::int64_t menuPreset(std::int64_t rangeSeconds) const;
    // Zoom of an animation from `from` to `to` after `elapsed` of `duration` seconds.
    static float animatedZoom(float from, float to, float elapsed, float duration);
    // The wheel's step: x1.1 for a positive delta, x0.9 otherwise; limited, dirty.
    void wheel(int delta);
    // The overview end with a daylight-saving change of shiftSeconds inside the range (0: none).
    void setDaylightShift(std::int32_t shiftSeconds);

    std::int32_t extraHoursBefore = 1;
    std::int32_t extraHoursAfter = 1;
    float maxZoom = 1.0f;
    float minZoom = 1.0f;
    double beforeSeconds = 3600;
    double afterSeconds = 3600;
    double rangeStartOffset = -3600;
    double overviewEndOffset = 90000;
    bool dirty = true;
    bool overviewDirty = true;
    double sideMargin = 0;
    double centreX = 0;
    double usableWidth = 0;
    float zoom = 1.0f;
    double viewCentre = 43200;
    int clientWidth = 0;
    double totalSpan = 93600;
    double overviewCentre = 46800;
    double overviewStartX = 0;
    double overviewEndX = 0;
    double secondsPerPixel = 0;
    double pixelsPerSecond = 0;
    double overviewPixelsPerSecond = 0;
};
