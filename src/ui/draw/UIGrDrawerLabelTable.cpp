/*
 * Turns column and row weights into pixel sizes and offsets, then paints optional grid lines and
 * each cell's icon and text from them. Weights come first, then layoutCells once width and height
 * are set, then draw. New weights empty the computed lists, so until the next layoutCells no cell
 * is painted. A changed width or height also reaches the cells only through another layoutCells.
 */
#include "ui/draw/UIGrDrawerLabelTable.h"

#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <numeric>

namespace {

constexpr std::uint32_t kGridLineColor = 0xFFD3D3D3;
constexpr std::uint32_t kDefaultColor = 0x00FFFFFF;

// Sizes from weights; the lists are rebuilt when empty and overwritten in place otherwise.
void distribute(const std::vector<float>& weights, float sum, float extent, std::vector<float>& sizes,
                std::vector<float>& offsets)
{
    if (sizes.size() != weights.size() || offsets.size() != weights.size()) {
        sizes.assign(weights.size(), 0.0f);
        offsets.assign(weights.size(), 0.0f);
    }
    float at = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // Each size is the weight's share of the extent: weights 1, 1, 2 over 200 pixels give
        // sizes 50, 50, 100 and offsets 0, 50, 100.
        sizes[i] = weights[i] * extent / sum;
        offsets[i] = at;
        at += sizes[i];
    }
}

} // namespace

void UIGrDrawerLabelTable::setWeights(std::vector<float> columns, std::vector<float> rows)
{
    columnWeights = std::move(columns);
    rowWeights = std::move(rows);
    columnWeightSum = std::accumulate(columnWeights.begin(), columnWeights.end(), 0.0f);
    rowWeightSum = std::accumulate(rowWeights.begin(), rowWeights.end(), 0.0f);
    columnWidths.clear();
    rowHeights.clear();
    columnOffsets.clear();
    rowOffsets.clear();
}

void UIGrDrawerLabelTable::layoutCells()
{
    // With no weights or a zero dimension, the sizes and offsets of an earlier layout stay as they
    // are.
    if (columnWeights.empty() || rowWeights.empty() || width == 0 || height == 0)
        return;
    distribute(columnWeights, columnWeightSum, width, columnWidths, columnOffsets);
    distribute(rowWeights, rowWeightSum, height, rowHeights, rowOffsets);
}

void UIGrDrawerLabelTable::draw(UIGr& gr)
{
    if (gridLines) {
        for (float offset : columnOffsets)
            gr.drawLine(kGridLineColor, offset, 0, offset, height);
        for (float offset : rowOffsets)
            gr.drawLine(kGridLineColor, 0, offset, width, offset);
        // The offsets mark only left and top cell edges, so the closing right and bottom lines are
        // drawn separately, just inside the table.
        gr.drawLine(kGridLineColor, width - 2, 0, width - 2, height);
        gr.drawLine(kGridLineColor, 0, height - 1, width, height - 1);
    }
    for (const auto& [key, cell] : cells) {
        if (cell.text.empty())
            continue;
        auto column = static_cast<std::size_t>(cell.column);
        auto row = static_cast<std::size_t>(cell.row);
        // The sign is tested on the original ints because a negative index turns into a huge
        // std::size_t. A cell outside the grid is skipped without an error.
        if (cell.column < 0 || cell.row < 0 || column >= columnOffsets.size() || row >= rowOffsets.size())
            continue;
        float x = columnOffsets[column];
        float y = rowOffsets[row];
        float w = columnWidths[column];
        float h = rowHeights[row];
        int horizontal = cell.horizontalAlignment ? cell.horizontalAlignment : defaultHorizontalAlignment;
        int vertical = cell.verticalAlignment ? cell.verticalAlignment : defaultVerticalAlignment;
        std::uint32_t color = cell.textColor != kDefaultColor ? cell.textColor : defaultTextColor;
        const QFont* font = cell.font ? cell.font : defaultFont;
        if (horizontal == kAlignStart) {
            x += cell.padding;
            if (cell.icon && !cell.icon->isNull()) {
                float iconWidth = static_cast<float>(cell.icon->width());
                // The image call takes a centre, hence the half width: offset 100, padding 4 and a
                // 16-pixel icon give centre 112, and the text starts at 120.
                gr.drawImageCentered(cell.icon, x + iconWidth / 2, y + h / 2);
                x += iconWidth;
            }
        } else if (horizontal == kAlignEnd) {
            // The padding comes off the width, so the text box ends short of the cell's right
            // edge. Centred cells use neither padding nor icon.
            w -= cell.padding;
        }
        gr.drawText(cell.text, x, y, w, h, horizontal, vertical, font, RES->brushForArgb(color));
    }
}
