#pragma once
// The sub-dialog look for tables: the shared record of cell colours, brushes and fonts read from
// the theme keys "SUBDLG_TABLE_*", and the styled UIWidgetTable with a rounded title box in its
// header and a square mouse-over outline.
#include "ui/tables/UIWidgetTable.h"

#include <cstdint>
#include <string>

class QBrush;
class QFont;
class QPen;

struct UIWidgetTableStyleSubDlgAsset {
    const QPen* mouseOverPen = nullptr;
    const QBrush* titleBackBrush = nullptr;
    const QBrush* titleTextBrush = nullptr;
    std::uint32_t titleBackColor = 0xFF000000;
    const QBrush* cellBackBrush = nullptr;
    const QBrush* cellBackSelectedBrush = nullptr;
    const QBrush* cellBackDarkBrush = nullptr;
    const QBrush* cellTextBrush = nullptr;
    const QBrush* cellTextSubBrush = nullptr;
    const QBrush* cellTextDimBrush = nullptr;
    std::uint32_t cellTextColor = 0xFF000000;
    std::uint32_t cellTextSubColor = 0xFF000000;
    std::uint32_t cellTextDimColor = 0xFF000000;
    const QFont* titleFont = nullptr;
    const QFont* cellFont = nullptr;
    const QFont* cellSmallFont = nullptr;

    void loadStyle();

    // The title box over the header and the title at (10, 7) × scale; a table's fillRoundedRect
    // remembers the box for drawIntoDialog.
    template <class Table>
    void drawTitle(Table& table, UIGr& gr, const UIRect& header, const std::wstring& title) const
    {
        table.fillRoundedRect(gr, QRectF(header.left, header.top, header.width(), header.height()),
            static_cast<float>(table.cornerRadius), titleBackColor);
        if (!title.empty())
            drawTitleText(gr, title);
    }
    void drawTitleText(UIGr& gr, const std::wstring& title) const;
};

// Gives the first top bar button with that key (any letter case) the sub-dialog's colours.
void styleTopButton(UIWidgetTableButtonTop& bar, const std::string& key);

class UIWidgetTableStyleSubDlg : public UIWidgetTable, public UIWidgetTableStyleSubDlgAsset
{
public:
    UIWidgetTableStyleSubDlg();

    void drawHeader(UIGr& gr, const UIRect& header) override;
    void drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element) override;
    void styleTopButton(const std::string& key) { ::styleTopButton(topBar, key); }

    // The outline the styled tables draw round a hovered row.
    static QRectF hoverOutline(const UIRect& cell, int index);

    std::wstring title;
};
