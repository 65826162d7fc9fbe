#pragma once
// The server change popover under the title bar's server label: the server list in its popover
// mode. One click on a row makes that account current and ends with OK.
#include "ui/UIPopoverDialog.h"

#include <memory>

class CRemoteLoginList;

class CRemoteLoginChangeDlg : public UIPopoverDialog
{
public:
    explicit CRemoteLoginChangeDlg(QWidget* anchor);

    void setAnchor(int side, const UIRect& anchorRect, bool noArrow) override;
    int OnCreate() override;

    std::shared_ptr<CRemoteLoginList> list;
};
