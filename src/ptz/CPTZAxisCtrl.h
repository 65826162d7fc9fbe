#pragma once
// The pan/tilt pad and the one-axis (zoom) bar of the PTZ tool window: a drag gives speeds
// from the knob's distance to the centre, a release or leaving gives speed 0 and the knob
// slides back in 50 ms, ignoring input meanwhile.
#include "core/CFStopwatch.h"
#include "ui/UIWidget.h"

class QImage;

// Where the controls send what the user does (the tool window).
class PTZAxisListener
{
public:
    virtual ~PTZAxisListener() = default;
    virtual void onPanTilt(float x, float y) = 0; // screen sense: y down-positive
    virtual void onPanTiltStop() = 0;
    virtual void onZoom(float value) = 0;
    // The camera was moved by hand: the current-preset mark goes.
    virtual void onManualMove() = 0;
};

class CPTZAxisCtrl : public UIWidget
{
public:
    static constexpr std::uint32_t kTimerReturn = 1;
    static constexpr float kReturnSeconds = 0.05f;

    PTZAxisListener* listener = nullptr;
    bool dragging = false;
    bool animating = false;
    bool inputEnabled = true;
    CFStopwatch releaseWatch;

    void onTimer(std::uint32_t id) override;
    // The share of the knob's offset still shown while it slides back.
    float returnFactor() const;

    // Mouse points in client coordinates (the events call these; tests too).
    void pressAt(QPoint p);
    void moveTo(QPoint p);
    void release();

protected:
    virtual void moveStep(QPoint p) = 0;
    virtual void releaseStep() = 0;
    virtual void centre() = 0;
    void startReturn();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class CPTZTwoAxisCtrl : public CPTZAxisCtrl
{
public:
    CPTZTwoAxisCtrl();
    float x = 0.0f, y = 0.0f;

    void draw(UIGr& gr, const UIRect& client) override;
    void drawIntoDialog(UIGr& gr) override;

protected:
    void moveStep(QPoint p) override;
    void releaseStep() override;
    void centre() override { x = y = 0.0f; }
};

class CPTZOneAxisCtrl : public CPTZAxisCtrl
{
public:
    CPTZOneAxisCtrl();
    float value = 0.0f;

    void draw(UIGr& gr, const UIRect& client) override;
    void drawIntoDialog(UIGr& gr) override;

protected:
    void moveStep(QPoint p) override;
    void releaseStep() override;
    void centre() override { value = 0.0f; }
    void onWindowCreated() override;

private:
    const QImage* m_plusIcon = nullptr;
    const QImage* m_minusIcon = nullptr;
};
