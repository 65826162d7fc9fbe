#pragma once
// The small modal dialog that edits one preset's number and title, stores the camera's present
// position under the number, or asks to delete the preset (number -1 on OK).
#include "ui/UIDialog.h"
#include "ui/UIWidgetButton.h"
#include "ui/controls/UIWidgetEdit.h"

#include <memory>
#include <string>

class PTZSession;

class CPTZPresetEditDlg : public UIDialog
{
public:
    // The record the caller owns; anchor: the right edge's x and the vertical centre (screen).
    CPTZPresetEditDlg(int& number, std::wstring& title, PTZSession& session, QWidget* parent, QPoint anchor);

    int OnCreate() override;
    void onWidgetClicked(UIWidget* widget) override;
    void onDraw(UIGr& gr) override;
    // The confirm button: the record from the edits.
    void confirm();
    void store();

    std::shared_ptr<UIWidgetEdit> numberEdit, titleEdit;
    std::shared_ptr<UIWidgetButton> deleteButton, storeButton, cancelButton, confirmButton;

private:
    int& m_number;
    std::wstring& m_title;
    PTZSession& m_session;
};
