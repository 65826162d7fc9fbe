/*
 * Keeps one draggable offset within limits and places, paints and remembers the handle that
 * changes it. The offset is loaded on construction, changed by a drag and saved on destruction.
 * Dragging doesn't move the handle's rectangle; that is recomputed from the attached node's
 * laid-out rectangle, so updateRect has to follow the layout.
 */
#include "ui/UIDialogLayoutAdjustHandle.h"

#include "platform/Profile.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QWidget>

// The node is kept as a plain pointer and must outlive every updateRect call. An empty name means
// the offset is neither loaded nor saved.
UIDialogLayoutAdjustHandle::UIDialogLayoutAdjustHandle(std::wstring handleName, int handleType,
    const UIConstraintSet* attachedNode, UIConstraint x, UIConstraint y, int max, int min)
    : name(std::move(handleName))
    , node(attachedNode)
    , type(handleType)
    , maximum(max)
    , minimum(min)
    , xPosition(x)
    , yPosition(y)
{
    const std::uint32_t color = RES->color("DLG_DRAG_HANDLE");
    brush = RES->brushForArgb(color);
    pen = RES->pen(color, 1.0f);
    if (!name.empty())
        offset = platform::Profile::readInt(kProfileSection, name, 0);
    // A stored offset may lie outside the present limits, and the default 0 may too: with a
    // minimum of 50 the handle starts at 50.
    offset = clamped(offset);
    drawType = RES->intValue("DLG_LAYOUT_DRAG_TYPE", 0);
}

UIDialogLayoutAdjustHandle::~UIDialogLayoutAdjustHandle()
{
    if (!name.empty())
        platform::Profile::writeInt(kProfileSection, name, offset);
}

// The minimum is applied last, so it wins if the limits are crossed.
int UIDialogLayoutAdjustHandle::clamped(int value) const
{
    if (value > maximum)
        value = maximum;
    if (value < minimum)
        value = minimum;
    return value;
}

void UIDialogLayoutAdjustHandle::updateRect()
{
    if (!node)
        return;
    const UIRect& r = node->computed;
    // A factor of 0.5 with offset 4, on a node at left 20 and 301 wide, gives 4 + 150 + 20 = 174.
    const int cx
        = static_cast<int>(xPosition.offset) + static_cast<int>(r.width() * xPosition.factor) + r.left;
    const int cy
        = static_cast<int>(yPosition.offset) + r.top + static_cast<int>(r.height() * yPosition.factor);
    const int longHalf = RES->scaled(10);
    const int shortHalf = RES->scaled(3);
    if (type == kHorizontalBar)
        rect = { cx - longHalf, cy - shortHalf, cx + longHalf, cy + shortHalf };
    else if (type == kVerticalBar)
        rect = { cx - shortHalf, cy - longHalf, cx + shortHalf, cy + longHalf };
}

void UIDialogLayoutAdjustHandle::draw(UIGr& gr) const
{
    if (!gr.graphics())
        return;
    const float scale = RES->scale();
    const float l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    // Through UIGr's paths, so the lines and dots keep the toolkit's pixel-centre convention.
    QPainterPath path;
    if (drawType == 0 && pen) {
        // The 2.5 step is not scaled, so scale 1 gives two lines, at 2 and 4.5, while scale 2
        // gives four.
        for (float c = 2 * scale; c < 6 * scale; c += 2.5f) {
            if (type == kHorizontalBar) {
                path.moveTo(l, t + c);
                path.lineTo(r, t + c);
            } else if (type == kVerticalBar) {
                path.moveTo(l + c, t);
                path.lineTo(l + c, b);
            }
        }
        gr.strokePath(path, *pen);
    } else if (drawType == 1 && brush) {
        const float d = 1.5f * scale;
        const int mx = (rect.left + rect.right) / 2;
        const int my = (rect.top + rect.bottom) / 2;
        // The middle dot sits on the centre; on a bar 20 long the others lie 4 and 8 to either
        // side.
        for (int k = 0; k < 5; ++k) {
            QPointF c;
            if (type == kHorizontalBar) {
                const float s = (r - l) / 5;
                c = QPointF(mx - 2 * s + k * s, my);
            } else {
                const float s = (b - t) / 5;
                c = QPointF(mx, my - 2 * s + k * s);
            }
            path.addEllipse(c, d, d);
        }
        gr.fillPath(path, *brush);
    }
}

Qt::CursorShape UIDialogLayoutAdjustHandle::cursorShape() const
{
    return type == kHorizontalBar ? Qt::SizeVerCursor : Qt::SizeHorCursor;
}

void UIDialogLayoutAdjustHandle::setCursor(QWidget* window) const
{
    if (window)
        window->setCursor(cursorShape());
}

void UIDialogLayoutAdjustHandle::beginDrag(QPoint point)
{
    startOffset = offset;
    startPoint = point;
}

// Measures from the start of the drag, so beginDrag must come first and overshoot doesn't
// accumulate. From 40 with a maximum of 100, moving 80 gives 100, and coming back to 50 gives 90.
void UIDialogLayoutAdjustHandle::dragTo(QPoint point)
{
    if (type == kHorizontalBar)
        offset = startOffset + (point.y() - startPoint.y());
    else if (type == kVerticalBar)
        offset = startOffset + (point.x() - startPoint.x());
    offset = clamped(offset);
}
