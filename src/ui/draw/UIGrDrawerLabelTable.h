#pragma once
// A grid of text cells laid out by column and row weights, drawn in key order.
#include <QImage>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QFont;
class UIGr;

class UIGrDrawerLabelTable {
public:
    struct Cell {
        int column = 0;
        int row = 0;
        int horizontalAlignment = 0; // 0 = the grid's default
        int verticalAlignment = 0;   // 0 = the grid's default
        float padding = 0;
        std::uint32_t textColor = 0x00FFFFFF; // 0x00FFFFFF = the grid's default
        const QFont* font = nullptr;          // none = the grid's default
        std::wstring text;
        std::wstring secondText;
        const QImage* icon = nullptr;
    };

    virtual ~UIGrDrawerLabelTable() = default;

    void setCell(int key, Cell cell) { cells[key] = std::move(cell); }
    // Stores the weights and their sums and forgets the computed sizes.
    void setWeights(std::vector<float> columns, std::vector<float> rows);
    void layoutCells();
    void draw(UIGr& gr);

    float width = 0, height = 0;
    const QFont* defaultFont = nullptr;
    std::uint32_t defaultTextColor = 0xFF000000;
    int defaultHorizontalAlignment = 2;
    int defaultVerticalAlignment = 2;
    std::map<int, Cell> cells;
    std::vector<float> columnWeights, rowWeights;
    float columnWeightSum = 0, rowWeightSum = 0;
    std::vector<float> columnWidths, rowHeights, columnOffsets, rowOffsets;
    bool gridLines = false;
};
