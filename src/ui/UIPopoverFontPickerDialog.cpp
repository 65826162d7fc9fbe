/*
 * Fills a popover with a table of font families and keeps the name of the one clicked. OnCreate()
 * builds the table inside the frame, makes the dialog its delegate and looks up the row of the
 * owner's family; OnInitDialog() then scrolls that row to the middle. The table calls back for the
 * row count, the row bitmaps and clicks, and the row index is the family's index in fontCollection
 * throughout. Both fontCollection and selectedFamily have to be set before OnCreate(), which reads
 * them.
 */
#include "ui/UIPopoverFontPickerDialog.h"

#include "platform/FontCollection.h"
#include "platform/UserLocale.h"
#include "ui/UIDialogGeometry.h"
#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <algorithm>
#include <cwctype>

namespace
{

bool sameLocale(const std::wstring& a, const std::wstring& b)
{
    // The sizes are compared first because this form of std::equal reads b for the whole length of
    // a.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
        return std::towlower(x) == std::towlower(y);
    });
}

const platform::LocalizedFamilyName* findLocale(
    const std::vector<platform::LocalizedFamilyName>& names, const std::wstring& locale)
{
    for (const platform::LocalizedFamilyName& name : names)
        if (sameLocale(name.locale, locale))
            return &name;
    return nullptr;
}

} // namespace

UIPopoverFontPickerDialog::UIPopoverFontPickerDialog(QWidget* anchor)
    : UIPopoverDialog(anchor)
{
    closesOnOutsideClick = true;
}

UIPopoverFontPickerDialog::~UIPopoverFontPickerDialog()
{
    selectedFamily.clear();
    list.reset();
}

std::wstring UIPopoverFontPickerDialog::familyName(int index) const
{
    std::vector<platform::LocalizedFamilyName> names;
    if (!fontCollection || !fontCollection->familyNames(index, names) || names.empty())
        return {};
    const platform::LocalizedFamilyName* found = nullptr;
    // The whole locale tag has to match, apart from case: "en-US" finds "en-us", while a user of
    // "en-GB" without an entry of that name drops to the "en-us" lookup below.
    if (const std::wstring locale = platform::userLocaleName(); !locale.empty())
        found = findLocale(names, locale);
    if (!found)
        found = findLocale(names, L"en-us");
    return found ? found->name : names.front().name;
}

int UIPopoverFontPickerDialog::OnCreate()
{
    if (UIPopoverDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    scale = s;
    setCornerRadius(static_cast<int>(16 * s));
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("SUBDLG_BODY_BG");
    setFrameColors(RES->color("SUBDLG_BORDER_MAIN"), RES->color("SUBDLG_BORDER_SECONDARY"));

    font = RES->font(kFontBody, 14, kStyleRegular);
    textBrush = RES->brush("SUBDLG_TABLE_CELL_TEXT");
    checkImage = RES->tintedScaledImage("ICON_OK", RES->color("SUBDLG_TABLE_CELL_TEXT"), 0);

    // Margins of 2 s, and 12 s on the arrow's side.
    const double m = 2 * s, a = 12 * s;
    // Each pair is a share of the parent and a pixel offset. At s = 1, m is 2 and a is 12: the
    // plain frame takes the full width less 4, and an arrow at the left moves the list to 12 and
    // takes 14 off its width, which leaves 2 at the right.
    UIConstraint left { 0, m }, top { 0, m }, w { 1.0, -2 * m }, h { 1.0, -2 * m };
    switch (frameStyle) {
    case UIDialogGeometry::kFrameBelow: // arrow at the top
        top = { 0, a };
        h = { 1.0, -(a + m) };
        break;
    case UIDialogGeometry::kFrameAbove: // arrow at the bottom
        h = { 1.0, -(a + m) };
        break;
    case UIDialogGeometry::kFrameRight: // arrow at the left
        left = { 0, a };
        w = { 1.0, -(a + m) };
        break;
    case UIDialogGeometry::kFrameLeft: // arrow at the right
        w = { 1.0, -(a + m) };
        break;
    default:
        break;
    }
    list = makeWidgetAt<UIWidgetQuickTable>(this, 0, left, top, w, h);
    list->rowGap = 1;
    // The row step includes the gap, so it is set after rowGap; OnInitDialog() multiplies by it to
    // find a row's position.
    list->rowHeight = list->cellHeight + list->rowGap;
    list->separatorBrush = nullptr;
    list->setDelegate(this);
    addChild(list);

    // The search goes by the shown name and does not stop at a hit, so of several families with
    // the same name the last is selected.
    selectedIndex = -1;
    const int count = rowCount(list.get());
    for (int i = 0; i < count; ++i)
        if (familyName(i) == selectedFamily)
            selectedIndex = i;
    // The owner may hold the family under its first name instead of the one shown here, so that
    // name is tried when no shown name matched.
    if (selectedIndex < 0 && fontCollection) {
        for (int i = 0; i < count; ++i)
            if (platform::firstFamilyName(*fontCollection, i) == selectedFamily)
                selectedIndex = i;
    }
    return 0;
}

bool UIPopoverFontPickerDialog::OnInitDialog()
{
    UIPopoverDialog::OnInitDialog();
    captureSuspended = false;
    if (selectedIndex >= 0 && list) {
        // Puts the selected row in the middle of the list. With rows of 21 in a list of 210, row
        // 20 gives 420 - 94 = 326; row 2 gives 42 - 94, which is negative and becomes 0. The upper
        // limit comes from updateScrollRange().
        const int offset = selectedIndex * list->rowHeight - (list->nodeHeight - list->rowHeight) / 2;
        list->scrollOffset = offset < 0 ? 0 : std::min(offset, list->updateScrollRange());
        list->markAllRowsDirty();
        list->refreshRows();
    }
    return true;
}

bool UIPopoverFontPickerDialog::PreTranslateMessage(QObject* target, QEvent* e)
{
    endOnEnterOrEscape(e);
    return UIPopoverDialog::PreTranslateMessage(target, e);
}

void UIPopoverFontPickerDialog::onDraw(UIGr&) { }

int UIPopoverFontPickerDialog::rowCount(UIWidgetQuickTable*)
{
    return fontCollection ? std::max(0, fontCollection->familyCount()) : 0;
}

void UIPopoverFontPickerDialog::drawRow(UIWidgetQuickTable*, UIWidgetTable::Row& row)
{
    const float s = RES->scale();
    UIGr gr(&row.bitmap);
    // The rectangle reaches half a pixel past the bitmap on each side, so the edge pixels are
    // covered in full.
    gr.fillRect(
        RES->brush(row.index == selectedIndex ? "SUBDLG_TABLE_CELL_BG_SELECTED" : "SUBDLG_TABLE_CELL_BG"),
        QRectF(-0.5, -0.5, row.bitmap.width() + 1, row.bitmap.height() + 1));
    gr.drawImageCentered(checkImage, 15 * s, 15 * s);
    gr.drawTextAt(familyName(row.index), 30 * s, 5 * s, font, textBrush);
}

bool UIPopoverFontPickerDialog::drawHoverRow(UIWidgetQuickTable*, UIGr&, const UIRect&, int, int)
{
    return true;
}

void UIPopoverFontPickerDialog::onRowClicked(UIWidgetQuickTable*, int index, int)
{
    // The name is stored before OnOK() ends the run, so the owner finds the new choice when it
    // reads selectedFamily.
    selectedFamily = familyName(index);
    OnOK();
}
