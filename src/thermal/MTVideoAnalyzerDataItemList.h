#pragma once
// The analyser's regions beside the setup dialog's picture, one row each: a thumbnail of all
// regions with the row's own one strong, and the row's texts; the selected row carries an edit
// and a delete button, "Del All" sits above, rows reorder by dragging. The editor is a popover
// whose fields write into the item while they are typed. UI thread only; every change to the
// items goes through the analyser's lock.
#include "ui/UIPopoverDialog.h"
#include "ui/controls/UIWidgetEdit.h"
#include "ui/tables/UIWidgetTableStyleSubDlg.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MTAnalyzerItems;
class MTVideoAnalyzerItem;
class MTVideoAnalyzerSetupDlg;
class QFont;
class XARVideoAnalyzerItem;

class MTVideoAnalyzerDataItemList : public UIWidgetTableStyleSubDlg, public UIWidgetEditDelegate
{
public:
    static constexpr int kButtonLeft = 230; // unscaled, from the row's left edge
    static constexpr int kButtonSize = 25;

    MTVideoAnalyzerDataItemList();

    void setAnalyzer(MTAnalyzerItems* analyzer);
    void reloadFromAnalyzer();
    // Which button of a row holds the point (0 edit, 1 delete, -1 none).
    int buttonAt(QPoint pointInCell) const;

    virtual void drawItemText(Row& row, UIGr& gr) { (void)row, (void)gr; }
    virtual bool editItem(int index) { (void)index; return false; }

    void renderItem(Row& row) override;
    void drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element) override;
    void onItemClicked(int index, QPoint pointInCell) override;
    void onItemDoubleClicked(int index, QPoint pointInCell) override;
    void onTopButtonClicked(const UIWidgetTableButton::Item& item) override;
    void onDragStarted(int source) override;
    void moveItem(int from, int to) override;
    bool canDragItem(int) override { return true; }
    bool canDropAt(int) override { return true; }
    void onEditChanged(UIWidgetEdit*, const std::wstring&, const std::wstring&) override { }
    void onEditFinished(UIWidgetEdit*, const std::wstring&, const std::wstring&) override { }

    // Where the selected item lands when the item at `from` moves to `to`.
    static int selectionAfterMove(int selected, int from, int to);
    // The theme's cell margin, unit length and text line step, scaled.
    int cellMargin() const;
    int unitLength() const;
    int lineStep() const;

    MTVideoAnalyzerSetupDlg* owner = nullptr;
    int selectedIndex = -1;
    MTAnalyzerItems* analyzer = nullptr;

protected:
    void suspendHover(bool suspend);
    void selectRow(int index);
    int analyzerItemCount() const;
};

class XARVideoAnalyzerDataItemList : public MTVideoAnalyzerDataItemList
{
public:
    XARVideoAnalyzerDataItemList();

    void drawItemText(Row& row, UIGr& gr) override;
    // The row's three lines: title, upper limit, lower limit (empty for no item).
    std::vector<std::wstring> itemLines(int index) const;
    bool editItem(int index) override;
    void onEditChanged(UIWidgetEdit* edit, const std::wstring& key, const std::wstring& text) override;

    // The editor's run; a test stands in for the user (the popover is built and anchored).
    std::function<void(class XARVideoAnalyzerDataEditDlg& editor)> runEditor;
};

class MTVideoAnalyzerDataEditDlg : public UIPopoverDialog
{
public:
    static constexpr int kWidth = 200, kMargin = 5, kFieldTop = 20, kFieldHeight = 22, kRowStep = 38;
    static constexpr std::uint32_t kFieldBackground = 0xE6E6E6, kFieldBorder = 0xC8C8C8;
    static constexpr std::uint32_t kFieldStyle = 0x50010080;
    static constexpr int kFieldId = 1000;

    MTVideoAnalyzerDataEditDlg(QWidget* anchor, MTVideoAnalyzerItem* item, UIWidgetEditDelegate* editDelegate);

    int OnCreate() override;
    void onDraw(UIGr& gr) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;

    MTVideoAnalyzerItem* item = nullptr;
    UIWidgetEditDelegate* editDelegate = nullptr;
    const QFont* labelFont = nullptr;
    const QFont* editFont = nullptr;
    std::shared_ptr<UIWidgetEdit> titleEdit;

protected:
    std::shared_ptr<UIWidgetEdit> makeField(const std::wstring& key, const std::wstring& text, const UIRect& r);
    // The label centred in the band above a field.
    void drawLabel(UIGr& gr, const std::wstring& text, const UIWidgetEdit& field, std::uint32_t argb);
    // The field's place in the popover's content (arrow room included).
    UIRect fieldRect(int left, int top, int width) const;
};

class XARVideoAnalyzerDataEditDlg : public MTVideoAnalyzerDataEditDlg
{
public:
    using MTVideoAnalyzerDataEditDlg::MTVideoAnalyzerDataEditDlg;

    int OnCreate() override;
    void onDraw(UIGr& gr) override;

    std::shared_ptr<UIWidgetEdit> lowerEdit;
    std::shared_ptr<UIWidgetEdit> upperEdit;
};
