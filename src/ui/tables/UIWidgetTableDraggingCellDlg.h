#pragma once
// The small top-level window that shows a dragged table cell under the pointer. It runs modally
// inside the owner's press handler, so the whole drag is one nested loop: it follows the cursor,
// reports each move to its delegate, and on release glides for 0.1 s into the slot where the
// item will land before it reports the drop and closes.
#include "core/CFStopwatch.h"
#include "ui/UIDialog.h"

#include <QImage>
#include <QPoint>

#include <vector>

class UIWidgetTableDraggingCellDlg;

class UIWidgetTableDraggingCellDlgDelegate
{
public:
    virtual ~UIWidgetTableDraggingCellDlgDelegate() = default;
    // The cursor (screen point) moved while dragging.
    virtual void onDragMoved(UIWidgetTableDraggingCellDlg* window, QPoint screenPoint) = 0;
    // Offset from the cell's starting place to where it would be dropped for this cursor.
    virtual QPoint dragOffset(UIWidgetTableDraggingCellDlg* window, QPoint screenPoint) = 0;
    // The drag ended with the cursor at the point.
    virtual void onDragDropped(UIWidgetTableDraggingCellDlg* window, QPoint screenPoint) = 0;
};

class UIWidgetTableDraggingCellDlg : public UIDialog
{
public:
    static constexpr std::uint32_t kTimerRepaint = 1;
    static constexpr std::uint32_t kTimerGlide = 2;
    static constexpr std::uint32_t kTimerClose = 3;
    static constexpr int kTickMs = 10;
    static constexpr double kGlideSeconds = 0.1;

    explicit UIWidgetTableDraggingCellDlg(QWidget* parentWindow);
    ~UIWidgetTableDraggingCellDlg() override;

    // Where the window stands after `elapsed` seconds of the glide from release to target.
    static QPoint glidePosition(QPoint release, QPoint target, double elapsedSeconds);
    // The marching outline's dash pattern for frame n (0..7); even length, as QPen wants.
    static std::vector<qreal> dashPattern(int frame);
    // The frame the outline shows after `elapsed` seconds: int(elapsed × 30) mod 8.
    static int dashFrame(double elapsedSeconds);

    int OnCreate() override;
    bool OnInitDialog() override;
    void OnDestroy() override;
    void onDraw(UIGr& gr) override;
    void onMouseMove(QPoint p, bool leftDown) override;
    void onLButtonUp(QPoint p, QPoint global) override;

    // The pointer reached a screen point (a move message or the cursor read by the timer).
    void followCursor(QPoint global);
    // The button came up with the cursor at the point (also called by an owner that received
    // the release itself).
    void release(QPoint global);

    QPoint grabOffset;
    QPoint startPos;
    QPoint releasePos;
    QPoint targetPos;
    QPoint dropPoint;
    QImage cellBitmap; // a copy sharing the row's pixels: the row may be recycled meanwhile
    int cellWidth = 0;
    int cellHeight = 0;
    int dragIndex = -1; // the dragged row, for receivers other than the source table
    UIWidgetTableDraggingCellDlgDelegate* delegate = nullptr;
    CFStopwatch stopwatch;
    bool dropping = false;
    bool tracking = true;

protected:
    void onTimer(std::uint32_t id) override;

private:
    QPoint windowPosFor(QPoint cursor) const;
    void moveWindowTo(QPoint topLeft);

    QPoint m_lastCursor { -1000000, -1000000 };
};
