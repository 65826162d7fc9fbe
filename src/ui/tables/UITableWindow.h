#pragma once
// What the two table widgets share as windows: the configuration of their outline, scrollbar and
// header strip, the scroll state, the header bitmap, the scrollbar's thumb drag, the two button
// bars and the indicator, and the mapping of Qt's mouse events onto the window-message handlers.
#include "ui/UIWidget.h"
#include "ui/draw/UIGrDrawerSpinner.h"
#include "ui/tables/UITableGeometry.h"
#include "ui/tables/UIWidgetTableButton.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>

class QBrush;
class QPen;

class UITableWindow : public UIWidget
{
public:
    static constexpr std::uint32_t kTimerDragScroll = 2;
    static constexpr std::uint32_t kTimerThumbDrag = 3;
    static constexpr std::uint32_t kTimerIndicator = 7;

    UITableWindow();
    ~UITableWindow() override;

    bool createAt(QWidget* parentWindow, int id, const UIConstraint& left, const UIConstraint& top,
        const UIConstraint& width, const UIConstraint& height) override;
    bool create(
        QWidget* parentWindow, int id, const UIConstraint& width, const UIConstraint& height) override;
    bool createWindow(QWidget* parentWindow, int id) override;
    // Background, header box and border, painted as part of the dialog's surface.
    void drawIntoDialog(UIGr& gr) override;

    virtual void drawHeader(UIGr& gr, const UIRect& header);
    virtual void onScrollStopped();

    void clampScroll();
    // Fills a rounded box (outline half a pixel inside the rectangle) and remembers radius and
    // colour for drawIntoDialog.
    void fillRoundedRect(UIGr& gr, const QRectF& rect, float radius, std::uint32_t argb);

    // Input, as the window messages arrive (client points).
    // A notch scrolls by the edge row the table names (wheelStep); then onWheelScrolled.
    void onMouseWheel(int flags, int delta, QPoint point) override;
    virtual void onMouseMove(QPoint p) = 0;
    // A press in the body starts a drag scroll unless a button takes it; a still release (under
    // 5 pixels of travel) clicks what the table's hit test finds there.
    void onLButtonDown(QPoint p);
    void onLButtonUp(QPoint p);
    void onRButtonDown(QPoint p);
    void onRButtonUp(QPoint p);
    // Only the body holds items: above it sit the title and the top-bar buttons, with rows
    // scrolled out of sight beneath them.
    void onLButtonDblClk(QPoint p);

    // Empty unless a table overrides them.
    virtual void onPanelButtonClicked(const UIWidgetTableButton::Item& item);
    virtual void onTopButtonClicked(const UIWidgetTableButton::Item& item);

    // Configuration; lengths are pixels already multiplied by the UI scale.
    int headerHeight = 0;
    int cornerRadius;
    const QBrush* backgroundBrush;
    const QPen* borderPen = nullptr;
    const QBrush* scrollTrackBrush;
    const QBrush* scrollThumbBrush;
    int scrollZoneWidth;
    const QPen* groupPen = nullptr;
    float groupPenWidth = 0;
    float groupRadius = 0;
    bool inputEnabled = true;

    // Geometry and scroll state.
    UIRect headerRect, bodyRect;
    float cellWidth = 0;
    int scrollOffset = 0;
    int maxScrollOffset = 0;
    int contentHeight = 0;
    bool scrollable = false;
    QRectF thinTrack, wideTrack;
    QPainterPath clipPath;
    QPainterPath topBandClip, bottomBandClip; // the corner bands of clipPath
    int bandHeight = 0;
    int widestWidth = 0;
    bool refreshing = false;

    QImage headerBitmap; // ARGB32, repainted by drawHeader when dirty
    bool headerDirty = true;
    float headerBoxRadius = 0;
    std::uint32_t headerBoxColor = 0;

    QPoint pressPoint, lastPoint;
    bool dragScrolling = false;
    bool scrollPending = false;
    bool thumbDragging = false;
    bool thumbMoved = false;
    UITableGeometry::ScrollbarMode bar;

    UIGrDrawerSpinner indicator;
    bool indicatorVisible = false;
    int indicatorItem = -1;

    UIWidgetTableButtonPanel panel;
    UIWidgetTableButtonTop topBar;

protected:
    // Runs once the window exists (the window-creation message).
    virtual void afterCreate() = 0;
    // Brings the cached rows in line with the view (refreshRows or refreshCells).
    virtual void refreshView() = 0;

    // The steps of the shared pointer handling that each table fills in.
    // The pointer left the window: forget the hover; dragScrollEnded when a drag scroll ended
    // with it (the rows are refreshed right after).
    virtual void onPointerLeft(bool dragScrollEnded) = 0;
    // Over a row's drag grip: the scroll zone gives way to it.
    virtual bool overDragGrip(QPoint) { return false; }
    // The pixels a notch moves down (or up): 0 moves nothing.
    virtual int wheelStep(bool down) const = 0;
    // After a notch scrolled (or reached an end) and the rows were refreshed.
    virtual void onWheelScrolled(QPoint point) = 0;

    // The steps of the shared press and release handling.
    enum class Click { Left, Right, Double };
    // Hit-tests the point and tells the table's owner of that kind of click there.
    virtual void notifyClick(Click kind, QPoint p) = 0;
    // A press in the body: true when the table took it whole (an item drag ran).
    virtual bool pressItem(QPoint) { return false; }
    // A button inside a cell is under the point: a press there does not drag scroll, and a
    // release there clicks it.
    virtual bool cellButtonAt(QPoint) { return false; }
    // Where the press went: the panel button under it (-1 for none), or the header.
    virtual void recordPanelPress(int panelHit) = 0;
    virtual void recordHeaderPress(QPoint p) = 0;
    // A release over that bar button clicks it (the hover is then forgotten where the table
    // keeps one).
    virtual bool barReleaseClicks(int) { return true; }
    // A left release that clicked no bar button has been handled.
    virtual void afterBodyRelease() { }
    // Whether the left button is down, where the table keeps it.
    virtual void setLeftDown(bool down) = 0;
    // The right press's point, where the table keeps it.
    virtual void setRightPress(QPoint p) { pressPoint = p; }
    virtual QPoint rightPress() const { return pressPoint; }
    // Whether a double-click counts now (the disabled state aside).
    virtual bool takesDoubleClick() const { return inputEnabled; }

    // What the shared part of a move left to the table.
    enum class MoveStep {
        Left, // the pointer is outside: hover forgotten, or the thumb followed it
        Taken, // a drag scroll or a thumb drag followed the pointer
        Items, // in the body clear of the scroll zone: the rows are hit-tested
        Elsewhere, // header, scroll zone or a grip: no row is hovered
    };
    // Capture, leaving, drag scroll, thumb and scroll zone; grip tells a grip was under it.
    MoveStep trackMove(QPoint p, bool& grip);
    // A press in the wide scrollbar's zone starts a thumb drag (timer 3). True when it did.
    bool beginThumbDrag(QPoint p);

    // The common part of a layout: header and body rectangles with that header height, the cell
    // width for the column count, the clip path and the bars' areas. False while the window has
    // no size.
    bool layoutFrame(int header, int columnCount);
    // Sets the content height and what follows from it: scrollable, tracks, maximum offset.
    void setContentHeight(long long height);
    // The thumb follows the pointer: scroll pixels in proportion on the wide track.
    void followThumb(QPoint p);
    // Timer 3 of a thumb drag: refresh after moves, and one onScrollStopped once it ended.
    void onThumbTimer();
    // A drag scroll under way takes a pointer move: the content follows the pointer's vertical
    // travel (timer 2 refreshes). True when one was under way.
    bool followDragScroll(QPoint p);
    // A left release ends a thumb drag (timer 3 then reports the stop). True when one ran.
    bool endThumbDrag(QPoint p);
    // Timer 2 of a drag scroll: refresh what moved; again while `going`, else onScrollStopped.
    void onDragScrollTimer(bool going);
    // The scrollbar as the mode says; returns whether it is wide.
    bool drawScrollbar(UIGr& gr);
    // The header strip from its cached bitmap, the border; the clip path set when rounded.
    void drawHeaderStrip(UIGr& gr);
    void drawBorder(UIGr& gr, const UIRect& client);
    void fillBackground(UIGr& gr, const UIRect& client);
    // The parent's fill behind the widget, where it shows: only outside the rounded corners
    // (everything inside the outline is painted over).
    void fillBackdrop(UIGr& gr, const UIRect& client);
    // Clips to the rounded outline when a row at top .. bottom comes near the corners (saving
    // the painter; the caller restores it when this returns true).
    bool clipNearCorners(QPainter& painter, double top, double bottom) const;
    // The outline's clip path for something at top .. bottom: only the band of the top or the
    // bottom corners when it lies within one (a clip costs in proportion to its height).
    const QPainterPath& clipFor(double top, double bottom) const;

    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The border painted once per size into four strips along the edges, then blended.
    struct BorderStrips {
        QSize size;
        const QPen* pen = nullptr;
        int radius = 0;
        QRect areas[4];
        QImage images[4];
    };
    BorderStrips m_border;
};

// Sets a flag for the life of the scope (re-entry and one-at-a-time guards).
class UITableFlagGuard
{
public:
    explicit UITableFlagGuard(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~UITableFlagGuard() { m_flag = false; }
    UITableFlagGuard(const UITableFlagGuard&) = delete;
    UITableFlagGuard& operator=(const UITableFlagGuard&) = delete;

private:
    bool& m_flag;
};
