#pragma once
// An on/off switch: a pill-shaped track with a round knob that is clicked or dragged and then
// glides to its end (at most 0.15 s) while "ON" and "OFF" cross-fade beside it. The delegate
// hears the new state when the glide has ended.
#include "core/CFAnimator.h"
#include "ui/UIWidget.h"

#include <QPoint>
#include <QRect>

#include <cstdint>

class QBrush;
class QFont;
class UIWidgetSwitch;

class UIWidgetSwitchDelegate
{
public:
    virtual ~UIWidgetSwitchDelegate() = default;
    virtual void onSwitchChanged(UIWidgetSwitch* widget, bool on) = 0;
};

class UIWidgetSwitch : public UIWidget
{
public:
    static constexpr std::uint32_t kTimerGlide = 1;
    static constexpr int kGlideTickMs = 10;
    static constexpr float kGlideSeconds = 0.15f;

    // Where the knob goes at a release with the knob at fraction f (0 off .. 1 on) of its way,
    // and in how many seconds: a click toggles, a drag past the middle toggles, a short drag
    // springs back.
    struct Glide {
        bool target;
        float seconds;
    };
    static Glide glideFor(bool on, float f);

    UIWidgetSwitch();

    // The geometry from the size and placement.
    void updateGeometry();
    bool isGliding() const { return hasTimer(kTimerGlide); }
    // The knob's x as drawn now.
    float currentKnobX();

    void draw(UIGr& gr, const UIRect& client) override;
    void applyRect() override;
    void onTimer(std::uint32_t id) override;

    UIWidgetSwitchDelegate* delegate = nullptr;
    bool on = false;
    bool target = false;
    bool dragging = false;
    bool hover = false;
    QPoint pressPoint;
    std::uint32_t textColor = 0xFF000000;
    std::uint32_t knobColor = 0xFF808080; // also the outline's
    std::uint32_t hoverOutlineColor = 0xFFFFA500;
    std::uint32_t draggingOutlineColor = 0xFF808080;
    const QFont* font = nullptr;
    float trackHeight = 0, trackWidth = 0, trackX = 0, trackY = 0, knobDiameter = 0;
    float knobX = 0, knobXAtPress = 0, knobXOff = 0, knobXOn = 0, knobY = 0;
    QRect hitRect;
    const QBrush* backgroundBrush = nullptr; // none: the parent's backdrop shows
    int placement = 3; // 3: track at the right, text to its left; else track at the left
    CFAnimator animator; // scalar 0 = knob x
    float glideSeconds = 0; // of the last glide

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    float fractionOf(float x) const;
};
