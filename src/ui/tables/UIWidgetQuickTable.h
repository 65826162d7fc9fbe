#pragma once
// A complete list for simple lists that need no subclass: its rows are counted, painted and
// clicked through a delegate that the owning dialog implements.
#include "ui/tables/UIWidgetTable.h"

class QFont;
class QPen;
class UIWidgetQuickTable;

class UIWidgetQuickTableDelegate
{
public:
    virtual ~UIWidgetQuickTableDelegate() = default;
    virtual int rowCount(UIWidgetQuickTable* table) = 0;
    // Paints the item whose index the row holds into the row's bitmap.
    virtual void drawRow(UIWidgetQuickTable* table, UIWidgetTable::Row& row) = 0;
    // Extra hover decoration; true lets the table draw its mouse-over outline as well.
    virtual bool drawHoverRow(
        UIWidgetQuickTable* table, UIGr& gr, const UIRect& cell, int index, int element);
    // element: the cell element under the click, or -1.
    virtual void onRowClicked(UIWidgetQuickTable* table, int index, int element) = 0;
};

class UIWidgetQuickTable : public UIWidgetTable
{
public:
    UIWidgetQuickTable();

    void renderItem(Row& row) override;
    void drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element) override;
    void onItemClicked(int index, QPoint pointInCell) override;
    // Takes the delegate's row count and repaints every row; call again when the rows change.
    void setDelegate(UIWidgetQuickTableDelegate* newDelegate);
    // The lowest-numbered element of firstElement..lastElement whose rectangle holds the point.
    int elementAt(QPoint pointInCell) const;

    const QFont* rowFont = nullptr;
    const QFont* numberFont = nullptr;
    const QPen* mouseOverPen = nullptr;
    UIWidgetQuickTableDelegate* delegate = nullptr; // not owned

protected:
    void afterCreate() override;
};
