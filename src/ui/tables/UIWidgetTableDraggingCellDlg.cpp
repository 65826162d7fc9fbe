/*
 * Moves a cell-sized window through three phases, each driven by its own timer: following the
 * pointer, gliding to the landing place, closing. Mouse moves and the repaint tick both end in
 * followCursor(), which stops acting once release() sets dropping. The owner must fill in the cell
 * size, grabOffset and delegate before the window is created, because the window's size and
 * position are worked out from them. With a delegate, the drop is reported when the glide ends,
 * and one tick later the dialog closes.
 */
#include "ui/tables/UIWidgetTableDraggingCellDlg.h"

#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QCursor>
#include <QPen>

#include <algorithm>
#include <cmath>

UIWidgetTableDraggingCellDlg::UIWidgetTableDraggingCellDlg(QWidget* parentWindow)
    : UIDialog(kTemplateId, parentWindow)
{
}

UIWidgetTableDraggingCellDlg::~UIWidgetTableDraggingCellDlg() = default;

// Scales the offset, not the end points, and truncates toward zero. From (100, 50) to (40, 80)
// after 0.05 s the factor is 0.5, which gives (70, 65). The clamp makes any time past 0.1 s land
// exactly on the target.
QPoint UIWidgetTableDraggingCellDlg::glidePosition(QPoint release, QPoint target, double elapsed)
{
    const double f = std::clamp(elapsed, 0.0, kGlideSeconds) / kGlideSeconds;
    const QPoint d = target - release;
    return release + QPoint(static_cast<int>(d.x() * f), static_cast<int>(d.y() * f));
}

std::vector<qreal> UIWidgetTableDraggingCellDlg::dashPattern(int frame)
{
    static const std::vector<qreal> kPatterns[8] = {
        { 1, 4, 3 },
        { 2, 4, 2 },
        { 3, 4, 1 },
        { 4, 4, 0.0001 },
        { 0.0001, 1, 4, 3 },
        { 0.0001, 2, 4, 2 },
        { 0.0001, 3, 4, 1 },
        { 0.0001, 4, 4, 0.0001 },
    };
    // The double modulo keeps the index in 0..7 for negative frames too: -1 becomes 7.
    std::vector<qreal> p = kPatterns[((frame % 8) + 8) % 8];
    // An odd pattern repeats once so that dashes and gaps keep alternating (period 16 stays 8).
    if (p.size() % 2 != 0) {
        const std::vector<qreal> once = p;
        p.insert(p.end(), once.begin(), once.end());
    }
    return p;
}

// At 0.5 s this is 15 mod 8 = 7. A frame lasts about 33 ms, so several repaint ticks show the same
// one.
int UIWidgetTableDraggingCellDlg::dashFrame(double elapsed)
{
    return static_cast<int>(elapsed * 30) % 8;
}

int UIWidgetTableDraggingCellDlg::OnCreate()
{
    if (UIDialog::OnCreate() == -1)
        return -1;
    setFrameStyle(1, 0);
    anchorPoint = {};
    arrowShift = {};
    fitBounds = {};
    noArrow = false;
    setCornerRadius(0);
    resizable = false;
    dialogWidth = cellWidth + 4;
    dialogHeight = cellHeight + 4;
    bodyFill.kind = UIFillStyle::kSolid;
    // Alpha is 0, so the body fill adds nothing visible; onDraw() paints the white ground itself.
    bodyFill.brush = RES->brushForArgb(0x00FFFFFF);
    return 0;
}

bool UIWidgetTableDraggingCellDlg::OnInitDialog()
{
    UIDialog::OnInitDialog();
    const QPoint cursor = QCursor::pos();
    // Kept for the whole drag: release() adds the delegate's offset to it to find the landing
    // place.
    startPos = windowPosFor(cursor);
    // Without this the first timer tick would report a move although the pointer had not moved.
    m_lastCursor = cursor;
    moveWindowTo(startPos);
    stopwatch.restart();
    setTimer(kTimerRepaint, kTickMs);
    // The press's grab belongs to the owner; this window takes the pointer for the drag.
    captureMouse();
    return true;
}

void UIWidgetTableDraggingCellDlg::OnDestroy()
{
    killTimer(kTimerRepaint);
    killTimer(kTimerGlide);
    killTimer(kTimerClose);
    UIDialog::OnDestroy();
}

// grabOffset is the distance from the grabbed point to the cell's right and bottom edges. For a
// 200 x 40 cell, an offset of (150, 30) and the cursor at (500, 300), the window stands at (450,
// 290).
QPoint UIWidgetTableDraggingCellDlg::windowPosFor(QPoint cursor) const
{
    return cursor + grabOffset - QPoint(cellWidth, cellHeight);
}

void UIWidgetTableDraggingCellDlg::moveWindowTo(QPoint topLeft)
{
    setGeometry(topLeft.x(), topLeft.y(), cellWidth + 4, cellHeight + 4);
}

void UIWidgetTableDraggingCellDlg::followCursor(QPoint global)
{
    // A second report of the same position is dropped here, since move messages and the timer both
    // call this.
    if (dropping || global == m_lastCursor)
        return;
    m_lastCursor = global;
    moveWindowTo(windowPosFor(global));
    if (delegate && tracking)
        delegate->onDragMoved(this, global);
}

void UIWidgetTableDraggingCellDlg::release(QPoint global)
{
    tracking = false;
    // The release can arrive twice, from this window and from the owner; the second must not
    // restart the glide.
    if (dropping)
        return;
    releasePos = windowPosFor(global);
    moveWindowTo(releasePos);
    if (!delegate) {
        setTimer(kTimerClose, kTickMs);
        return;
    }
    // The delegate later gets this point, not wherever the cursor has wandered during the glide.
    dropPoint = global;
    targetPos = startPos + delegate->dragOffset(this, global);
    stopwatch.restart();
    dropping = true;
    setTimer(kTimerGlide, kTickMs);
}

void UIWidgetTableDraggingCellDlg::onMouseMove(QPoint p, bool leftDown)
{
    followCursor(mapToGlobal(p));
    UIDialog::onMouseMove(p, leftDown);
}

void UIWidgetTableDraggingCellDlg::onLButtonUp(QPoint p, QPoint global)
{
    release(global);
    UIDialog::onLButtonUp(p, global);
}

void UIWidgetTableDraggingCellDlg::onTimer(std::uint32_t id)
{
    switch (id) {
    case kTimerRepaint:
        // Move messages do not always reach this window while the owner's press holds the
        // pointer; the cursor read here keeps the cell under it.
        followCursor(QCursor::pos());
        update();
        break;
    case kTimerGlide: {
        const double e = stopwatch.elapsed();
        moveWindowTo(glidePosition(releasePos, targetPos, e));
        // The move above is clamped, so by now the window already stands on its target.
        if (e > kGlideSeconds) {
            // Stopped before the delegate runs, so that no further tick can report the drop again.
            killTimer(kTimerGlide);
            if (delegate)
                delegate->onDragDropped(this, dropPoint);
            setTimer(kTimerClose, kTickMs);
        }
        break;
    }
    case kTimerClose:
        killTimer(kTimerClose);
        OnOK();
        break;
    default:
        UIDialog::onTimer(id);
        break;
    }
}

void UIWidgetTableDraggingCellDlg::onDraw(UIGr& gr)
{
    const QRectF box(0, 0, cellWidth + 2, cellHeight + 2);
    gr.fillRect(0xFFFFFFFFu, box);
    // Inset by one pixel on each side, which leaves room for the outline.
    if (!cellBitmap.isNull())
        gr.drawImageRect(
            &cellBitmap, QRectF(1, 1, cellWidth, cellHeight), QRectF(0, 0, cellWidth, cellHeight));
    QPen pen(QColor::fromRgba(0xFF808080), 1.0);
    const std::vector<qreal> dashes = dashPattern(dashFrame(stopwatch.elapsed()));
    pen.setDashPattern(QList<qreal>(dashes.begin(), dashes.end()));
    gr.drawRoundRect(&pen, box, 0);
}
