#pragma once
// The program's one generic form: a balloon popover that the owner fills with row descriptions
// (edits for text, integers, decimals and passwords, a folder field, choice lists, Yes/No, a
// drive choice, radio groups, switches, weekdays, title bars, labels, spacers, side-by-side
// groups, action buttons and the Ok, Cancel and Delete buttons), runs modally (1 after Ok,
// Delete, Enter or a radio choice in a form without Ok; 2 after Cancel, Escape or a click
// outside) and reads back by row key. Its buttons act through action keys: "@CONFIRM",
// "@CANCEL", "@DELETE", "@SELFLD" + key, "@OPNFLD" + key, "!-" / "!+" + key, or a row key with a
// callback. Geometry: UIDataInputLayout.
#include "ui/UIDataInputLayout.h"
#include "ui/UIPopoverDataInputItem.h"
#include "ui/UIPopoverDialog.h"
#include "ui/controls/UIWidgetButtonRadio.h"
#include "ui/controls/UIWidgetEdit.h"
#include "ui/controls/UIWidgetSlider.h"
#include "ui/controls/UIWidgetSwitch.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QFont;
class UIWidgetComboBox;

class UIPopoverDataInputDialog : public UIPopoverDialog,
                                 public UIWidgetButtonRadioDelegate,
                                 public UIWidgetEditDelegate,
                                 public UIWidgetSliderDelegate,
                                 public UIWidgetSwitchDelegate
{
public:
    using enum UIDataInputKinds::Kind;
    using Kind = UIDataInputKinds::Kind;
    // Control ids of the form's windows (the combo box notifications are bound to 9999).
    static constexpr int kIdEdit = 1000;
    static constexpr int kIdCombo = 9999;
    static constexpr int kIdButton = 10;

    // width: pixels, already scaled.
    UIPopoverDataInputDialog(QWidget* anchor, int width);
    ~UIPopoverDataInputDialog() override;

    // Rows; each takes the popover's currentColumn.
    void addTextItem(const std::wstring& key, const std::wstring& caption, const std::wstring& text,
        UIWidgetEditDelegate* data = nullptr);
    void addIntItem(const std::wstring& key, const std::wstring& caption, int number,
        UIWidgetEditDelegate* data = nullptr);
    void addFloatItem(const std::wstring& key, const std::wstring& caption, float number, int decimals,
        float minimum, float maximum, float step, std::function<void(float)> valueCallback);
    void addFloatItem(const std::wstring& key, const std::wstring& caption, float number);
    void addRadioItem(const std::wstring& key, const std::wstring& caption,
        const std::vector<std::wstring>* options, int selected);
    void addYesNoItem(const std::wstring& key, const std::wstring& caption, bool yes);
    void addSwitchItem(const std::wstring& key, const std::wstring& caption, bool on,
        std::function<void(UIWidgetSwitch*)> changeCallback = {});
    void addButtonItem(const std::wstring& key, const std::wstring& caption, const std::wstring& icon,
        std::function<void()> callback);
    void addLabelItem(const std::wstring& caption);
    void addGroupItem();
    void addPlainItem(int kind);
    void addItem(const UIPopoverDataInputItem& item);

    // Reading back: the first row of the key (exact) and of a matching kind.
    std::wstring textValue(const std::wstring& key) const;
    void setTextValue(const std::wstring& key, const std::wstring& text);
    int intValue(const std::wstring& key) const;
    float floatValue(const std::wstring& key) const;
    int comboIndex(const std::wstring& key) const;
    bool yesNoValue(const std::wstring& key) const;
    int radioValue(const std::wstring& key) const;
    bool switchValue(const std::wstring& key) const;

    int OnCreate() override;
    bool OnInitDialog() override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void onWidgetClicked(UIWidget* widget) override;
    void onDraw(UIGr& gr) override;

    void onRadioSelected(UIWidgetButtonRadio* leader, int key) override;
    void onEditChanged(UIWidgetEdit* edit, const std::wstring& tag, const std::wstring& text) override;
    void onEditFinished(UIWidgetEdit* edit, const std::wstring& tag, const std::wstring& text) override;
    void onSliderChanged(UIWidgetSlider* slider, int knob, float value) override;
    void onSwitchChanged(UIWidgetSwitch* widget, bool on) override;

    // The path a drive row opens: the chosen drive with the row value's path ("" when the
    // drive text or the value has no drive prefix).
    static std::wstring drivePath(const std::wstring& drive, const std::wstring& value);
    // The caption painted above a row's control (a drive row's shows the path it opens).
    std::wstring captionText(const UIPopoverDataInputItem& row) const;

    const QFont* titleFont = nullptr;
    const QFont* captionFont = nullptr;
    const QFont* labelFont = nullptr;
    const QFont* editFont = nullptr;
    const QFont* comboFont = nullptr;
    std::vector<UIPopoverDataInputItem> rows;
    std::map<std::wstring, std::function<void()>> buttonCallbacks;
    bool deleted = false; // "@DELETE" ended the run
    bool hasConfirmButton = false;
    std::function<bool()> confirmCheck; // asked before "@CONFIRM" closes
    int columnCount = 1;
    int currentColumn = 0;
    // The form's width (given) and height (measured); named apart from QWidget's width().
    int formWidth = 0;
    int formHeight = 0;
    UIDataInputMetrics metrics;
    float columnWidth = 0;
    float x0 = 0, y0 = 0;
    float contentHeight = 0;
    std::uint32_t normalBackground = 0xE6E6E6;
    std::uint32_t focusedBackground = 0xC8C8C8;
    std::uint32_t textColour = 0x000000;
    std::shared_ptr<UIWidgetEdit> hiddenEdit; // first in the tab order: no field starts focused

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UIPopoverDataInputItem& addRow(int kind, const std::wstring& key, const std::wstring& caption);
    const UIPopoverDataInputItem* findRow(const std::wstring& key, int firstKind, int lastKind) const;
    UIPopoverDataInputItem* findRow(const std::wstring& key, int firstKind, int lastKind);
    UIWidgetEdit* editOf(const UIPopoverDataInputItem& row) const;
    UIWidgetComboBox* comboOf(const UIPopoverDataInputItem& row) const;
    // Edit shows v, slider follows, callback hears it.
    // The slider and the value callback follow a new value.
    void followValue(UIPopoverDataInputItem& row, float v);
    void showStepValue(UIPopoverDataInputItem& row, float v);
    void placeRow(UIPopoverDataInputItem& row, const UIDataInputPlace& place);
    std::shared_ptr<UIWidgetEdit> makeEdit(UIPopoverDataInputItem& row);
    void placeButton(float x, float y, float w, const char* colours, const char* icon,
        const char* languageKey, const wchar_t* action);
    void placeButtonPair(float x, float y, float w, bool withDelete);
    void chooseFolder(const std::wstring& rowKey);
    void openDriveFolder(const std::wstring& rowKey);
    void watchComboList(UIWidgetComboBox* combo);

    // The drop-down list windows of the form's combo boxes.
    std::vector<QPointer<QWidget>> comboLists;
};
