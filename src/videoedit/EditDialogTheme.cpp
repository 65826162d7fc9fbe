/*
 * Gives a dialog the shared sub-dialog look by setting its title and body fills, frame colours,
 * default button text colours and frame style from the theme's named resources.
 */
#include "videoedit/EditDialogTheme.h"

#include "ui/UIDialog.h"
#include "ui/UIWidget.h"
#include "ui/theme/UIResourceManager.h"

void applyEditDialogTheme(UIDialog& dialog, int titleHeight)
{
    dialog.titleFill.kind = UIFillStyle::kSolid;
    dialog.titleFill.brush = RES->brush("SUBDLG_TITLE_BG");
    dialog.bodyFill.kind = UIFillStyle::kSolid;
    dialog.bodyFill.brush = RES->brush("SUBDLG_BODY_BG");
    dialog.setFrameColors(RES->color("SUBDLG_BORDER_MAIN"), RES->color("SUBDLG_BORDER_SECONDARY"));
    setDefaultButtonTextColors("TC_SUBDLG_BTN", "");
    dialog.setFrameStyle(1, titleHeight);
}
