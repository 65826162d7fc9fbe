/*
 * Computes the geometry of a data input form in two passes over the same rows. Measuring adds up
 * the row heights of each column and takes the tallest as the content height; placing then walks
 * the rows again and gives each its x, top and width. Placing needs the measure for its column
 * count and for springs. A group row gets no place itself but makes the rows after it share one
 * line, as many as its decimals field says.
 */
#include "ui/UIDataInputLayout.h"

#include <algorithm>

namespace
{

using enum UIDataInputKinds::Kind;

// A missing option list counts as no options, so such a radio group still takes its caption and
// gap: 15 + 3 = 18 at scale 1.
int optionCount(const UIPopoverDataInputItem& row)
{
    return row.options ? static_cast<int>(row.options->size()) : 0;
}

bool isStepped(const UIPopoverDataInputItem& row)
{
    // The edit kinds and the kinds treated as text rows.
    // Qualified: clang 14 mistakes a bare kGroup after `<` for an overload set.
    const bool editLike = (row.kind >= kText && row.kind <= kPassword) ||
                          row.kind < UIDataInputKinds::kGroup || row.kind > UIDataInputKinds::kAction;
    return editLike && row.step != 0;
}

} // namespace

// rowHeight and buttonRowHeight are sums of fields already scaled, so those have to be set first:
// at s = 2 a row is 48 + 30 + 6 = 84.
UIDataInputMetrics UIDataInputMetrics::forScale(float s)
{
    UIDataInputMetrics m;
    m.s = s;
    m.pad = 5 * s;
    m.gap = 3 * s;
    m.captionHeight = 15 * s;
    m.controlHeight = 24 * s;
    m.rowHeight = m.controlHeight + m.captionHeight + m.gap;
    m.titleHeight = 3 * s + 20 * s;
    m.labelHeight = 12 * s;
    m.buttonRowHeight = m.controlHeight + m.gap;
    return m;
}

int dataInputColumnCount(const std::vector<UIPopoverDataInputItem>& rows)
{
    // Starting at 0 gives an empty form one column, which keeps dataInputColumnWidth from dividing
    // by zero.
    int largest = 0;
    for (const UIPopoverDataInputItem& row : rows)
        largest = std::max(largest, row.column);
    return largest + 1;
}

// The clamp makes the result a valid index into the column heights: with three columns, -2 becomes
// 0 and 7 becomes 2.
int dataInputColumnOf(const UIPopoverDataInputItem& row, int columnCount)
{
    return std::clamp(row.column, 0, std::max(0, columnCount - 1));
}

// At scale 1 a radio group of three options takes 3 * 24 + 15 + 3 = 90, and a text row with a step
// takes 42 + 0.8 * 24 = 61.2. A spacer has a height only under the key VALUE, where step holds it.
float dataInputRowAdvance(const UIPopoverDataInputItem& row, const UIDataInputMetrics& m)
{
    switch (row.kind) {
    case kTitle:
        return m.titleHeight;
    case kLabel:
        return m.labelHeight;
    case kSpacer:
        return row.key == L"VALUE" ? row.step * m.s : 0;
    case kCombo:
    case kYesNo:
    case kDrive:
        return m.rowHeight;
    case kRadio:
        return optionCount(row) * m.controlHeight + m.captionHeight + m.gap;
    case kWeekdays:
        return m.rowHeight + 4 * m.s;
    default:
        if (row.kind >= kOk && row.kind <= kAction)
            return m.controlHeight + m.gap;
        return isStepped(row) ? m.rowHeight + 0.8f * m.controlHeight : m.rowHeight;
    }
}

UIDataInputMeasure measureDataInputForm(
    const std::vector<UIPopoverDataInputItem>& rows, const UIDataInputMetrics& m)
{
    UIDataInputMeasure out;
    out.columnCount = dataInputColumnCount(rows);
    out.heights.assign(static_cast<std::size_t>(out.columnCount), 0.0f);
    int skip = 0;
    for (const UIPopoverDataInputItem& row : rows) {
        if (row.kind == kGroup) {
            // One cell stands for the line.
            skip = row.decimals - 1;
            continue;
        }
        if (skip > 0) {
            --skip;
            continue;
        }
        out.heights[static_cast<std::size_t>(dataInputColumnOf(row, out.columnCount))]
            += dataInputRowAdvance(row, m);
    }
    for (float h : out.heights)
        out.contentHeight = std::max(out.contentHeight, h);
    out.height = static_cast<int>(2 * m.pad + out.contentHeight);
    return out;
}

// At scale 1 a width of 320 with three columns gives (320 - 4 * 5) / 3 = 100.
float dataInputColumnWidth(int width, int columnCount, const UIDataInputMetrics& m)
{
    return (static_cast<float>(width) - static_cast<float>(columnCount + 1) * m.pad)
        / static_cast<float>(columnCount);
}

std::vector<UIDataInputPlace> placeDataInputRows(const std::vector<UIPopoverDataInputItem>& rows, int width,
    float x0, float y0, const UIDataInputMeasure& measure, const UIDataInputMetrics& m)
{
    std::vector<UIDataInputPlace> places(rows.size());
    const float columnWidth = dataInputColumnWidth(width, measure.columnCount, m);
    int column = 0;
    int groupCount = 0, cellIndex = 0;
    float cellWidth = 0;
    float y = y0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const UIPopoverDataInputItem& row = rows[i];
        const int rowColumn = dataInputColumnOf(row, measure.columnCount);
        // Rows are expected column by column, since each change of column starts again at the top.
        if (rowColumn != column) {
            y = y0;
            column = rowColumn;
        }
        if (row.kind == kGroup) {
            groupCount = row.decimals;
            cellIndex = 0;
            // The cells divide the column evenly without gaps, so 90 pixels and three cells give
            // 30 each. The test avoids a division by zero.
            cellWidth = row.decimals > 0 ? columnWidth / static_cast<float>(row.decimals) : columnWidth;
            continue;
        }
        UIDataInputPlace& place = places[i];
        place.placed = true;
        const float base = x0 + static_cast<float>(column) * (columnWidth + m.pad);
        bool endsLine = true;
        if (groupCount < 1) {
            place.x = base;
            place.w = columnWidth;
        } else {
            place.x = base + static_cast<float>(cellIndex) * cellWidth;
            place.w = cellWidth;
            ++cellIndex;
            // Only the last cell moves y on, by its own height, which is the cell the measuring
            // pass counted.
            endsLine = cellIndex >= groupCount;
            if (endsLine)
                groupCount = 0;
        }
        place.y = y;
        if (row.kind == kSpacer && row.key == L"SPRING") {
            // The rest of the column starts at the foot of the form.
            y = y0 + measure.contentHeight - m.controlHeight - m.pad;
        } else if (row.kind == kTitle || row.kind == kLabel || row.kind == kSpacer) {
            y += dataInputRowAdvance(row, m);
        } else if (endsLine) {
            y += dataInputRowAdvance(row, m);
        }
    }
    return places;
}
