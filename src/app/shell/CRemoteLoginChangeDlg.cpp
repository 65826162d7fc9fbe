/*
 * Shows the server list in mode 1 inside an anchored popover; a click on a row there sets the
 * current account and closes the popover through OnOK.
 */
#include "app/shell/CRemoteLoginChangeDlg.h"

#include "app/shell/CRemoteLoginList.h"
#include "ui/UIWidgetFactory.h"
#include "ui/theme/UIResourceManager.h"

CRemoteLoginChangeDlg::CRemoteLoginChangeDlg(QWidget* anchor)
    : UIPopoverDialog(anchor)
{
}

void CRemoteLoginChangeDlg::setAnchor(int anchorSide, const UIRect& rect, bool withoutArrow)
{
    UIPopoverDialog::setAnchor(anchorSide, rect, withoutArrow);
    const float s = RES->scale();
    // At scale 1.5 this gives 225 by 352, the fraction of 352.5 being cut off.
    popoverSize = QSize(static_cast<int>(150 * s), static_cast<int>(235 * s));
}

int CRemoteLoginChangeDlg::OnCreate()
{
    if (UIPopoverDialog::OnCreate() == -1)
        return -1;
    applyLook(kLookChoice);
    const float s = scale;
    // The list is switched to mode 1 in the setup callback.
    list = makeWidgetAt<CRemoteLoginList>(this, 0, UIConstraint::fixed(contentArrowLeft + 5 * s),
        UIConstraint::fixed(contentArrowTop + 15 * s), UIConstraint::fixed(contentSize.width() - 10 * s),
        UIConstraint::fixed(contentSize.height() - 20 * s),
        [](const std::shared_ptr<CRemoteLoginList>& l) { l->setMode(1); });
    addChild(list);
    return 0;
}
