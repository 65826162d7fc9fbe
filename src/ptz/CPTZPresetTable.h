#pragma once
// The preset table of the PTZ tool window: a click recalls a preset; in edit mode each row has
// an edit button, a "+" row adds one and the panel opens the tour editor. Changes go to the
// server, and reach the manager only when the server confirms them (applyConfirmed).
#include "ptz/PTZPresetMngr.h"
#include "ui/tables/UIWidgetTableStyleSubDlg.h"

#include <functional>
#include <memory>
#include <string>

class PTZSession;

class CPTZPresetTableDelegate
{
public:
    virtual ~CPTZPresetTableDelegate() = default;
    virtual void onTourEditorOpening() = 0;
    virtual void onTourEditorClosed() = 0;
};

class CPTZPresetTable : public UIWidgetTableStyleSubDlg
{
public:
    enum class Change { None, Add, Modify, Delete };
    // A change waiting for its confirmation, with the values it was queued with.
    struct Pending {
        Change change = Change::None;
        int code = 0; // the command that carries it
        int position = -1;
        int number = 0;
        std::wstring title;
    };
    // Runs the edit dialog on the record (number, title), anchored at the screen point; true on OK.
    using EditRunner = std::function<bool(CPTZPresetTable& table, int& number, std::wstring& title, QPoint anchor)>;
    // Runs the tour editor on the manager, modally.
    using TourRunner = std::function<void(CPTZPresetTable& table, PTZPresetMngr& manager)>;

    explicit CPTZPresetTable(PTZSession& session);

    void reloadRows();
    void setManager(std::shared_ptr<PTZPresetMngr> m) { manager = std::move(m); }
    void editPreset(int row);
    bool isNumberFree(int row) const;
    void leaveEditMode();
    void cancelEditDialog();
    // The server confirmed command `code`: its pending change reaches the manager.
    void applyConfirmed(int code);
    // The number the "+" row proposes.
    int proposedNumber() const;

    void renderItem(Row& row) override;
    void drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element) override;
    void onItemClicked(int index, QPoint pointInCell) override;
    void onPanelButtonClicked(const UIWidgetTableButton::Item& item) override;
    void onTopButtonClicked(const UIWidgetTableButton::Item& item) override;

    std::shared_ptr<PTZPresetMngr> manager;
    bool editMode = false;
    bool presetsTouched = false;
    bool editDialogOpen = false;
    Pending pending;
    int editNumber = 0;
    std::wstring editTitle;
    CPTZPresetTableDelegate* delegate = nullptr;
    EditRunner editRunner;
    TourRunner tourRunner;
    // Ends a running edit dialog as its cancel button does.
    std::function<void()> cancelRunningEdit;

    static bool tourEditorOpen;

private:
    PTZSession& m_session;
    bool onEditButton(QPoint pointInCell) const;
};
