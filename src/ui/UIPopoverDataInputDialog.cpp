/*
 * Builds a pop-up form from a list of rows, shows it and reads the entered values back by key. The
 * add methods only record rows; OnCreate measures them, sizes the window and has placeRow turn
 * them into widgets, so rows have to be added before the window is created. Each placed field
 * leaves a raw pointer in its row, and the value getters, the event handlers and onDraw all go
 * through that pointer. Buttons carry an action string in their key, which onWidgetClicked
 * dispatches. For number rows with a step, the edit, the slider and the value callback are kept in
 * line by the edit, slider and button handlers. The flag captureSuspended is raised while a
 * drop-down list, folder picker or message box is open, so that a click there does not count as a
 * click outside the form.
 */
#include "ui/UIPopoverDataInputDialog.h"

#include "core/CFAppFolders.h"
#include "core/CFEncoding.h"
#include "core/CFLanguage.h"
#include "core/CFStringUtil.h"
#include "platform/LogicalDrives.h"
#include "platform/ShellOpen.h"
#include "ui/UIWidget.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetContainer.h"
#include "ui/UIWidgetFactory.h"
#include "ui/controls/UIWidgetComboBox.h"
#include "ui/draw/UIGr.h"
#include "ui/pickers/UIWidgetWeekdays.h"
#include "ui/theme/UIResourceManager.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileInfo>
#include <QFocusEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{

const char* const kButtonBox = "FBOX_SUBDLG_BTN";

// A float bound as an int, truncated toward zero; bounds beyond the int range saturate.
int saturatedInt(float value)
{
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(value))
        return 0;
    // As a float the largest int rounds up to 2147483648, which no longer fits an int, hence >=
    // rather than >. The next float below it, 2147483520, converts exactly.
    if (value >= static_cast<float>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<float>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Gives fixed-point text, so 1.5 with 2 decimals becomes "1.50"; a count outside 0 to 30 is pulled
// to the nearer end.
std::wstring formatDecimals(float value, int decimals)
{
    return formatString(L"%.*f", std::clamp(decimals, 0, 30), static_cast<double>(value));
}

} // namespace

UIPopoverDataInputDialog::UIPopoverDataInputDialog(QWidget* anchor, int width)
    : UIPopoverDialog(anchor)
    , formWidth(width)
{
    // The form closes on a click elsewhere, so code here that opens another window has to hold
    // captureSuspended while that window is up.
    closesOnOutsideClick = true;
}

UIPopoverDataInputDialog::~UIPopoverDataInputDialog()
{
    buttonCallbacks.clear();
    rows.clear();
}

// Appends a row stamped with the current column and returns a reference into the vector. The
// reference is good only until the next row is added, because growth may move the rows; callers
// fill it at once and do not keep it.
UIPopoverDataInputItem& UIPopoverDataInputDialog::addRow(
    int kind, const std::wstring& key, const std::wstring& caption)
{
    UIPopoverDataInputItem row;
    row.kind = kind;
    row.key = key;
    row.caption = caption;
    row.column = currentColumn;
    rows.push_back(std::move(row));
    return rows.back();
}

void UIPopoverDataInputDialog::addTextItem(const std::wstring& key, const std::wstring& caption,
    const std::wstring& text, UIWidgetEditDelegate* data)
{
    UIPopoverDataInputItem& row = addRow(kText, key, caption);
    row.value = text;
    // makeEdit casts this field back to UIWidgetEditDelegate, so it has to be stored as exactly
    // that pointer type. The delegate is not owned and is handed to the edit when the form is
    // built.
    row.data = data;
}

void UIPopoverDataInputDialog::addIntItem(
    const std::wstring& key, const std::wstring& caption, int number, UIWidgetEditDelegate* data)
{
    UIPopoverDataInputItem& row = addRow(kInt, key, caption);
    row.value = formatString(L"%d", number);
    row.data = data;
}

// A step other than 0 makes placeRow build minus and plus buttons and a slider around the edit,
// and makes the getters clamp to the bounds. With step 0 the row is a plain edit and the bounds
// are not applied when it is read.
void UIPopoverDataInputDialog::addFloatItem(const std::wstring& key, const std::wstring& caption,
    float number, int decimals, float minimum, float maximum, float step,
    std::function<void(float)> valueCallback)
{
    UIPopoverDataInputItem& row = addRow(kFloat, key, caption);
    row.value = formatDecimals(number, decimals);
    row.decimals = decimals;
    row.minimum = minimum;
    row.maximum = maximum;
    row.step = step;
    row.valueCallback = std::move(valueCallback);
}

// Leaves step, bounds and decimals at the row's defaults; the 2 decimals here shape the initial
// text only.
void UIPopoverDataInputDialog::addFloatItem(
    const std::wstring& key, const std::wstring& caption, float number)
{
    addRow(kFloat, key, caption).value = formatDecimals(number, 2);
}

void UIPopoverDataInputDialog::addRadioItem(const std::wstring& key, const std::wstring& caption,
    const std::vector<std::wstring>* options, int selected)
{
    UIPopoverDataInputItem& row = addRow(kRadio, key, caption);
    // The list is kept by pointer, not copied, so it has to stay alive until OnCreate has built
    // the radio buttons.
    row.options = options;
    row.selection = selected;
}

void UIPopoverDataInputDialog::addYesNoItem(const std::wstring& key, const std::wstring& caption, bool yes)
{
    // placeRow compares with this exact text: "YES" selects the first entry, anything else the
    // second.
    addRow(kYesNo, key, caption).value = yes ? L"YES" : L"NO";
}

void UIPopoverDataInputDialog::addSwitchItem(const std::wstring& key, const std::wstring& caption, bool on,
    std::function<void(UIWidgetSwitch*)> changeCallback)
{
    UIPopoverDataInputItem& row = addRow(kSwitch, key, caption);
    // A switch row has no field of its own for its state, so selection carries it: 1 is on.
    row.selection = on ? 1 : 0;
    row.changeCallback = std::move(changeCallback);
}

// The key links the two halves: placeRow gives it to the button and onWidgetClicked looks it up in
// buttonCallbacks. A second button with the same key replaces the first one's callback. An empty
// icon name gives a button with text only.
void UIPopoverDataInputDialog::addButtonItem(const std::wstring& key, const std::wstring& caption,
    const std::wstring& icon, std::function<void()> callback)
{
    addRow(kAction, key, caption).value = icon;
    buttonCallbacks[key] = std::move(callback);
}

void UIPopoverDataInputDialog::addLabelItem(const std::wstring& caption)
{
    // For a label, selection is not a choice but the horizontal alignment that onDraw passes to
    // drawText.
    addRow(kLabel, L"", caption).selection = 1;
}

void UIPopoverDataInputDialog::addGroupItem()
{
    addRow(kGroup, L"", L"").decimals = 2;
}

void UIPopoverDataInputDialog::addPlainItem(int kind)
{
    addRow(kind, L"", L"");
}

// Copies a row prepared by the caller, but the column it came with is replaced by the current one.
void UIPopoverDataInputDialog::addItem(const UIPopoverDataInputItem& item)
{
    rows.push_back(item);
    rows.back().column = currentColumn;
}

// ---------------------------------------------------------------------------------------------
// Reading back

const UIPopoverDataInputItem* UIPopoverDataInputDialog::findRow(
    const std::wstring& key, int firstKind, int lastKind) const
{
    // The first match in the order of adding wins. The kind range is compared by enum value, so it
    // relies on related kinds being neighbours in the enum; it also lets rows of different kinds
    // share a key.
    for (const UIPopoverDataInputItem& row : rows)
        if (row.key == key && row.kind >= firstKind && row.kind <= lastKind)
            return &row;
    return nullptr;
}

UIPopoverDataInputItem* UIPopoverDataInputDialog::findRow(
    const std::wstring& key, int firstKind, int lastKind)
{
    // The search lives in the const overload alone. Dropping const from its result is allowed
    // because this overload runs on a non-const object.
    return const_cast<UIPopoverDataInputItem*>(
        static_cast<const UIPopoverDataInputDialog*>(this)->findRow(key, firstKind, lastKind));
}

UIWidgetEdit* UIPopoverDataInputDialog::editOf(const UIPopoverDataInputItem& row) const
{
    // The cast yields null for a row without a widget as well as for a row whose widget is
    // something else, so callers need a single check for both.
    return dynamic_cast<UIWidgetEdit*>(row.widget);
}

UIWidgetComboBox* UIPopoverDataInputDialog::comboOf(const UIPopoverDataInputItem& row) const
{
    return dynamic_cast<UIWidgetComboBox*>(row.widget);
}

// Returns an empty string for an unknown key or a row without an edit, which a caller cannot tell
// from a field left empty.
std::wstring UIPopoverDataInputDialog::textValue(const std::wstring& key) const
{
    const UIPopoverDataInputItem* row = findRow(key, kText, kFolder);
    UIWidgetEdit* edit = row ? editOf(*row) : nullptr;
    return edit ? edit->text : std::wstring();
}

// Writes to the edit, not to row.value, so it has an effect only once the form has been built.
void UIPopoverDataInputDialog::setTextValue(const std::wstring& key, const std::wstring& text)
{
    const UIPopoverDataInputItem* row = findRow(key, kText, kFolder);
    if (UIWidgetEdit* edit = row ? editOf(*row) : nullptr)
        edit->setText(text);
}

// Parses what the edit holds now and, for a row with a step, clamps it to the bounds cut to whole
// numbers: with bounds 0 and 10.9, the text "25" gives 10. A missing row or edit gives -1, the
// same as an entered -1.
int UIPopoverDataInputDialog::intValue(const std::wstring& key) const
{
    const UIPopoverDataInputItem* row = findRow(key, kInt, kFloat);
    UIWidgetEdit* edit = row ? editOf(*row) : nullptr;
    if (!edit)
        return -1;
    int v = parseInt(edit->text);
    if (row->step != 0) {
        const int low = saturatedInt(row->minimum);
        const int high = saturatedInt(row->maximum);
        // If the bounds are crossed, the upper one wins; std::clamp would be undefined in that
        // case.
        v = std::min(std::max(v, low), high);
    }
    return v;
}

// Works as intValue does but with the bounds as they are. The clamp matters because onEditChanged
// lets text outside the bounds stand while the user types.
float UIPopoverDataInputDialog::floatValue(const std::wstring& key) const
{
    const UIPopoverDataInputItem* row = findRow(key, kInt, kFloat);
    UIWidgetEdit* edit = row ? editOf(*row) : nullptr;
    if (!edit)
        return -1;
    float v = parseFloat(edit->text);
    if (row->step != 0) {
        v = std::max(v, row->minimum);
        v = std::min(v, row->maximum);
    }
    return v;
}

int UIPopoverDataInputDialog::comboIndex(const std::wstring& key) const
{
    const UIPopoverDataInputItem* row = findRow(key, kCombo, kCombo);
    UIWidgetComboBox* combo = row ? comboOf(*row) : nullptr;
    if (!combo)
        return -1;
    // Once the box's window is gone the index can no longer be asked of it, so the value cached in
    // the wrapper is used; this lets the caller read the result after the form has closed.
    return combo->windowGone ? combo->cachedSelection : combo->currentIndex();
}

bool UIPopoverDataInputDialog::yesNoValue(const std::wstring& key) const
{
    const UIPopoverDataInputItem* row = findRow(key, kYesNo, kYesNo);
    UIWidgetComboBox* combo = row ? comboOf(*row) : nullptr;
    if (!combo)
        return false;
    // Entry 0 is "Yes", as placeRow adds it first. The cached flag stands in for that comparison
    // after the window has gone.
    return combo->windowGone ? combo->cachedIsFirst : combo->currentIndex() == 0;
}

// The row points at the group's first button, whose members list includes the button itself. The
// selected member is the one with image set 1, and its key is the option's index in the list. The
// result is -1 when none is selected.
int UIPopoverDataInputDialog::radioValue(const std::wstring& key) const
{
    const UIPopoverDataInputItem* row = findRow(key, kRadio, kRadio);
    auto* leader = row ? dynamic_cast<UIWidgetButtonRadio*>(row->widget) : nullptr;
    if (!leader)
        return -1;
    for (UIWidgetButtonRadio* member : leader->members)
        if (member->imageSetIndex == 1)
            return member->key;
    return -1;
}

bool UIPopoverDataInputDialog::switchValue(const std::wstring& key) const
{
    const UIPopoverDataInputItem* row = findRow(key, kSwitch, kSwitch);
    auto* sw = row ? dynamic_cast<UIWidgetSwitch*>(row->widget) : nullptr;
    return sw && sw->on;
}

// ---------------------------------------------------------------------------------------------
// Building the window

int UIPopoverDataInputDialog::OnCreate()
{
    // The rows are measured first because popoverSize has to be known when the base class creates
    // the window. The base runs before the widgets are made, and a -1 from it stops the build.
    const float s = RES->scale();
    scale = s;
    metrics = UIDataInputMetrics::forScale(s);
    const UIDataInputMeasure measure = measureDataInputForm(rows, metrics);
    columnCount = measure.columnCount;
    contentHeight = measure.contentHeight;
    formHeight = measure.height;
    popoverSize = QSize(formWidth, formHeight);
    if (UIPopoverDialog::OnCreate() == -1)
        return -1;
    columnWidth = dataInputColumnWidth(formWidth, columnCount, metrics);
    // The rows' origin lies inside the padding, shifted by the content offsets on the left and
    // top; these are read after the base class's OnCreate has run.
    x0 = static_cast<float>(contentArrowLeft) + metrics.pad;
    y0 = static_cast<float>(contentArrowTop) + metrics.pad;

    setCornerRadius(static_cast<int>(16 * s));
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("SUBDLG_POPOVER_BG");
    setFrameColors(RES->color("SUBDLG_POPOVER_BORDER_MAIN"), RES->color("SUBDLG_POPOVER_BORDER_SECONDARY"));

    titleFont = RES->font(kFontTitle, 12, kStyleBold);
    captionFont = RES->font(kFontTitle, 10, kStyleBold);
    labelFont = RES->font(kFontBody, 9, kStyleRegular);
    // The edit fonts are looked up unscaled.
    editFont = RES->gdiFont(kFontEditCtrl, 15 * s, 600);
    comboFont = RES->gdiFont(kFontEditCtrl, 12 * s, 600);

    // An edit of zero size placed outside the visible area. OnInitDialog gives it the focus, so
    // that no visible field starts out focused.
    hiddenEdit = makeWidgetAt<UIWidgetEdit>(this, kIdEdit, UIConstraint::fixed(-100 * s),
        UIConstraint::fixed(-100 * s), UIConstraint::fixed(0), UIConstraint::fixed(0));
    addChild(hiddenEdit);

    // places runs parallel to rows, one entry per index, so rows must not be added or removed
    // between this call and the loop.
    const std::vector<UIDataInputPlace> places
        = placeDataInputRows(rows, formWidth, x0, y0, measure, metrics);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!places[i].placed)
            continue;
        placeRow(rows[i], places[i]);
    }
    return 0;
}

// Prepares the edit's look and behaviour but not its window: the caller still has to call create
// or createAt and then setText. For rows with a step, placeRow afterwards replaces the delegate
// with the form itself.
std::shared_ptr<UIWidgetEdit> UIPopoverDataInputDialog::makeEdit(UIPopoverDataInputItem& row)
{
    auto edit = std::make_shared<UIWidgetEdit>();
    edit->backgroundColour = edit->normalBackground = normalBackground;
    edit->focusedBackground = focusedBackground;
    edit->textColour = textColour;
    edit->editFont = editFont;
    if (row.kind == kInt)
        edit->style |= UIWidgetEdit::kStyleNumber;
    if (row.kind == kFloat)
        edit->numericOnly = true;
    if (row.kind == kPassword)
        edit->style |= UIWidgetEdit::kStylePassword;
    // The path of a folder row is not typed; it changes through the button that leads to
    // chooseFolder.
    if (row.kind == kFolder)
        edit->style |= UIWidgetEdit::kStyleDisabled;
    edit->removedStrings = row.removedStrings;
    // The tag comes back in onEditChanged and onEditFinished, which use it to find the row.
    edit->tag = row.key;
    edit->delegate = static_cast<UIWidgetEditDelegate*>(row.data);
    return edit;
}

void UIPopoverDataInputDialog::placeButton(float x, float y, float w, const char* colours, const char* icon,
    const char* languageKey, const wchar_t* action)
{
    // The text colours are set as a default before the button is made, not on the button. Each
    // place that makes buttons sets its own, or a red chosen for Delete would carry over.
    setDefaultButtonTextColors(colours, "");
    auto button = makeWidgetAt<UIWidgetButton>(this, kIdButton, UIConstraint::fixed(x),
        UIConstraint::fixed(y + metrics.gap), UIConstraint::fixed(w),
        UIConstraint::fixed(metrics.controlHeight));
    button->setIconTextStyle(
        kButtonBox, icon, CFLanguage::instance().textByKey(languageKey), "PDI" + wideToUtf8(action), nullptr);
    // onWidgetClicked acts on this key; the caption and icon have no part in it.
    button->key = action;
    addChild(button);
}

// Puts two buttons of equal constraints side by side: Delete or Cancel on the left, Ok on the
// right. Both share one stack as wide as the row.
void UIPopoverDataInputDialog::placeButtonPair(float x, float y, float w, bool withDelete)
{
    auto stack
        = makeWidgetAt<UIWidgetHStack>(this, 1, UIConstraint::fixed(x), UIConstraint::fixed(y + metrics.gap),
            UIConstraint::fixed(w), UIConstraint::fixed(metrics.controlHeight));
    stack->setRawSpacing(static_cast<int>(3 * metrics.s));
    addChild(stack);
    struct ButtonLook {
        const char* colours;
        const char* icon;
        const char* key;
        const wchar_t* action;
    };
    const ButtonLook left = withDelete ? ButtonLook { "TC_RED", "ICON_TRASHCAN", "Delete", L"@DELETE" }
                                       : ButtonLook { "TC_SUBDLG_BTN", "ICON_WIN_CLOSE", "Cancel", L"@CANCEL" };
    const ButtonLook right { "TC_SUBDLG_BTN", "ICON_OK", "Ok", L"@CONFIRM" };
    for (const ButtonLook& look : { left, right }) {
        setDefaultButtonTextColors(look.colours, "");
        auto button = makeWidget<UIWidgetButton>(this, kIdButton, { 1.0, 0 }, { 1.0, 0 });
        button->setIconTextStyle(kButtonBox, look.icon, CFLanguage::instance().textByKey(look.key),
            "PDI" + wideToUtf8(look.action), nullptr);
        button->key = look.action;
        stack->addChild(button);
    }
    // With an Ok button present, choosing a radio option no longer closes the form; see
    // onRadioSelected.
    hasConfirmButton = true;
}

// Builds the widgets of one row at its measured place. The shared pointers made here end with the
// function, so addChild is what keeps the widgets alive, and row.widget is only a raw reference to
// the one that holds the value. Kinds without a value leave row.widget unset, and onDraw then
// paints no caption for them.
void UIPopoverDataInputDialog::placeRow(UIPopoverDataInputItem& row, const UIDataInputPlace& place)
{
    const UIDataInputMetrics& m = metrics;
    const float s = m.s;
    const float x = place.x, y = place.y, w = place.w;
    const UIConstraint left = UIConstraint::fixed(x);
    // The control starts below a strip left free for the caption, which onDraw paints itself.
    const UIConstraint top = UIConstraint::fixed(y + m.captionHeight);
    const UIConstraint cw = UIConstraint::fixed(w);
    const UIConstraint ch = UIConstraint::fixed(row.kind == kWeekdays ? 28 * s : m.controlHeight);
    const int spacing = static_cast<int>(3 * s);

    switch (row.kind) {
    case kTitle:
    case kLabel:
        // Kept in the row for painting.
        row.minimum = x;
        // Titles and labels have no widget, so their numeric fields hold the box to paint: minimum
        // is the left edge, step the top and maximum the width. The float lookups do not meet
        // these values, as they search by kind.
        row.step = y;
        row.maximum = columnWidth;
        return;
    case kSpacer:
        return;
    case kFolder: {
        auto edit = makeEdit(row);
        edit->create(this, kIdEdit, { 1.0, 0 }, { 1.0, 0 });
        edit->setText(row.value);
        setDefaultButtonTextColors("TC_SUBDLG_BTN", "");
        auto stack = makeWidgetAt<UIWidgetHStack>(this, 0, left, top, cw, ch);
        stack->setRawSpacing(spacing);
        addChild(stack);
        auto button = makeWidget<UIWidgetButton>(
            this, kIdButton, UIConstraint::fixed(m.controlHeight), UIConstraint::fixed(m.controlHeight));
        button->setTextStyle(kButtonBox, L"...", "...", nullptr);
        // The prefix is seven characters long; onWidgetClicked cuts exactly that many to get the
        // row's key back.
        button->key = L"@SELFLD" + row.key;
        stack->addChild(edit);
        stack->addChild(button);
        // The row points at the edit rather than the stack, because textValue and chooseFolder
        // need the edit.
        row.widget = edit.get();
        return;
    }
    case kCombo:
    case kYesNo: {
        auto combo = makeWidgetAt<UIWidgetComboBox>(this, kIdCombo, left, top, cw, ch);
        if (comboFont)
            combo->setFont(*comboFont);
        if (row.kind == kCombo) {
            if (row.options)
                for (const std::wstring& option : *row.options)
                    combo->addEntry(option);
            // An index past the end shows no choice instead: with 3 entries, 2 selects the last
            // and 3 becomes -1.
            combo->setCurrentIndex(row.selection < combo->count() ? row.selection : -1);
        } else {
            combo->yesNoMode = true;
            combo->addItem(QStringLiteral("Yes"));
            combo->addItem(QStringLiteral("No"));
            // The order matters: yesNoValue takes index 0 as yes.
            combo->setCurrentIndex(row.value == L"YES" ? 0 : 1);
        }
        addChild(combo);
        watchComboList(combo.get());
        row.widget = combo.get();
        return;
    }
    case kDrive: {
        setDefaultButtonTextColors("TC_SUBDLG_BTN", "");
        auto stack = makeWidgetAt<UIWidgetHStack>(this, 0, left, top, cw, ch);
        stack->setRawSpacing(spacing);
        addChild(stack);
        auto combo = makeWidget<UIWidgetComboBox>(this, kIdCombo, { 1.0, 0 }, { 1.0, 0 });
        if (comboFont)
            combo->setFont(*comboFont);
        int selection = -1;
        for (const std::wstring& drive : platform::logicalDriveStrings()) {
            combo->addEntry(drive);
            // Only the drive letter counts, in either case: a value "c:\Data" selects the entry
            // "C:\". Without a match the selection stays -1.
            if (!row.value.empty() && std::towupper(drive.front()) == std::towupper(row.value.front()))
                selection = combo->count() - 1;
        }
        combo->setCurrentIndex(selection);
        auto button = makeWidget<UIWidgetButton>(
            this, kIdButton, UIConstraint::fixed(m.controlHeight), UIConstraint::fixed(m.controlHeight));
        button->setIconStyle(kButtonBox, "ICON_FOLDER_OPEN", 1.0f);
        button->key = L"@OPNFLD" + row.key;
        stack->addChild(combo);
        stack->addChild(button);
        watchComboList(combo.get());
        row.widget = combo.get();
        // The caption shows the path the button opens: repaint it with the choice.
        UIWidgetComboBox* raw = combo.get();
        // Connected after the initial selection, so building the row asks for no repaint. The
        // combo box is also the context object, so the connection ends with it.
        QObject::connect(raw, &QComboBox::currentIndexChanged, raw, [this, raw] {
            // The strip starts 11 units above the box because onDraw places the caption there; the
            // two figures have to change together.
            const UIRect r = raw->nodeRect;
            update(QRect(QPoint(r.left, r.top - static_cast<int>(11 * scale)),
                QPoint(r.right, r.bottom - static_cast<int>(10 * scale))));
        });
        return;
    }
    case kRadio: {
        const std::uint32_t background = RES->color("SUBDLG_POPOVER_BG");
        const std::uint32_t mark = RES->color("SUBDLG_POPOVER_TEXT");
        const QFont* font = RES->font(kFontBody, 12, kStyleRegular);
        const int count = row.options ? static_cast<int>(row.options->size()) : 0;
        UIWidgetButtonRadio* leader = nullptr;
        for (int i = 0; i < count; ++i) {
            // The options are stacked one control height apart: option 2 starts two control
            // heights below the first.
            auto radio = makeWidgetAt<UIWidgetButtonRadio>(this, 0, left,
                UIConstraint::fixed(y + m.captionHeight + static_cast<float>(i) * m.controlHeight), cw,
                UIConstraint::fixed(m.controlHeight));
            radio->key = i;
            const std::wstring& text = (*row.options)[static_cast<std::size_t>(i)];
            radio->setCheckMarkStyle(
                1, background, mark, mark, font, text, wideToUtf8(row.key) + "-" + std::to_string(i));
            // The first button leads the group. It keeps the member list, itself included, and is
            // the one button the row refers to.
            if (!leader)
                leader = radio.get();
            radio->groupLeader = leader;
            leader->members.push_back(radio.get());
            addChild(radio);
        }
        // Without options there is no widget, so radioValue returns -1 for this row and no caption
        // is painted.
        if (!leader)
            return;
        if (row.selection >= 0 && row.selection < count)
            leader->selectKey(row.selection);
        else
            leader->clearGroup();
        // Only now: the initial selection must not close the form.
        leader->delegate = this;
        row.widget = leader;
        return;
    }
    case kSwitch: {
        auto sw = makeWidgetAt<UIWidgetSwitch>(this, kIdCombo, left, top, cw, ch, [&](const auto& node) {
            node->placement = 1;
            node->on = node->target = row.selection == 1;
        });
        // The form listens only when there is something to call; switchValue reads the switch
        // directly and needs no delegate.
        if (row.changeCallback)
            sw->delegate = this;
        addChild(sw);
        sw->update();
        row.widget = sw.get();
        return;
    }
    case kWeekdays: {
        auto days = makeWidgetAt<UIWidgetWeekdays>(this, kIdCombo, left, top, cw, ch);
        // For this kind the row's data has to hold a UIWidgetWeekdaysDelegate pointer, not an edit
        // delegate as in the text and number rows.
        days->observer = static_cast<UIWidgetWeekdaysDelegate*>(row.data);
        std::uint8_t flags[7] = {};
        // The value is a list of tokens split at "/". Each one is parsed into the same seven
        // flags, so the tokens add up, and a non-zero flag marks its day.
        forEachIndexedToken(row.value, L"/", [&](int, const std::wstring& token) {
            parseWeekdayToken(std::span<std::uint8_t, 7>(flags), token);
        });
        for (int i = 0; i < 7; ++i)
            days->days[static_cast<std::size_t>(i)] = flags[i] != 0;
        addChild(days);
        days->markAllRowsDirty();
        days->refreshRows();
        row.widget = days.get();
        return;
    }
    case kOk:
        placeButton(x, y, w, "TC_SUBDLG_BTN", "ICON_OK", "Ok", L"@CONFIRM");
        hasConfirmButton = true;
        return;
    case kCancel:
        placeButton(x, y, w, "TC_SUBDLG_BTN", "ICON_WIN_CLOSE", "Cancel", L"@CANCEL");
        return;
    case kDelete:
        placeButton(x, y, w, "TC_RED", "ICON_TRASHCAN", "Delete", L"@DELETE");
        return;
    case kCancelOk:
    case kDeleteOk:
        placeButtonPair(x, y, w, row.kind == kDeleteOk);
        return;
    case kAction: {
        setDefaultButtonTextColors("TC_SUBDLG_BTN", "");
        // The top is y itself, without the caption strip: the caption is the button's own text,
        // and onDraw skips this kind.
        auto button = makeWidgetAt<UIWidgetButton>(
            this, kIdButton, left, UIConstraint::fixed(y), cw, UIConstraint::fixed(m.controlHeight));
        if (!row.value.empty())
            button->setIconTextStyle(
                kButtonBox, wideToUtf8(row.value), row.caption, "PDI" + wideToUtf8(row.key), nullptr);
        else
            button->setTextStyle(kButtonBox, row.caption, "PDI" + wideToUtf8(row.key), nullptr);
        button->key = row.key;
        addChild(button);
        row.widget = button.get();
        return;
    }
    default:
        break;
    }

    // Edits: kinds 5 to 8 and every kind not named above.
    auto edit = makeEdit(row);
    // The step decides the layout: 0 gives a single edit that fills the row, any other value the
    // edit between two buttons with a slider below.
    if (row.step == 0) {
        edit->createAt(this, kIdEdit, left, top, cw, ch);
        edit->setText(row.value);
        addChild(edit);
        row.widget = edit.get();
        return;
    }
    // Replaces the delegate from the row's data: the form has to hear of edits itself to move the
    // slider and call the row's callback.
    edit->delegate = this;
    setDefaultButtonTextColors("TC_SUBDLG_BTN", "");
    // The height covers the line of buttons, one control height, and leaves 0.8 of one for the
    // spacing and the slider.
    auto column
        = makeWidgetAt<UIWidgetVStack>(this, 0, left, top, cw, UIConstraint::fixed(1.8f * m.controlHeight));
    column->setRawSpacing(spacing);
    addChild(column);
    auto line = makeWidget<UIWidgetHStack>(this, 0, { 1.0, 0 }, UIConstraint::fixed(m.controlHeight));
    line->setRawSpacing(spacing);
    column->addChild(line);
    auto stepButton = [&](const char* icon, const wchar_t* action) {
        auto button = makeWidget<UIWidgetButton>(
            this, kIdButton, UIConstraint::fixed(m.controlHeight), UIConstraint::fixed(m.controlHeight));
        button->setIconStyle(kButtonBox, icon, 1.0f);
        button->autoRepeat = true;
        // The key is "!-" or "!+" followed by the row's key, so "!+gain" steps up the row "gain".
        // onWidgetClicked takes it apart again.
        button->key = action + row.key;
        return button;
    };
    auto minus = stepButton("ICON_MINUS", L"!-");
    edit->create(this, kIdEdit, { 1.0, 0 }, { 1.0, 0 });
    edit->setText(row.value);
    auto plus = stepButton("ICON_PLUS", L"!+");
    // The order of adding is the order on the line: minus, edit, plus.
    line->addChild(minus);
    line->addChild(edit);
    line->addChild(plus);
    auto slider = makeWidget<UIWidgetSlider>(this, kIdEdit, { 1.0, 0 }, { 1.0, 0 }, [&](const auto& node) {
        node->minimum = row.minimum;
        node->maximum = row.maximum;
        node->threshold = (row.minimum + row.maximum) / 2;
        // Taken from the row's text, not from the number first passed in, so that slider and edit
        // start at the same value: 1.234 shown with 2 decimals puts the slider at 1.23.
        node->values[0] = parseFloat(row.value);
        node->step = row.step;
        node->key = row.key;
    });
    slider->delegate = this;
    slider->setLabel(L"", 0, nullptr);
    slider->updateGeometry();
    slider->setColors(0xFF000000, 0xFF808080, 0xFFA9A9A9, 0xFF808080);
    column->addChild(slider);
    row.widget = edit.get();
    // The edit sits to the right of the minus button, so onDraw aligns the caption with this
    // container instead.
    row.container = column.get();
    row.slider = slider.get();
}

// Watches the window of the box's drop-down list, so that eventFilter learns when it shows and
// hides. The form itself is left out: eventFilter returns early for watched lists, and the form's
// own events must not end there. The entries are QPointers, which turn null when a list is
// destroyed.
void UIPopoverDataInputDialog::watchComboList(UIWidgetComboBox* combo)
{
    QWidget* list = combo->view()->window();
    if (list && list != this) {
        list->installEventFilter(this);
        comboLists.push_back(list);
    }
}

bool UIPopoverDataInputDialog::OnInitDialog()
{
    UIPopoverDialog::OnInitDialog();
    // Capture may begin once the form is up; until another window or list opens, a click outside
    // closes it.
    captureSuspended = false;
    if (hiddenEdit)
        hiddenEdit->setFocus();
    // A press and release at (0, 0) of the focused field, as the form always sent them.
    QWidget* target = focusWidget() ? focusWidget() : this;
    const QPointF global = target->mapToGlobal(QPointF(0, 0));
    // The event queue takes ownership of posted events and deletes them, so they have to be
    // allocated with new.
    QCoreApplication::postEvent(target,
        new QMouseEvent(
            QEvent::MouseButtonPress, QPointF(0, 0), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(target,
        new QMouseEvent(
            QEvent::MouseButtonRelease, QPointF(0, 0), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Input

bool UIPopoverDataInputDialog::PreTranslateMessage(QObject* target, QEvent* e)
{
    // Enter and Escape are looked at before the base class sees the event, which is then passed on
    // in either case.
    endOnEnterOrEscape(e);
    return UIPopoverDialog::PreTranslateMessage(target, e);
}

// Keeps captureSuspended in step with the combo boxes. Two sources feed it: the list windows,
// which report Show and Hide, and the boxes themselves, which report focus changes. Both are
// needed, since a list can open without its box gaining focus.
bool UIPopoverDataInputDialog::eventFilter(QObject* watched, QEvent* e)
{
    if (std::any_of(comboLists.begin(), comboLists.end(),
            [watched](const QPointer<QWidget>& list) { return list == watched; })) {
        // A list also opens while the form's window is not the active one (no focus comes to
        // its combo box then): while it shows, the polling leaves the mouse to it.
        if (e->type() == QEvent::Show) {
            captureSuspended = true;
            releaseMouseCapture();
        } else if (e->type() == QEvent::Hide) {
            QWidget* focus = focusWidget();
            // After the list has closed, a box that still has the focus keeps the polling
            // suspended; its later FocusOut lifts it.
            captureSuspended = focus && focus->hasFocus() && dynamic_cast<UIWidgetComboBox*>(focus);
        }
        return false; // its keys are its own: Escape closes the list, not the form
    }
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
        auto* combo = dynamic_cast<UIWidgetComboBox*>(watched);
        if (combo && combo->controlId() == kIdCombo) {
            if (e->type() == QEvent::FocusIn) {
                // Its drop-down list may reach outside the form: no polling may take it for a
                // click outside.
                captureSuspended = true;
                releaseMouseCapture();
            } else if (static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason) {
                // The list's own window taking the activation keeps the polling suspended.
                captureSuspended = std::any_of(comboLists.begin(), comboLists.end(),
                    [](const QPointer<QWidget>& list) { return list && list->isVisible(); });
            }
        }
    }
    return UIPopoverDialog::eventFilter(watched, e);
}

// Used for values that do not come from typing: it rewrites the edit's text and then updates the
// rest through followValue.
void UIPopoverDataInputDialog::showStepValue(UIPopoverDataInputItem& row, float v)
{
    if (UIWidgetEdit* edit = editOf(row))
        edit->setNumber(v, row.decimals);
    followValue(row, v);
}

// Passes a value on to the slider and the callback but leaves the edit alone, so onEditChanged can
// call it without disturbing what the user is typing. Plain float rows have no slider.
void UIPopoverDataInputDialog::followValue(UIPopoverDataInputItem& row, float v)
{
    if (row.slider) {
        row.slider->values[0] = v;
        row.slider->update();
    }
    if (row.valueCallback)
        row.valueCallback(v);
}

void UIPopoverDataInputDialog::onWidgetClicked(UIWidget* widget)
{
    auto* button = dynamic_cast<UIWidgetButton*>(widget);
    if (!button)
        return;
    const std::wstring action = button->key;
    // Registered callbacks come first, so a button whose key is also a built-in action such as
    // "@CANCEL" runs its callback instead. An empty callback still uses up the click.
    if (auto it = buttonCallbacks.find(action); it != buttonCallbacks.end()) {
        if (it->second)
            it->second();
        return;
    }
    if (action.empty())
        return;
    if (action[0] == L'!') {
        if (action.size() < 2)
            return;
        // The first two characters are the sign marks, the rest is the row's key.
        UIPopoverDataInputItem* row = findRow(action.substr(2), kFloat, kFloat);
        UIWidgetEdit* edit = row ? editOf(*row) : nullptr;
        if (!edit)
            return;
        // Steps from the text as it stands, including a number just typed. With text "9.5", step 1
        // and maximum 10, plus gives 10.
        float v = parseFloat(edit->text);
        if (action[1] == L'+')
            v = std::min(row->maximum, v + row->step);
        else if (action[1] == L'-')
            v = std::max(row->minimum, v - row->step);
        showStepValue(*row, v);
        return;
    }
    if (action[0] != L'@')
        return;
    if (action == L"@CONFIRM") {
        // A check that returns false keeps the form open with its contents; without a check the
        // form closes at once. Cancel and Delete do not run it.
        if (confirmCheck && !confirmCheck())
            return;
        OnOK();
    } else if (action == L"@CANCEL") {
        OnCancel();
    } else if (action == L"@DELETE") {
        // Delete ends with OnOK just as a confirmation does, so this flag is how the caller tells
        // them apart; it has to be set before the form closes.
        deleted = true;
        OnOK();
    } else if (action.size() >= 7 && action.compare(0, 7, L"@SELFLD") == 0) {
        chooseFolder(action.substr(7));
    } else if (action.size() >= 7 && action.compare(0, 7, L"@OPNFLD") == 0) {
        openDriveFolder(action.substr(7));
    }
}

void UIPopoverDataInputDialog::chooseFolder(const std::wstring& rowKey)
{
    UIPopoverDataInputItem* row = findRow(rowKey, kFolder, kFolder);
    UIWidgetEdit* edit = row ? editOf(*row) : nullptr;
    if (!edit)
        return;
    // The picker is a window outside the form, so the polling stays suspended until it returns.
    captureSuspended = true;
    const std::wstring path = browseForFolder(this, L"Select Folder", edit->text);
    captureSuspended = false;
    // An empty result leaves the old path in place. The qualified call goes to Qt's own setText,
    // not to the wrapper's.
    if (!path.empty())
        edit->QLineEdit::setText(QString::fromStdWString(path));
}

// Swaps the drive of a stored path for the chosen one: "D:\" with "C:\Data\x" gives "D:\Data\x".
// The result is empty unless the drive has exactly 3 characters and the value has a colon, a
// backslash and at least one character after them, so a bare "C:\" yields nothing.
std::wstring UIPopoverDataInputDialog::drivePath(const std::wstring& drive, const std::wstring& value)
{
    if (drive.size() != 3 || value.size() <= 3 || value[1] != L':' || value[2] != L'\\')
        return {};
    return drive + value.substr(3);
}

void UIPopoverDataInputDialog::openDriveFolder(const std::wstring& rowKey)
{
    UIPopoverDataInputItem* row = findRow(rowKey, kDrive, kDrive);
    UIWidgetComboBox* combo = row ? comboOf(*row) : nullptr;
    if (!combo)
        return;
    const std::wstring path = drivePath(combo->selectedText(), row->value);
    if (path.empty())
        return;
    // Only a folder inside the drive's own folder is handed to the file manager.
    const std::wstring local = platform::drivePathToLocal(path);
    if (local.empty() || !QFileInfo(QString::fromStdWString(local)).isDir()) {
        captureSuspended = true;
        showMessageBox(L"\"%s\" does not exist.", path.c_str());
        captureSuspended = false;
        return;
    }
    platform::openFolder(local);
}

// In a form without an Ok button the choice itself is the answer, so it closes the form. placeRow
// sets the delegate after the initial selection, or the form would close while being built.
void UIPopoverDataInputDialog::onRadioSelected(UIWidgetButtonRadio*, int)
{
    if (!hasConfirmButton)
        OnOK();
}

void UIPopoverDataInputDialog::onEditChanged(UIWidgetEdit*, const std::wstring& tag, const std::wstring& text)
{
    UIPopoverDataInputItem* row = findRow(tag, kFloat, kFloat);
    if (!row)
        return;
    // No clamping while the user types.
    followValue(*row, parseFloat(text));
}

// Applies the bounds once editing ends: with 0 to 10, "12" becomes 10. The text is rewritten only
// when the value was out of bounds, so a valid entry keeps the form in which it was typed.
void UIPopoverDataInputDialog::onEditFinished(
    UIWidgetEdit* edit, const std::wstring& tag, const std::wstring& text)
{
    UIPopoverDataInputItem* row = findRow(tag, kFloat, kFloat);
    if (!row)
        return;
    float v = parseFloat(text);
    if (v < row->minimum) {
        v = row->minimum;
        edit->setNumber(v, row->decimals);
    }
    if (v > row->maximum) {
        v = row->maximum;
        edit->setNumber(v, row->decimals);
    }
    followValue(*row, v);
}

// The slider already holds the new value, so only the callback and the edit need it; followValue
// would write it back to the slider.
void UIPopoverDataInputDialog::onSliderChanged(UIWidgetSlider* slider, int, float value)
{
    UIPopoverDataInputItem* row = findRow(slider->key, kFloat, kFloat);
    if (!row)
        return;
    if (row->valueCallback)
        row->valueCallback(value);
    if (UIWidgetEdit* edit = editOf(*row))
        edit->setNumber(value, row->decimals);
}

void UIPopoverDataInputDialog::onSwitchChanged(UIWidgetSwitch* widget, bool)
{
    for (UIPopoverDataInputItem& row : rows) {
        // The switch carries no row key, so its row is found by comparing pointers.
        if (row.widget == widget) {
            if (row.changeCallback)
                row.changeCallback(widget);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Painting

std::wstring UIPopoverDataInputDialog::captionText(const UIPopoverDataInputItem& row) const
{
    if (row.kind != kDrive)
        return row.caption;
    UIWidgetComboBox* combo = comboOf(row);
    const std::wstring path = row.value.size() > 3 ? row.value.substr(3) : std::wstring();
    return row.caption + L" (" + (combo ? combo->selectedText() : std::wstring()) + path + L")";
}

// Paints what is not a widget: title bands, labels and the captions above the fields. Captions
// take their place from the widget's current rectangle, while titles and labels use the box that
// placeRow stored in the row.
void UIPopoverDataInputDialog::onDraw(UIGr& gr)
{
    const float s = metrics.s;
    const QBrush* textBrush = RES->brush("SUBDLG_POPOVER_TEXT");
    const QBrush* titleBrush = RES->brush("SUBDLG_TITLE_BG");
    const QBrush* titleTextBrush = RES->brush("SUBDLG_TITLE_TEXT");
    for (const UIPopoverDataInputItem& row : rows) {
        if (row.kind == kTitle) {
            gr.fillRoundRectBrushXYWH(
                titleBrush, row.minimum, row.step, row.maximum, metrics.titleHeight, 5 * s);
            // The text is inset by 5 units on each side, hence the width less 10.
            gr.drawText(row.caption, row.minimum + 5 * s, row.step, row.maximum - 10 * s, metrics.titleHeight,
                kAlignStart, kAlignCenter, titleFont, titleTextBrush);
            continue;
        }
        if (row.kind == kLabel) {
            gr.drawText(row.caption, row.minimum + 2 * s, row.step, row.maximum - 2 * s, metrics.labelHeight,
                row.selection, kAlignCenter, labelFont, textBrush);
            continue;
        }
        // Rows without a widget and the button kinds from kOk to kAction have no caption above
        // them; a button shows its own text.
        if (!row.widget || (row.kind >= kOk && row.kind <= kAction))
            continue;
        const UIRect r = row.container ? row.container->nodeRect : row.widget->nodeRect;
        const std::wstring text = captionText(row);
        const QSizeF size = gr.measureText(text, captionFont);
        // The caption is centred in a band 10 units high that starts 11 above the control. At
        // scale 1, with the control's top at 50 and text 8 high, it is drawn at 50 - 11 + 1 = 40.
        gr.drawTextAt(text, static_cast<float>(r.left),
            static_cast<float>(r.top) - 11 * s + (10 * s - static_cast<float>(size.height())) / 2,
            captionFont, textBrush);
    }
}
