/*
 * Lays marked-up help lines out as table rows and paints them in two linked tables. The layout
 * needs a drawing context to measure text, so it waits for the first paint: onDraw passes a
 * measuring function to buildContent, which fills rows and topics, and then reloadTables tells
 * both tables their new sizes. Rows and topics hold indices and offsets into lines rather than
 * text, so the three vectors have to be replaced together. The tables call back through rowCount
 * and drawRow, and a click on a topic travels through onRowClicked to onTopicClicked, which lights
 * the heading and scrolls to it.
 */
#include "videoedit/ExportVideoEditHelpDlg.h"

#include "videoedit/EditDialogTheme.h"

#include "core/CFLanguage.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <algorithm>

namespace
{

constexpr int kWidth = 600;
constexpr int kHeight = 400;
constexpr int kTitleHeight = 30;

// A line shorter than the prefix compares unequal rather than failing, because compare clips the
// count to the line's length. An empty line is therefore no markup and ends up as a bullet.
bool startsWith(const std::wstring& line, std::wstring_view prefix)
{
    return line.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

ExportVideoEditHelpDlg::ExportVideoEditHelpDlg(QWidget* parent)
    : UIDialog(102, parent)
{
}

ExportVideoEditHelpDlg::~ExportVideoEditHelpDlg()
{
    closeButton.reset();
    topicTable.reset();
    contentTable.reset();
}

// Copies the list first, since everything built afterwards points into lines by index. With limit
// 0 the list "*A", "one", "@@@", "*B" gives a heading row and a bullet row and stops at the break;
// with limit 1 the first break passes and "*B" is laid out too. A limit of -1 never equals the
// count, which starts at 0, so nothing is cut.
void ExportVideoEditHelpDlg::buildContent(
    const std::vector<std::wstring>& list, int limit, float columnWidth, const Measure& measure)
{
    lines = list;
    rows.clear();
    topics.clear();
    int separators = 0;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const std::wstring& line = lines[i];
        if (startsWith(line, L"*")) {
            // Taken before the heading is pushed, so rows.size() is the index that the heading is
            // about to get. onTopicClicked uses it as both highlight and scroll target.
            topics.push_back({ i, static_cast<std::int32_t>(rows.size()) });
            // The heading's text starts at character 2, so "* Move" shows "Move". Headings are not
            // wrapped: they take one row whatever their width.
            rows.push_back({ kHeading, i, 2, -1, {} });
        } else if (startsWith(line, L"@@@")) {
            if (separators == limit)
                break;
            ++separators;
        } else {
            addTextLine(line, i, columnWidth, measure);
        }
    }
    // Later paints keep this layout. A change of text, limit or width shows only after the flag is
    // set again and the window repaints.
    needsBuild = false;
}

// Wraps greedily: the whole line if it fits, else up to the last fitting blank, else by
// characters. At 10 units a character and a column of 75, "move the box" (120) is cut after "move"
// (40), because "move the" needs 80; "the box" (70) then fits and becomes the last row.
void ExportVideoEditHelpDlg::addTextLine(
    const std::wstring& line, int index, float columnWidth, const Measure& measure)
{
    std::int32_t firstKind = kBullet;
    std::wstring icon;
    std::size_t contentStart = 0;
    // "{{" without "}}" is an ordinary bullet line.
    if (startsWith(line, L"{{")) {
        // The search starts after the opening braces. In "{{ICON}}text" it finds 6, so the name is
        // the 4 characters from 2 and the content starts at 8.
        const std::size_t close = line.find(L"}}", 2);
        if (close != std::wstring::npos) {
            icon = line.substr(2, close - 2);
            firstKind = kIcon;
            contentStart = close + 2;
        }
    }
    auto addRow = [&](std::size_t start, std::int32_t count) {
        // Only the row at contentStart gets the bullet or icon. The wrapping loop always moves
        // rowStart forward, so no later row of the line can match it.
        const bool first = start == contentStart;
        rows.push_back({ first ? firstKind : kContinuation, index, static_cast<std::int32_t>(start), count,
            first && firstKind == kIcon ? icon : std::wstring() });
    };
    // This measures the line with its icon markup. An icon line that fails here can still become a
    // single row, as the loop below measures from contentStart.
    if (columnWidth >= measure(line)) {
        addRow(contentStart, -1);
        return;
    }
    const std::wstring_view all(line);
    // Strictly less: a piece exactly as wide as the column counts as too wide here, while the
    // whole-line test above accepts equality.
    auto fits = [&](std::size_t start, std::size_t end) { return measure(all.substr(start, end - start)) < columnWidth; };
    std::size_t rowStart = contentStart;
    while (rowStart < line.size()) {
        if (fits(rowStart, line.size()))
            break;
        // The last blank whose text before it still fits.
        std::size_t cut = std::wstring::npos;
        // Starting one past rowStart keeps the cut beyond it, so a leading blank cannot produce an
        // empty row and stall the loop.
        for (std::size_t blank = line.find(L' ', rowStart + 1); blank != std::wstring::npos;
             blank = line.find(L' ', blank + 1)) {
            if (!fits(rowStart, blank))
                break;
            cut = blank;
        }
        if (cut != std::wstring::npos) {
            addRow(rowStart, static_cast<std::int32_t>(cut - rowStart));
            // Steps over the blank itself, so the next row does not begin with a space.
            rowStart = cut + 1;
            continue;
        }
        // No blank fits: break by characters, at least one a row so a narrow column still ends.
        const std::size_t rest = line.size() - rowStart;
        const float restWidth = measure(all.substr(rowStart));
        // A first guess by proportion: 40 characters measuring 400 in a column of 100 give 10. It
        // saves measuring from one character upwards. A measured width of 0 would divide by zero,
        // so the guess is then the whole rest.
        std::size_t n = restWidth > 0 ? static_cast<std::size_t>(rest * columnWidth / restWidth) : rest;
        n = std::clamp<std::size_t>(n, 1, rest);
        // Characters differ in width, so the guess is corrected by measuring: down until the piece
        // fits or one character is left, or up while one more still fits.
        if (!fits(rowStart, rowStart + n)) {
            while (n > 1 && !fits(rowStart, rowStart + n))
                --n;
        } else {
            while (n + 1 <= rest && fits(rowStart, rowStart + n + 1))
                ++n;
        }
        // Reached, for instance, when a single character is left that is wider than the column.
        // The row after the loop takes it.
        if (n >= rest)
            break;
        addRow(rowStart, static_cast<std::int32_t>(n));
        rowStart += n;
    }
    // The last row runs to the end of the line. For an icon with no text after it, rowStart equals
    // the line's length and the row carries the icon with empty text.
    addRow(std::min(rowStart, line.size()), -1);
}

// Tolerates rows that do not match the present lines: a bad line index gives empty text, and an
// offset past the end is pulled back to it, since substr would throw there. A heading made of a
// lone "*" relies on this.
std::wstring ExportVideoEditHelpDlg::rowText(const Row& row) const
{
    if (row.line < 0 || row.line >= static_cast<int>(lines.size()))
        return {};
    const std::wstring& line = lines[row.line];
    const std::size_t first = std::min<std::size_t>(static_cast<std::size_t>(std::max(row.first, 0)), line.size());
    return row.count < 0 ? line.substr(first) : line.substr(first, static_cast<std::size_t>(row.count));
}

// ---- window

int ExportVideoEditHelpDlg::OnCreate()
{
    if (UIDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    titleFont = RES->font(kFontTitle, 14, kStyleBold);
    headingFont = RES->font(kFontTitle, 13, kStyleBold);
    // onDraw measures with this font and drawRow paints with it. Using different fonts would make
    // wrapped rows overrun the column or break too early.
    bodyFont = RES->font(kFontButtonTitle, 12, kStyleRegular);
    applyEditDialogTheme(*this, static_cast<int>(kTitleHeight * s));
    textColour = RES->color("SUBDLG_TABLE_CELL_TEXT");
    radiusTopLeft = radiusTopRight = radiusBottomLeft = radiusBottomRight = static_cast<int>(10 * s);
    dialogWidth = static_cast<int>(kWidth * s);
    dialogHeight = static_cast<int>(kHeight * s);
    resizable = false;

    closeButton = makeWidgetAt<UIWidgetButton>(this, 0, UIConstraint(1.0, -30 * s), UIConstraint::fixed(3 * s),
        UIConstraint::fixed(25 * s), UIConstraint::fixed(25 * s));
    closeButton->setIconStyle("FBOX_SUBDLG_BTN", "ICON_WIN_CLOSE", 1.0f);
    closeButton->setToolTip(CFLanguage::instance().textByKey("MainMenuCloseTooltip"));
    addChild(closeButton);

    // Both tables share one row geometry and this dialog as delegate, which is why the callbacks
    // compare the table pointer to tell them apart.
    auto makeTable = [&](float left, const UIConstraint& width) {
        auto table = makeWidgetAt<UIWidgetQuickTable>(this, 0, UIConstraint::fixed(left * s),
            UIConstraint::fixed(kTitleHeight * s), width, UIConstraint(1.0, -(kTitleHeight + 5) * s));
        table->cellHeight = table->cellBitmapHeight = static_cast<int>(20 * s);
        table->rowGap = 1;
        // The distance from one row to the next: 20 + 1 = 21 at scale 1. onTopicClicked multiplies
        // by it to find a scroll position, so it has to include the gap.
        table->rowHeight = table->cellHeight + table->rowGap;
        table->borderPen = nullptr;
        table->setHeaderShown(false);
        table->setDelegate(this);
        addChild(table);
        return table;
    };
    // The topics run from 5 to 205 units and the text starts at 210, which leaves a gap of 5
    // between the tables.
    topicTable = makeTable(5, UIConstraint::fixed(200 * s));
    contentTable = makeTable(210, UIConstraint(1.0, -215 * s));
    return 0;
}

bool ExportVideoEditHelpDlg::OnInitDialog()
{
    UIDialog::OnInitDialog();
    return true;
}

// The sender is not looked at: any widget whose click arrives here closes the dialog, so a second
// button would need a check.
void ExportVideoEditHelpDlg::onWidgetClicked(UIWidget*)
{
    OnOK();
}

// The item count is set before recalcLayout so that the layout works with the new number of rows.
// Tables that do not exist yet are skipped, which lets a topic be chosen before OnCreate.
void ExportVideoEditHelpDlg::reloadTables()
{
    for (const auto& table : { topicTable, contentTable }) {
        if (!table)
            continue;
        table->itemCount = rowCount(table.get());
        table->recalcLayout();
        table->markAllRowsDirty();
        table->refreshRows();
        table->update();
    }
}

void ExportVideoEditHelpDlg::onDraw(UIGr& gr)
{
    UIDialog::onDraw(gr);
    const float s = RES->scale();
    gr.drawText(CFLanguage::instance().textByKey("Help"), 0, 0, static_cast<float>(clientWidth), kTitleHeight * s,
        kAlignCenter, kAlignCenter, titleFont, RES->brush("SUBDLG_TITLE_TEXT"));
    if (!needsBuild || !contentTable)
        return;
    const QFont* font = bodyFont;
    // Text is drawn 25 units in, so taking off 35 leaves 10 free at the right: a table 385 wide
    // wraps at 350.
    buildContent(CFLanguage::instance().textListByKey("VideoEditHelp"), sectionLimit,
        static_cast<float>(contentTable->width()) - 35 * s,
        [&gr, font](std::wstring_view text) { return static_cast<float>(gr.measureText(text, font).width()); });
    reloadTables();
}

int ExportVideoEditHelpDlg::rowCount(UIWidgetQuickTable* table)
{
    if (table == topicTable.get())
        return static_cast<int>(topics.size());
    return table == contentTable.get() ? static_cast<int>(rows.size()) : 0;
}

void ExportVideoEditHelpDlg::drawRow(UIWidgetQuickTable* table, UIWidgetTable::Row& row)
{
    if (row.bitmap.isNull())
        return;
    const float s = RES->scale();
    const float h = static_cast<float>(row.bitmap.height());
    const bool topic = table == topicTable.get();
    // The two indices count different things: selectedTopic is a place in topics, highlightedRow
    // one in rows. At -1 neither matches a row.
    const bool lit = topic ? row.index == selectedTopic : row.index == highlightedRow;
    UIGr gr(&row.bitmap);
    gr.fillRect(RES->brush(lit ? "SUBDLG_TABLE_CELL_BG_SELECTED" : "SUBDLG_TABLE_CELL_BG"),
        QRectF(-0.5, -0.5, row.bitmap.width() + 1, h + 1));
    const QBrush* brush = RES->brushForArgb(textColour);
    if (topic) {
        if (row.index >= 0 && row.index < static_cast<int>(topics.size())) {
            const std::wstring& line = lines[topics[row.index].line];
            gr.drawTextAt(line.size() > 1 ? line.substr(1) : std::wstring(), 5 * s, 2 * s, bodyFont, brush);
        }
        return;
    }
    if (row.index < 0 || row.index >= static_cast<int>(rows.size()))
        return;
    const Row& r = rows[row.index];
    const std::wstring text = rowText(r);
    switch (r.kind) {
    case kHeading:
        gr.drawTextAt(text, 5 * s, 2 * s, headingFont, brush);
        return;
    case kBullet:
        // A square of 2 units with corner radius 1 comes out as a round dot, centred in a square
        // as wide as the row is high.
        gr.fillRoundRect(textColour, QRectF(h / 2 - 1 * s, h / 2 - 1 * s, 2 * s, 2 * s), 1 * s);
        break;
    case kIcon: {
        // Each wide character is narrowed to one char, so icon names in the help text have to be
        // plain ASCII.
        const std::string name(r.icon.begin(), r.icon.end());
        gr.drawImageCentered(RES->tintedScaledImage(name, textColour), h / 2, h / 2);
        break;
    }
    default:
        break;
    }
    // Bullet, icon and continuation rows share this indent, so wrapped text lines up under its
    // first row.
    gr.drawTextAt(text, 25 * s, 2 * s, bodyFont, brush);
}

bool ExportVideoEditHelpDlg::drawHoverRow(UIWidgetQuickTable* table, UIGr&, const UIRect&, int, int)
{
    return table == topicTable.get();
}

void ExportVideoEditHelpDlg::onRowClicked(UIWidgetQuickTable* table, int index, int)
{
    if (table == topicTable.get())
        onTopicClicked(index);
}

// The reload comes before the scrolling so that maxScrollOffset belongs to the current rows. Row
// 30 at a height of 21 asks for 630; if the maximum is 500 the table stops there, and the heading
// is lit without being at the top. The second refresh draws the rows that scrolling brought into
// view.
void ExportVideoEditHelpDlg::onTopicClicked(int index)
{
    if (index < 0 || index >= static_cast<int>(topics.size()))
        return;
    selectedTopic = index;
    highlightedRow = topics[index].firstRow;
    reloadTables();
    if (highlightedRow >= 0 && contentTable) {
        contentTable->scrollOffset = std::min(highlightedRow * contentTable->rowHeight, contentTable->maxScrollOffset);
        contentTable->refreshRows();
        contentTable->update();
    }
}
