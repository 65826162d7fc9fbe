#pragma once
// A balloon with one scrolling list of the font families of a collection the owner hands it:
// each row a check mark and the family's name in the user's language; the owner's family is
// highlighted and centred; a click on a row ends the run with 1 and leaves that family's name
// in selectedFamily.
#include "ui/UIPopoverDialog.h"
#include "ui/tables/UIWidgetQuickTable.h"

#include <memory>
#include <string>

class QBrush;
class QFont;
class QImage;

namespace platform
{
class FontFamilyCollection;
}

class UIPopoverFontPickerDialog : public UIPopoverDialog, public UIWidgetQuickTableDelegate
{
public:
    explicit UIPopoverFontPickerDialog(QWidget* anchor);
    ~UIPopoverFontPickerDialog() override;

    // The shown name of family index: the user's locale, else "en-us", else the first name;
    // empty when the family's names cannot be read.
    std::wstring familyName(int index) const;

    int OnCreate() override;
    bool OnInitDialog() override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void onDraw(UIGr& gr) override;

    int rowCount(UIWidgetQuickTable* table) override;
    void drawRow(UIWidgetQuickTable* table, UIWidgetTable::Row& row) override;
    bool drawHoverRow(
        UIWidgetQuickTable* table, UIGr& gr, const UIRect& cell, int index, int element) override;
    void onRowClicked(UIWidgetQuickTable* table, int index, int element) override;

    const QFont* font = nullptr;
    const QImage* checkImage = nullptr;
    const QBrush* textBrush = nullptr;
    const platform::FontFamilyCollection* fontCollection = nullptr; // not owned; set before the run
    std::shared_ptr<UIWidgetQuickTable> list;
    int selectedIndex = -1;
    std::wstring selectedFamily; // the owner's family before the run, the chosen one after
};
