#pragma once
// The look the shape editor's windows share: the sub-dialog title and body fills, borders and
// button texts, a normal frame with a title area of that height (already scaled).
class UIDialog;

void applyEditDialogTheme(UIDialog& dialog, int titleHeight);
