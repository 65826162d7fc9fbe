#pragma once
// One row description of the data input popover: what the owner asks for (kind, key, caption,
// initial value, bounds, options, callbacks) and, once the window is built, the widgets that
// show it. Copies share the strings and both callbacks; every pointer is borrowed.
#include <functional>
#include <string>
#include <vector>

class UIWidgetConstraintsReady;
class UIWidgetSlider;
class UIWidgetSwitch;

// The kinds of row, shared by the popover and its layout.
struct UIDataInputKinds {
    enum Kind : int {
        kGroup = 1,
        kTitle = 2,
        kLabel = 3,
        kSpacer = 4,
        kText = 5,
        kInt = 6,
        kFloat = 7,
        kPassword = 8,
        kFolder = 9,
        kCombo = 10,
        kYesNo = 11,
        kDrive = 12,
        kRadio = 13,
        kSwitch = 14,
        kWeekdays = 15,
        kOk = 16,
        kCancel = 17,
        kDelete = 18,
        kCancelOk = 19,
        kDeleteOk = 20,
        kAction = 21,
    };
};

struct UIPopoverDataInputItem {
    int column = 0; // the form column; copied from the popover's currentColumn when added
    std::wstring key;
    std::wstring caption;
    // Edit text; "YES"/"NO" (kind 11); icon name (kind 21); stored path (kind 12); weekday
    // flags (kind 15).
    std::wstring value;
    // Edit rows without a step: a UIWidgetEditDelegate; kind 15: a UIWidgetWeekdaysDelegate.
    void* data = nullptr;
    int kind = 0;
    UIWidgetConstraintsReady* widget = nullptr; // set when the window is built
    const std::vector<std::wstring>* options = nullptr; // kinds 10 and 13; the owner keeps it alive
    // Kinds 10, 13: initial index; 14: 1 = on; 3: label alignment (1 start, 2 centre, 3 end).
    int selection = -1;
    float maximum = 0; // kind 7; kinds 2 and 3: laid-out width
    float minimum = 0; // kind 7; kinds 2 and 3: laid-out x
    // Kind 7: step of the buttons and slider (0: none, no clamping); kind 4 "VALUE": height in
    // unscaled pixels; kinds 2 and 3: laid-out y.
    float step = 0;
    int decimals = 0; // kind 7: decimals written into the edit; kind 1: cells of the group
    UIWidgetConstraintsReady* container = nullptr; // kind 7 with a step: its stack
    UIWidgetSlider* slider = nullptr; // kind 7 with a step
    std::function<void(float)> valueCallback; // kind 7
    std::function<void(UIWidgetSwitch*)> changeCallback; // kind 14
    // Strings an edit row deletes as they are typed or pasted (a text file field without escapes).
    std::vector<std::wstring> removedStrings;
};
