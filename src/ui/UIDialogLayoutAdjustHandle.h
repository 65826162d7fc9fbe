#pragma once
// A draggable splitter handle drawn by its dialog. Its offset feeds the constraints that
// reference it; a named handle keeps its offset in the profile section "LayoutAdjustHandle",
// so a splitter comes back where the user left it.
#include "ui/UIConstraint.h"
#include "ui/UIRect.h"

#include <QPoint>
#include <Qt>

#include <cstdint>
#include <string>

class QBrush;
class QPen;
class QWidget;
class UIGr;

class UIDialogLayoutAdjustHandle
{
public:
    enum Type : std::uint8_t {
        kHorizontalBar = 0, // dragged vertically
        kVerticalBar = 1 // dragged horizontally
    };
    static constexpr const wchar_t* kProfileSection = L"LayoutAdjustHandle";

    // Reads the stored offset (an empty name reads nothing) and clamps it into [minimum, maximum].
    UIDialogLayoutAdjustHandle(std::wstring name, int type, const UIConstraintSet* node,
        UIConstraint xPosition, UIConstraint yPosition, int maximum, int minimum);
    // Stores the offset under the name (an empty name stores nothing).
    virtual ~UIDialogLayoutAdjustHandle();
    UIDialogLayoutAdjustHandle(const UIDialogLayoutAdjustHandle&) = delete;
    UIDialogLayoutAdjustHandle& operator=(const UIDialogLayoutAdjustHandle&) = delete;

    // The hit and draw rectangle around the handle's centre on the node's computed rectangle.
    void updateRect();
    void draw(UIGr& gr) const;
    Qt::CursorShape cursorShape() const;
    void setCursor(QWidget* window) const;
    void beginDrag(QPoint point);
    // Follows the pointer from the drag's start, clamped into [minimum, maximum].
    void dragTo(QPoint point);

    UIRect rect;
    int offset = 0;
    const QBrush* brush = nullptr;
    const QPen* pen = nullptr;
    std::wstring name;
    const UIConstraintSet* node = nullptr;
    int type = kHorizontalBar;
    int maximum = 0;
    int minimum = 0;
    int startOffset = 0;
    UIConstraint xPosition;
    UIConstraint yPosition;
    QPoint startPoint;
    int drawType = 0; // 0 lines, 1 five dots, anything else nothing

private:
    int clamped(int value) const;
};
