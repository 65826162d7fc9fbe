#pragma once
// The shape editor's help: topics on the left, the text on the right in rows of a table
// (headings, bullet lines and lines led by a theme icon), wrapped to the table's width. The text
// is the language list "VideoEditHelp", marked up line by line: "*" a topic, "@@@" a section
// break, "{{ICON}}" an icon line, anything else a bullet line. A still-image session shows only
// the first section.
#include "ui/UIDialog.h"
#include "ui/tables/UIWidgetQuickTable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QFont;
class UIWidgetButton;

class ExportVideoEditHelpDlg : public UIDialog, public UIWidgetQuickTableDelegate
{
public:
    enum RowKind : std::int32_t { kHeading = 0, kBullet = 1, kContinuation = 2, kIcon = 3 };
    struct Row {
        std::int32_t kind = kBullet;
        std::int32_t line = 0;
        std::int32_t first = 0;
        std::int32_t count = -1; // -1: to the end of the line
        std::wstring icon;
        bool operator==(const Row&) const = default;
    };
    struct Topic {
        std::int32_t line = 0;
        std::int32_t firstRow = 0;
        bool operator==(const Topic&) const = default;
    };
    using Measure = std::function<float(std::wstring_view)>;

    explicit ExportVideoEditHelpDlg(QWidget* parent);
    ~ExportVideoEditHelpDlg() override;

    // Lays the lines out into rows and topics for a column of that width; sections beyond
    // sectionLimit (-1: none) are left out.
    void buildContent(const std::vector<std::wstring>& list, int limit, float columnWidth, const Measure& measure);
    // The text a row shows.
    std::wstring rowText(const Row& row) const;

    int OnCreate() override;
    bool OnInitDialog() override;
    void onWidgetClicked(UIWidget* widget) override;
    void onDraw(UIGr& gr) override;

    int rowCount(UIWidgetQuickTable* table) override;
    void drawRow(UIWidgetQuickTable* table, UIWidgetTable::Row& row) override;
    bool drawHoverRow(UIWidgetQuickTable* table, UIGr& gr, const UIRect& cell, int index, int element) override;
    void onRowClicked(UIWidgetQuickTable* table, int index, int element) override;
    void onTopicClicked(int index);

    std::int32_t sectionLimit = -1;
    std::vector<Row> rows;
    std::vector<Topic> topics;
    std::vector<std::wstring> lines;
    bool needsBuild = true;
    std::shared_ptr<UIWidgetQuickTable> topicTable, contentTable;
    std::shared_ptr<UIWidgetButton> closeButton;
    int selectedTopic = -1;
    int highlightedRow = -1;

private:
    void addTextLine(const std::wstring& line, int index, float columnWidth, const Measure& measure);
    void reloadTables();

    const QFont* titleFont = nullptr;
    const QFont* headingFont = nullptr;
    const QFont* bodyFont = nullptr;
    std::uint32_t textColour = 0xFF000000u;
};
