#pragma once
// The scrolling list widget the program's lists derive from: itemCount items in a grid of equal
// cells below an optional header strip, with a bottom button panel and a top button bar. Each
// visible item is painted by the subclass into a cached bitmap of its own (renderItem) and the
// table composes those bitmaps; an item is painted again only when it is marked dirty or comes
// into view. Input: hover and click with a press tolerance, a scrollbar that widens under the
// pointer, drag scrolling, thumb dragging, the wheel, and reordering items by their grip with a
// floating cell window.
#include "core/CFStopwatch.h"
#include "ui/tables/UITableWindow.h"
#include "ui/tables/UIWidgetTableDraggingCellDlg.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <array>
#include <map>
#include <memory>
#include <vector>

class QBrush;
class QPen;

class UIWidgetTable : public UITableWindow, public UIWidgetTableDraggingCellDlgDelegate
{
public:
    static constexpr std::uint32_t kTimerDragAnimation = 8;
    // Item indexes are below this in the original numbering; bar buttons have ids from 11000 and
    // 12000 (a flag tells them apart, so longer lists work too).
    static constexpr int kFirstButtonId = 10000;
    static constexpr double kDragAnimationSeconds = 0.2;

    // One cached visible item.
    struct Row {
        int index = -1;
        QImage bitmap; // opaque RGB32, int(cellWidth) × cellBitmapHeight, never narrower
        bool dirty = true;
        QRectF rect; // on screen
        QRectF animStart, animEnd;
    };

    UIWidgetTable();
    ~UIWidgetTable() override;

    void applyRect() override;
    void draw(UIGr& gr, const UIRect& client) override;

    // The table's own slots; empty in the base unless said otherwise (drawHeader and
    // onScrollStopped come from UITableWindow).
    virtual void renderItem(Row& row) = 0;
    // The base fills the cell with a vertical orange gradient.
    virtual void drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element);
    virtual void onItemClicked(int index, QPoint pointInCell);
    virtual void onBlankClicked(int index, QPoint point);
    virtual void onItemRightClicked(int index, QPoint pointInCell);
    virtual void onBlankRightClicked(int index, QPoint point);
    virtual void onItemDoubleClicked(int index, QPoint pointInCell);
    virtual void onBlankDoubleClicked(int index, QPoint point);
    virtual void onItemPressed(Row& row, QPoint pointInCell);
    virtual void onHoverChanged(int index);
    virtual void onDragStarted(int source);
    virtual void moveItem(int from, int to);
    virtual bool canDragItem(int index);
    virtual bool canDropAt(int index);

    // The drag delegate (the floating cell window calls these with screen points).
    void onDragMoved(UIWidgetTableDraggingCellDlg* window, QPoint screenPoint) override;
    QPoint dragOffset(UIWidgetTableDraggingCellDlg* window, QPoint screenPoint) override;
    void onDragDropped(UIWidgetTableDraggingCellDlg* window, QPoint screenPoint) override;

    void markRowDirty(int index);
    void markAllRowsDirty();
    void refreshRows();
    // Marks the cached row of that item dirty and refreshes.
    void refreshRow(int index);
    void recalcLayout();
    int updateScrollRange();
    int itemIndexAt(QPoint p, QPoint* pointInCell = nullptr) const;
    // Item at the top-left corner of a dragged cell whose grip is at the screen point; -2 when
    // that corner lies outside the table window.
    int itemIndexAtDragPoint(QPoint screenPoint) const;
    void showMessage(const std::wstring& text, double seconds);
    // Shows or hides the header strip; hidden, the body starts at the top.
    void setHeaderShown(bool shown);
    void drawElementIcon(int element, UIGr& gr, const std::string& iconName, std::uint32_t tint,
        const QPoint* cellOrigin = nullptr);
    void drawGroupFrameWhole(UIGr& gr, const Row& row);
    void drawGroupFrameTop(UIGr& gr, const Row& row);
    void drawGroupFrameMiddle(UIGr& gr, const Row& row);
    void drawGroupFrameBottom(UIGr& gr, const Row& row);
    // The cell rectangle of an item on screen (float), from the geometry.
    QRectF cellRect(int index) const;
    const Row* cachedRow(int index) const;
    bool isOnDragGrip(QPoint pointInCell) const;

    void onMouseMove(QPoint p) override;

    // Configuration (besides UITableWindow's); lengths are pixels already multiplied by the UI scale.
    int cellHeight = 0;
    int cellBitmapHeight = 0;
    int rowGap = 1;
    int rowHeight = 0;
    int columnCount = 1;
    int itemCount = 0;
    const QBrush* separatorBrush = nullptr;
    bool dragEnabled = false;
    int dragHandleSize;
    bool clipHoverOverlay = false;
    bool elementHitTest = false;
    std::array<UIConstraintSet, 5> cellElements {};
    std::array<bool, 5> elementEnabled {};
    int firstElement = 4;
    int lastElement = 0;
    bool headerShown = true;

    // Interaction state.
    int hoveredId = -1;
    int pressedId = -1;
    int hoveredElement = -1;
    bool hoveredButton = false; // hoveredId is a bar button's id, not an item
    bool buttonDown = false;
    bool dragging = false;
    int dragSource = -1;
    int dragTarget = -1;
    bool dragAnimating = false;
    bool dragFirstMove = false;
    CFStopwatch dragStopwatch;
    Qt::CursorShape cursorId = Qt::ArrowCursor;
    UIWidgetTableDraggingCellDlg* dragWindow = nullptr; // while the drag window runs

    // Rows.
    std::map<int, std::unique_ptr<Row>> rowCache;
    std::vector<std::unique_ptr<Row>> freeRows;

    double indicatorSeconds = 0; // how long a message shows

protected:
    // Timers 2 to 8; subclasses pass on the ids they do not handle.
    void onTimer(std::uint32_t id) override;
    void afterCreate() override;
    void refreshView() override { refreshRows(); }
    void onPointerLeft(bool dragScrollEnded) override;
    bool overDragGrip(QPoint p) override;
    int wheelStep(bool) const override { return rowHeight; }
    void onWheelScrolled(QPoint point) override;
    void notifyClick(Click kind, QPoint p) override;
    bool pressItem(QPoint p) override;
    void recordPanelPress(int panelHit) override;
    void recordHeaderPress(QPoint p) override;
    bool barReleaseClicks(int id) override;
    void afterBodyRelease() override;
    void setLeftDown(bool down) override { buttonDown = down; }
    // A double-click is taken even while input is held off; only the disabled state stops it.
    bool takesDoubleClick() const override { return true; }

private:
    void startItemDrag(int index, QPoint pointInCell);
    void setCursorShape(Qt::CursorShape shape);
    int hoverElementAt(QPoint pointInCell) const;
    int dropIndexFor(QPoint screenPoint) const;
    QRectF displacedRect(const Row& row) const;
    void drawGroupFrame(UIGr& gr, const Row& row, int piece);
    void releaseAllRows();
};
