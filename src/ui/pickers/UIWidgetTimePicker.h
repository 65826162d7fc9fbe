#pragma once
// A time of day of the server's zone in large digits with small arrows that step hours, minutes
// or seconds and repeat while held (first after 300 ms, then every 150 ms), optionally beside an
// analog clock. Every press, repeat and release goes to the delegate.
#include "core/CFZonedTime.h"
#include "ui/UIWidget.h"
#include "ui/draw/UIGrDrawerClock.h"

#include <QPointF>
#include <QRect>
#include <QRectF>

#include <array>
#include <cstdint>

class QFont;
class UIWidgetTimePicker;

class UIWidgetTimePickerDelegate
{
public:
    virtual ~UIWidgetTimePickerDelegate() = default;
    // phase 0 pressed, 1 auto-repeat step, 2 released; change is the applied step in seconds.
    virtual void onTimeChanged(UIWidgetTimePicker* picker, std::int64_t time, std::int64_t change, int phase)
        = 0;
};

class UIWidgetTimePicker : public UIWidget
{
public:
    static constexpr std::uint32_t kTimerRepeat = 1;
    static constexpr int kFirstRepeatMs = 300;
    static constexpr int kRepeatMs = 150;
    static constexpr int kFirstArrowId = 100;

    UIWidgetTimePicker();

    void setTime(std::int64_t time);
    // The range limits later steps; the time itself is kept as given.
    void setTimeWithRange(std::int64_t time, std::int64_t minimum, std::int64_t maximum);
    // The range becomes the server-zone day that holds the time (23 or 25 hours on a change day).
    void setTimeWithinDay(std::int64_t time);
    void showSeconds() { fieldCount = 3; }
    void showClock() { clockShown = true; }
    void resetArrowStyle() { arrowStyle = 1; }
    void setDelegate(UIWidgetTimePickerDelegate* d) { delegate = d; }
    // Digits at 0.82 of the height in place of 0.65; call before the first layout.
    void setLargeDigits();

    // The boxes, arrows and clock from the size; run by the first paint and on a size change.
    void layout();
    // Seconds an arrow steps (0 for no arrow).
    std::int64_t stepForArrow(int id) const;
    // Applies the current step (phases 1 and 2) within the range and reports it.
    void step(int phase);
    std::int64_t time() const { return static_cast<std::int64_t>(zoned.utcSeconds); }
    int arrowCount() const { return arrowStyle == 3 ? 2 : 2 * fieldCount; }
    // The hour as shown: 24 at the end of a day range.
    int shownHour() const { return rangeOn && time() == maximum ? 24 : zoned.serverTime.hour; }

    void draw(UIGr& gr, const UIRect& client) override;
    void drawIntoDialog(UIGr& gr) override;
    void applyRect() override;
    void onTimer(std::uint32_t id) override;

    int hoverId = -1;
    int pressedId = -1;
    const QFont* digitFont = nullptr;
    float digitScale = 0.65f;
    CFZonedTime zoned;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    bool rangeOn = false;
    float digitWidth = 0, digitHeight = 0; // width 0: not laid out
    std::array<QRectF, 3> digitBoxes {};
    std::array<QRectF, 2> colonBoxes {};
    std::array<QRect, 6> arrowRects {};
    std::array<std::array<QPointF, 3>, 6> arrowTriangles {};
    UIGrDrawerClock clock { 1, 1, 20, 20 };
    bool clockShown = false;
    UIWidgetTimePickerDelegate* delegate = nullptr;
    int arrowStyle = 1; // 0 up/down, 1 left/right above, 2 below, 3 one pair around the time
    std::uint32_t textColor = 0xFF000000;
    std::uint32_t dimColor = 0xFF000000;
    std::uint32_t disabledColor = 0xFF000000;
    std::uint32_t disabledDimColor = 0xFF000000;
    int fieldCount = 3;
    bool pressed = false;
    bool autoRepeat = false;
    bool repeated = false;
    std::int64_t stepSeconds = 0;
    bool laidOut = false;
    static float arrowHalf; // u: 3 × the UI scale

protected:
    void onWindowCreated() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void render();
    void paintTime(UIGr& gr, float dx, float dy, std::uint32_t text);
    int arrowAt(QPoint p) const;
};
