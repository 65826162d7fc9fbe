#pragma once
// A form in a popover, built from rows: text, number and password edits, choice lists, yes/no
// and on/off switches, labels, empty rows and a row of Cancel/Ok (or Delete/Ok) buttons. The
// owner adds rows, runs it modally (1 for Ok, also after Delete, which sets deleteRequested)
// and reads the values by key. Edits and choice lists are Qt's line edit and combo box (the
// native edit and combo controls of the original), each hosted by a self-drawn widget node so
// that the popover's capture lets the pointer reach them.
#include "ui/UIPopoverDialog.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class UIWidgetButton;

class UIPopoverDataInputDialog : public UIPopoverDialog
{
public:
    enum Kind : int {
        kEmpty = 1,
        kLabel = 3,
        kText = 5,
        kInt = 6,
        kPassword = 8,
        kCombo = 10,
        kSwitchYesNo = 11,
        kOnOff = 14,
        kCancelOk = 19,
        kDeleteOk = 20,
    };

    struct Row {
        int kind = kEmpty;
        std::string key;
        std::wstring caption;
        std::wstring text;
        int value = 0; // int rows, combo index, switch state
        std::vector<std::wstring> items;
        QString refused; // characters an edit row does not accept
        QLineEdit* edit = nullptr;
        QComboBox* combo = nullptr;
        std::shared_ptr<UIWidgetButton> buttons[2];
        int top = 0, height = 0; // in the content, pixels
    };

    UIPopoverDataInputDialog(QWidget* anchor, int width);
    ~UIPopoverDataInputDialog() override;

    void addTextItem(const std::string& key, const std::wstring& caption, const std::wstring& text);
    void addIntItem(const std::string& key, const std::wstring& caption, int value);
    void addPasswordItem(const std::string& key, const std::wstring& caption, const std::wstring& text);
    void addComboItem(const std::string& key, const std::wstring& caption,
        const std::vector<std::wstring>& items, int selected);
    void addSwitchItem(const std::string& key, const std::wstring& caption, const std::wstring& yesOrNo);
    void addOnOffItem(const std::string& key, const std::wstring& caption, bool on);
    void addLabelItem(const std::wstring& text);
    void addEmptyItem(int style);
    void addPlainItem(int kind);
    // The edit row of that key refuses these characters as they are typed or pasted.
    void refuseCharacters(const std::string& key, const QString& characters);

    void setAnchor(int side, const UIRect& anchorRect, bool noArrow) override;
    int OnCreate() override;
    void OnOK() override;
    void onDraw(UIGr& gr) override;
    void onWidgetClicked(UIWidget* widget) override;

    std::wstring textValue(const std::string& key) const;
    int intValue(const std::string& key) const;
    int comboIndex(const std::string& key) const;
    bool switchValue(const std::string& key) const;
    // The row of that key, for tests and owners that type into it.
    Row* row(const std::string& key);
    const std::vector<Row>& rows() const { return m_rows; }

    bool deleteRequested = false;

private:
    Row& addRow(int kind, const std::string& key, const std::wstring& caption);
    int rowHeight(int kind) const;
    void readBack();
    void setSwitchLook(Row& row);

    int m_width;
    std::vector<Row> m_rows;
};
