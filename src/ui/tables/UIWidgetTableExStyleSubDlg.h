#pragma once
// The sectioned table in the sub-dialog look: its colours, the rounded title box in the header and
// a square outline round the hovered item.
#include "ui/tables/UIWidgetTableEx.h"
#include "ui/tables/UIWidgetTableStyleSubDlg.h"

class UIWidgetTableExStyleSubDlg : public UIWidgetTableEx, public UIWidgetTableStyleSubDlgAsset
{
public:
    UIWidgetTableExStyleSubDlg();

    void drawHeader(UIGr& gr, const UIRect& header) override;
    void drawItemHover(UIGr& gr, Cell& cell, const HitInfo& hit) override;
    void styleTopButton(const std::string& key) { ::styleTopButton(topBar, key); }

    std::wstring title;
};
