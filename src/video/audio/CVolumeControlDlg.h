#pragma once
// The volume balloon under the title bar's volume button: a vertical slider over the process-wide
// audio volume (0 at the bottom of the track, 100 at the top). The audio decoders read the value
// for every packet, so a change is heard at once; the profile gets it when the balloon closes.
#include "ui/UIPopoverDialog.h"

#include <atomic>

class QFont;

class CVolumeControlDlg : public UIPopoverDialog
{
public:
    static constexpr int kContentWidth = 30;
    static constexpr int kContentHeight = 138;

    // volume: null edits audioVolume().
    explicit CVolumeControlDlg(QWidget* anchorWidget, std::atomic<int>* volume = nullptr);

    // Opens the balloon modally under the button; does nothing while one is open. Returns the
    // modal result, or -1 when it did not open.
    static int showFor(QWidget* button);
    static bool isOpen();

    // Also sets the content size, 30 x 138 at the UI scale.
    void setAnchor(int side, const UIRect& anchorRect, bool noArrow) override;

    int OnCreate() override;
    void OnDestroy() override;
    void onDraw(UIGr& gr) override;
    void onLButtonDown(QPoint p) override;
    void onMouseMove(QPoint p, bool leftDown) override;
    void onLButtonUp(QPoint p, QPoint global) override;

    // Sets the volume from a client point: the track's top is 100, its bottom 0.
    void setValueFromPoint(QPoint p);
    // The same rule on numbers.
    static int valueAt(float y, float trackTop, float trackLength);

    int value() const;
    bool dragging = false;
    float trackTop = 0.0f;
    float trackLength = 0.0f;

private:
    bool insideWindow(QPoint clientPoint) const;

    std::atomic<int>* m_volume;
    const QFont* m_valueFont = nullptr;
};
