#pragma once
// A horizontal track with one knob, or two in range mode (a low and a high value drawn as two
// half-discs joined by a gradient). It can snap to a step, shows ticks, draws each value beside
// its knob and tells a delegate about every change.
#include "ui/UIWidget.h"

#include <cstdint>
#include <string>

class QFont;
class UIWidgetSlider;

class UIWidgetSliderDelegate
{
public:
    virtual ~UIWidgetSliderDelegate() = default;
    virtual void onSliderChanged(UIWidgetSlider* slider, int knob, float value) = 0;
};

class UIWidgetSlider : public UIWidget
{
public:
    UIWidgetSlider();

    void setColors(std::uint32_t knob, std::uint32_t track, std::uint32_t hover, std::uint32_t pressed);
    void setLabel(const std::wstring& text, int width, const QFont* font);
    // The track and knob geometry from the size, label width and paddings.
    void updateGeometry();

    // The x of a value; the track start when the range or the track has no length.
    float positionOf(float value) const;
    // The value at an x, snapped to the step and clamped to the range (no range: the minimum).
    float valueAt(float x) const;
    // Knob 0 with one knob; in range mode the nearer one, ties to knob 1.
    int nearestKnob(int x) const;
    // Moves knob i to the point's value (range knobs do not pass each other); the delegate is
    // told when the value changed.
    void setFromPoint(int knob, int x);
    // The ticks' spacing in value units: the step, or ten steps when steps are under 2 pixels
    // apart; 0 = no ticks.
    float tickSpacing() const;
    // The value text of knob i goes right of its knob (else left of it).
    bool valueTextRightOfKnob(int knob) const;

    void draw(UIGr& gr, const UIRect& client) override;
    void applyRect() override;

    UIWidgetSliderDelegate* delegate = nullptr;
    bool vertical = false; // only flagged: no vertical geometry, drawing or dragging
    std::uint32_t knobColor = 0xFFFFFFFF;
    std::uint32_t trackColor = 0xFF808080;
    std::uint32_t hoverKnobColor = 0xFFFFC864;
    std::uint32_t pressedKnobColor = 0xFFFFA500;
    const QFont* labelFont = nullptr;
    const QFont* valueFont = nullptr;
    float minimum = 0, maximum = 100;
    float threshold = 50; // one knob: a value above it puts its text left of the knob
    float values[2] = { 0, 0 };
    float step = 0; // 0 = continuous, no ticks
    int trackStart = 0, knobTop = 0, trackLength = 0, knobDiameter = 0;
    float knobRadius = 0;
    int leftPadding = 0, rightPadding = 0;
    bool dragging = false;
    int hoverKnob = -1, pressedKnob = -1;
    std::wstring labelText;
    int labelWidth = 0; // 0 = no label
    int labelAlignment = 1;
    bool rangeMode = false;
    std::wstring key; // the owner's name for the slider

protected:
    void onWindowCreated() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void takeFonts();
};
