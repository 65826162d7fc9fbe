#pragma once
// The sectioned table: a single-column list of sections, each a header row followed by its item
// rows. Like UIWidgetTable it paints every visible row once into a cached bitmap through the
// subclass and composes the bitmaps; it adds rows of two kinds and heights, a sticky header that
// keeps the topmost section's header at the top of the body until the next one pushes it away,
// small icon buttons inside cells and headers, and section markers beside the scrollbar.
#include "ui/tables/UITableWindow.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QBrush;
class QPen;

class UIWidgetTableEx : public UITableWindow
{
public:
    // A clickable icon inside a cell: four tints of one theme icon.
    struct CellButton {
        CellButton(int buttonId, const std::string& icon, const UIConstraint& left, const UIConstraint& top,
            const UIConstraint& width, const UIConstraint& height, std::uint32_t normalArgb,
            std::uint32_t rolloverArgb, std::uint32_t downArgb, std::uint32_t idleArgb);
        // The image for a state: 0 normal, 1 rollover, 2 down.
        const QImage* imageFor(int state) const;

        int id;
        UIConstraintSet rect; // computed in cell coordinates
        const QImage* normal = nullptr;
        const QImage* rollover = nullptr;
        const QImage* down = nullptr;
        const QImage* idle = nullptr;
    };

    struct Section {
        int itemCount = 0;
        int firstItem = 0; // items in all earlier sections
        bool headerVisible = false;
        std::vector<CellButton> itemButtons;
    };

    struct Cell {
        int item = -1; // -1 for a header
        int section = -1;
        int flatIndex = -1;
        QImage bitmap; // opaque RGB32, int(cellWidth) wide, row height high
        bool placed = false;
        bool dirty = true;
        QRectF rect; // on screen
    };

    struct HitInfo {
        int flatIndex = -1;
        int section = -1;
        int item = -1;
        int buttonId = -1;
        int panelButtonId = -1;
        int topButtonId = -1;
        QPoint pointInCell;
        QPoint rightPressPoint;
        Cell* cell = nullptr;
        bool buttonDown = false;
    };

    struct FlatRow {
        int section;
        int item; // -1 for the header
    };

    UIWidgetTableEx();
    ~UIWidgetTableEx() override;

    void applyRect() override;
    void draw(UIGr& gr, const UIRect& client) override;

    // The subclass's slots; empty in the base unless said otherwise.
    virtual int sectionCount();
    virtual int itemCount(int section);
    virtual void renderSectionHeader(Cell& cell);
    virtual void drawHeaderHover(UIGr& gr, Cell& cell, const HitInfo& hit);
    virtual void renderItem(Cell& cell) = 0;
    virtual void drawItemHover(UIGr& gr, Cell& cell, const HitInfo& hit);
    virtual void drawOverlay(UIGr& gr);
    virtual bool isCellButtonVisible(int section, int item, int buttonId);
    // True draws the button in its normal look over the cached cell even when its row is not
    // hovered.
    virtual bool isCellButtonDrawnLive(int section, int item, int buttonId);
    virtual void onCellClicked(const HitInfo& hit);
    virtual void onCellRightClicked(const HitInfo& hit);
    virtual void onCellDoubleClicked(const HitInfo& hit);
    virtual void onHoverChanged(const HitInfo& hit);

    void reloadData();
    void markItemDirty(int section, int item);
    void markAllDirtyAndRefresh();
    // Scrolls so that the section's header stands at the top; with the header's current screen
    // rectangle, by the distance from there. Sections out of range are ignored.
    void scrollToSection(int section, const QRectF* headerRect = nullptr);
    void refreshCells();
    void recalcLayout();
    int updateScrollRange();
    void hitTest(QPoint p, HitInfo& out);
    UIRect itemRect(int section, int item) const;
    void drawGroupFrameTop(UIGr& gr, const Cell& cell);
    void drawGroupFrameBottom(UIGr& gr, const Cell& cell);
    // Track and thumb brushes and the two marker pens (3 × scale wide) from two colours.
    void setGroupColors(std::uint32_t trackArgb, std::uint32_t thumbArgb);
    void setScrollbarColors(std::uint32_t trackArgb, std::uint32_t thumbArgb)
    {
        setGroupColors(trackArgb, thumbArgb);
    }

    // Content position of a row, P(s, i), i = -1 for the header; and of a flat row.
    long long rowPosition(int section, int item) const;
    long long rowPosition(const FlatRow& row) const { return rowPosition(row.section, row.item); }
    int rowHeightOf(const FlatRow& row) const { return row.item < 0 ? sectionHeaderHeight : itemHeight; }
    // The first row not wholly above the body, by binary search and a short walk.
    int firstVisibleRow() const;
    // Screen y of a section's marker beside the scrollbar.
    double markerY(int section) const;

    // Configuration (besides UITableWindow's); lengths are pixels already multiplied by the UI
    // scale.
    int itemHeight = 0;
    int sectionHeaderHeight = 0;
    int rowGap = 0;
    int columnCount = 1;
    const QPen* markerPen;
    const QPen* markerActivePen;
    std::vector<CellButton> headerButtons;

    // Model.
    std::vector<Section> sections;
    std::vector<FlatRow> flatRows;

    // Cells.
    std::map<int, std::unique_ptr<Cell>> cells; // by flat index
    std::vector<std::unique_ptr<Cell>> freeItemCells, freeHeaderCells;
    std::unique_ptr<Cell> stickyHeader;
    int lastVisibleCount = 0;

    HitInfo hit; // the hover record
    int indicatorSection = -1;

    void onMouseMove(QPoint p) override;

protected:
    void onTimer(std::uint32_t id) override;
    void afterCreate() override;
    void refreshView() override { refreshCells(); }
    void onPointerLeft(bool dragScrollEnded) override;
    int wheelStep(bool down) const override;
    void onWheelScrolled(QPoint point) override;
    void notifyClick(Click kind, QPoint p) override;
    bool cellButtonAt(QPoint p) override;
    void recordPanelPress(int panelHit) override { hit.panelButtonId = panelHit; }
    void recordHeaderPress(QPoint p) override;
    void setLeftDown(bool down) override { hit.buttonDown = down; }
    // Kept in the hover record, which a hover change starts afresh.
    void setRightPress(QPoint p) override { hit.rightPressPoint = p; }
    QPoint rightPress() const override { return hit.rightPressPoint; }

private:
    void recycle(std::unique_ptr<Cell> cell);
    std::unique_ptr<Cell> takeCell(bool header);
    bool ensureBitmap(Cell& cell, int height);
    void renderCell(Cell& cell);
    void drawButtonsInto(Cell& cell, const std::vector<CellButton>& buttons);
    const std::vector<CellButton>* buttonsOf(const Cell& cell) const;
    int buttonAt(const Cell& cell, QPoint inCell);
    void drawCellButtons(UIGr& gr, Cell& cell, bool hovered);
    void markAllCellsDirty();
    bool rowsUsable() const;
    void fillUncovered(UIGr& gr, const UIRect& client);
    void drawMarker(UIGr& gr, int section, float x0, float right, bool active);
    void drawMarkers(UIGr& gr, bool wide);

    // What the cached strip of idle section markers was painted for.
    struct MarkerKey {
        bool wide = false;
        int contentHeight = 0;
        int height = 0;
        QRectF track;
        int sections = 0;
        const QPen* pen = nullptr;
        const QBrush* brush = nullptr;
        float scale = 0;
        bool operator==(const MarkerKey&) const = default;
    };
    MarkerKey markerKey;
    QImage markerStrip;
};
