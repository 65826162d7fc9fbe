#pragma once
// Where a self-drawn dialog goes and what shape it has: placement at creation, the window
// region of each frame style, edge snapping of a title drag, the grip resize, the popover's
// side and anchor, and the dock zone of a tool window. Plain functions of numbers, so the
// windows only apply what these decide.
#include "ui/UIRect.h"

#include <QPoint>
#include <QRegion>

#include <array>

namespace UIDialogGeometry
{

// Frame styles: 0 main window, 1 secondary window (both with a title band), 2 to 5 balloons
// anchored below, above, right of and left of a point.
enum FrameStyle : int {
    kFrameMain = 0,
    kFrameSecondary = 1,
    kFrameBelow = 2,
    kFrameAbove = 3,
    kFrameRight = 4,
    kFrameLeft = 5
};

// Centred on a rectangle (the parent window, or the primary screen), integer halves.
QPoint centredTopLeft(const UIRect& around, int width, int height);

struct AnchoredPlacement {
    QPoint topLeft;
    QPoint arrowShift; // grown by every move that keeps the window inside fitBounds
};
// A balloon's top-left corner for its anchor (plus the shift so far), kept inside fitBounds
// on each axis where it fits; fitBounds empty: no fitting.
AnchoredPlacement placeAnchored(
    int frameStyle, QPoint anchorPoint, QPoint arrowShift, const UIRect& fitBounds, int width, int height);

struct RegionShape {
    int frameStyle = 0;
    int width = 0, height = 0;
    int radiusTopLeft = 0, radiusBottomLeft = 0, radiusBottomRight = 0;
    bool maximised = false;
    bool noArrow = false;
    QPoint arrowShift;
    float scale = 1.0f;
};
struct Region {
    QRegion region;
    std::array<QPoint, 3> arrowPoints {}; // tip, then the two base corners, client coordinates
};
Region buildRegion(const RegionShape& shape);

// A rectangle with corners rounded by an ellipse `diameter` wide (right and bottom exclusive).
QRegion roundRectRegion(const UIRect& r, int diameter);

// A title drag's new window rectangle, snapped to the edges of the primary screen.
UIRect snapToScreenEdges(const UIRect& moved, QSize screen, int clientWidth, int clientHeight);

// The window rectangle after the grip moved from pressPoint to p (client coordinates), kept
// between the dialog's own size and the screen size + 1.
UIRect resizeByGrip(const UIRect& window, QPoint p, QPoint pressPoint, QSize minimum, QSize screen);

// Popover sides: 0 left of the anchor rectangle, 1 right, 2 above, 3 below; automatic: 4 left
// or right by the anchor's half of its widget, 5 right when there is room else left, 6 above
// or below by the anchor's half of its widget.
int resolvePopoverSide(int side, const UIRect& anchorRect, const UIRect& anchorWidget, const UIRect& bounds,
    int contentWidth, int arrowLength);
struct PopoverFrame {
    bool valid = false; // false: the side was not 0 to 3, the frame stays as it was
    int frameStyle = 0;
    QPoint anchorPoint; // screen coordinates
};
PopoverFrame popoverFrame(int side, const UIRect& anchorRect, const UIRect& anchorWidget);

// True when a tool window at windowRect (screen) has its top centre, 5 pixels down, within
// 10 pixels of the dock area's centre line and 200 pixels below its top (owner client space).
bool isOverDockZone(const UIRect& windowRect, const UIRect& ownerWindow, const UIRect& dockedRect);

} // namespace UIDialogGeometry
