#pragma once
// The data input popover's geometry as plain arithmetic: the metrics at a UI scale, the
// measuring pass that gives the form its height and the placing pass that gives each row its
// place (x, the top of its caption band, width) in its column. The popover builds its widgets
// from these; tests call them without a window.
#include "ui/UIPopoverDataInputItem.h"

#include <vector>

struct UIDataInputMetrics {
    float s = 1;
    float pad = 5; // margin of the content and between columns
    float gap = 3; // above buttons, after radio groups, inside stacks
    float captionHeight = 15;
    float controlHeight = 24;
    float rowHeight = 42;
    float titleHeight = 23;
    float labelHeight = 12;
    float buttonRowHeight = 27;

    static UIDataInputMetrics forScale(float s);
};

struct UIDataInputMeasure {
    int columnCount = 1;
    std::vector<float> heights; // per column
    float contentHeight = 0;
    int height = 0; // of the popover's content: int(2 pad + contentHeight)
};

struct UIDataInputPlace {
    float x = 0, y = 0, w = 0; // y: the top of the row (its caption band)
    bool placed = false; // false for group rows and for cells a group row left over
};

// One more than the largest row column (at least 1); a negative column counts as column 0.
int dataInputColumnCount(const std::vector<UIPopoverDataInputItem>& rows);
// The row's column as the passes use it.
int dataInputColumnOf(const UIPopoverDataInputItem& row, int columnCount);

// The height a row adds to its column when it ends its line.
float dataInputRowAdvance(const UIPopoverDataInputItem& row, const UIDataInputMetrics& m);

UIDataInputMeasure measureDataInputForm(
    const std::vector<UIPopoverDataInputItem>& rows, const UIDataInputMetrics& m);

// Column width of a form width w: (w - (columns + 1) pad) / columns.
float dataInputColumnWidth(int width, int columnCount, const UIDataInputMetrics& m);

// One entry per row. x0 and y0: the content's top-left corner inside the window.
std::vector<UIDataInputPlace> placeDataInputRows(const std::vector<UIPopoverDataInputItem>& rows, int width,
    float x0, float y0, const UIDataInputMeasure& measure, const UIDataInputMetrics& m);
