#pragma once
// The drop-down list: a non-editable QComboBox that is a layout node. Its selection stays
// readable after its window is gone, so a dialog's fields can be read after its modal run.
#include "ui/controls/UINativeControl.h"

#include <QComboBox>

#include <string>
#include <vector>

class UIWidgetComboBox : public UINativeControl<QComboBox>
{
public:
    UIWidgetComboBox();

    // Adds an entry to the list and to items.
    void addEntry(const std::wstring& entry);
    // The items entry of the selection: the control's while the window exists, the one cached
    // when it went afterwards; no selection or an index outside the items gives "".
    std::wstring selectedText() const;
    // The window goes (its dialog ended or dropped it): the selection is cached once.
    void onWindowGone();

    bool windowGone = false;
    bool cachedIsFirst = false; // yes/no mode: entry 0 was selected when the window went
    int cachedSelection = -1;
    bool yesNoMode = false;
    int fontSize = 16;
    std::vector<std::wstring> items;

protected:
    void onCreate() override;
    void changeEvent(QEvent* event) override;
};
