#pragma once
// The aspect-ratio popover of a page's title bar: four choices; the host reads `choice` after the
// modal run and hands it to CVideoDisplayCtrl::setAspectRatioMode.
#include "ui/UIPopoverDialog.h"

#include <cstdint>
#include <memory>

class UIWidgetButton;

class CVideoDisplayAspectRatioCtrlDlg : public UIPopoverDialog
{
public:
    explicit CVideoDisplayAspectRatioCtrlDlg(QWidget* anchor);

    void setAnchor(int side, const UIRect& anchorRect, bool noArrow) override;
    int OnCreate() override;
    void onWidgetClicked(UIWidget* widget) override;

    std::uint8_t choice = 0;
    std::shared_ptr<UIWidgetButton> buttons[4];
};
