#pragma once
// A button that shows the chosen entry of a list its delegate gives and, when clicked, opens a
// balloon with one row per entry; a click on a row chooses it. One list balloon at a time in
// the process.
#include "ui/UIWidgetButton.h"
#include "ui/pickers/UIPickerPopover.h"
#include "ui/tables/UIWidgetQuickTable.h"

#include <memory>
#include <string>

class UIWidgetButtonList;

class UIWidgetButtonListDelegate
{
public:
    virtual ~UIWidgetButtonListDelegate() = default;
    virtual int itemCount(UIWidgetButtonList* button) = 0;
    virtual std::wstring itemText(UIWidgetButtonList* button, int index) = 0;
    virtual void onItemSelected(UIWidgetButtonList* button, int index) = 0;
};

// What the balloon asks of its button.
class UIWidgetButtonListDlgDelegate
{
public:
    virtual ~UIWidgetButtonListDlgDelegate() = default;
    virtual void onItemSelected(int index) = 0;
    virtual int itemCount() = 0;
    virtual std::wstring itemText(int index) = 0;
};

class UIWidgetButtonListDlg : public UIPickerPopover, public UIWidgetQuickTableDelegate
{
public:
    UIWidgetButtonListDlg(QWidget* button, int anchorSide, QPoint anchor,
        UIWidgetButtonListDlgDelegate* owner, int selectedIndex, QSize units);

    int OnCreate() override;
    int rowCount(UIWidgetQuickTable* table) override;
    void drawRow(UIWidgetQuickTable* table, UIWidgetTable::Row& row) override;
    void onRowClicked(UIWidgetQuickTable* table, int index, int element) override;

    UIWidgetButtonListDlgDelegate* listDelegate = nullptr; // the button
    const QFont* font = nullptr;
    const QImage* rowIcon = nullptr; // the button's overlay icon of state 4
    const QImage* selectedRowIcon = nullptr; // its overlay icon of state 0
    const QBrush* brushes[5] = {};
    const QBrush* cellBrush = nullptr;
    int selectedIndex = 0;
    QSize sizeUnits;
    std::shared_ptr<UIWidgetQuickTable> table;
};

class UIWidgetButtonList : public UIPickerButton, public UIWidgetButtonListDlgDelegate
{
public:
    // Shows entry i, or the placeholder when i is not an entry.
    void selectIndex(int i);
    int selectedIndex() const { return m_selectedIndex; }
    void setDelegate(UIWidgetButtonListDelegate* d) { delegate = d; }
    void setEmptyText(const std::wstring& text) { emptyText = text; }
    void openList();
    // True while a list balloon runs anywhere in the process.
    static bool isPopoverOpen();

    void onItemSelected(int index) override { selectIndex(index); }
    int itemCount() override;
    std::wstring itemText(int index) override;

    UIWidgetButtonListDlg* popover = nullptr; // the running balloon
    UIWidgetButtonListDelegate* delegate = nullptr; // not owned
    std::wstring emptyText = L"Not Defined";
    int popoverWidth = 240, popoverHeight = 200; // units

protected:
    void openPopover() override { openList(); }

private:
    int m_selectedIndex = 0;
};
