// The shipped theme as a person sees it: every colour, every box in its four states, button
// faces, every picture, the fonts by role and the drawers, rendered at the scales 1.0 and 1.5
// into test-output/theme-sample-*.png. The test checks what pixels can tell (every name draws
// something, fonts land on installed faces); the sheet itself is for looking at.
#include "ThemeTestSupport.h"

#include "core/CFAppFolders.h"
#include "core/CFIniReader.h"
#include "core/CFLanguage.h"
#include "support/RenderToPng.h"
#include "ui/draw/UIGr.h"
#include "ui/draw/UIGrDrawerClock.h"
#include "ui/draw/UIGrDrawerLabelTable.h"
#include "ui/draw/UIGrDrawerSpinner.h"
#include "ui/theme/UIFlexPaintBox.h"
#include "ui/theme/UIThemeStartup.h"
#include "ui/theme/UIThemeText.h"

#include <QBrush>
#include <QFont>
#include <QFontInfo>
#include <QPainter>

#include <map>
#include <set>

namespace {

using zyntest::ProgramFolderGuard;
using zyntest::shippedResources;

// The names each command defines in the shipped theme files, in file order.
std::map<std::wstring, std::vector<std::string>> shippedNames()
{
    // Read straight from the text of the theme files, not from the registry, so that a name the
    // files define but the registry failed to load shows up as a failure in the tests below.
    std::map<std::wstring, std::vector<std::string>> names;
    for (const wchar_t* file : kThemeFileNames) {
        std::vector<std::wstring> lines;
        readTextFileLines((shippedResources() + "/").toStdWString() + file, lines);
        for (std::wstring& line : lines) {
            std::vector<std::wstring> f;
            if (!splitThemeLine(line, f) || f.size() < 2)
                continue;
            // ADD_IMAGE and ADD_FBOX lines carry their name in the fifth field, the other commands
            // in the second. A picture or box line with too few fields is listed under an empty
            // name and not dropped.
            std::wstring name = f[0] == L"ADD_IMAGE" || f[0] == L"ADD_FBOX" ? (f.size() > 4 ? f[4] : L"") : f[1];
            // Characters are narrowed one by one, which keeps a name intact only while it is plain
            // ASCII.
            std::string narrow(name.begin(), name.end());
            // The first use of a command creates its list. A name repeated in a later line or file
            // keeps its first place and is listed once.
            auto& list = names[f[0]];
            if (std::find(list.begin(), list.end(), narrow) == list.end())
                list.push_back(narrow);
        }
    }
    return names;
}

// Asks for cell 0, 1, 2 and so on until the registry returns null, so a name without any picture
// gives 0.
int cellsOf(const std::string& name)
{
    int n = 0;
    while (RES->image(name, n))
        ++n;
    return n;
}

// Ink means at least one pixel with an alpha of 0x41 or more, whatever its colour; a faint haze
// does not count. Null gives false, so callers can pass a lookup result directly and a missing
// picture fails like an empty one.
bool hasInk(const QImage* image)
{
    if (!image)
        return false;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x)
            if (qAlpha(image->pixel(x, y)) > 0x40)
                return true;
    return false;
}

// Lays the sheet out in design units, multiplied by the scale.
class SampleSheet {
public:
    // The canvas is 1320 by 1780 design units, which is 1980 by 2670 pixels at scale 1.5. The
    // panels end at 1310 and 1770, leaving a margin of 10; a panel placed further out needs a
    // larger canvas here.
    explicit SampleSheet(float scale) : m_s(scale), m_gr(static_cast<int>(1320 * scale), static_cast<int>(1780 * scale))
    {
        // Reaches half a pixel past the canvas on each side, so the outermost pixels are filled
        // too.
        m_gr.fillRect(RES->color("MAIN_DLG_BODY_BG_LEFT"), -0.5f, -0.5f, m_gr.width() + 1.0f, m_gr.height() + 1.0f);
        // Font sizes are passed unscaled, unlike the box measures; the scale was already given to
        // startTheme. The sheet does not free these pointers.
        m_title = RES->font(kFontTitle, 15, kStyleBold);
        m_small = RES->font(kFontBody, 10, kStyleRegular);
        m_body = RES->font(kFontBody, 12, kStyleRegular);
    }

    float s() const { return m_s; }
    UIGr& gr() { return m_gr; }
    const QFont* small() const { return m_small; }
    const QFont* body() const { return m_body; }

    // A panel with a title band; returns the content origin in design units.
    QPointF panel(float x, float y, float w, float h, const wchar_t* title)
    {
        // The border is a larger rounded box that the body then covers, leaving a rim of 2 pixels
        // at either scale. Drawn the other way round, it would hide the body.
        m_gr.fillRoundRectXYWH(RES->color("SUBDLG_BORDER_MAIN"), S(x) - 2, S(y) - 2, S(w) + 4, S(h) + 4, S(10));
        m_gr.fillRoundRectXYWH(RES->color("SUBDLG_BODY_BG"), S(x), S(y), S(w), S(h), S(8));
        m_gr.fillRoundRectCorners(RES->brush("SUBDLG_TITLE_BG"), QRectF(S(x), S(y), S(w), S(26)), S(8), S(8), 0, 0);
        m_gr.drawText(title, S(x + 10), S(y), S(w - 20), S(26), kAlignStart, kAlignCenter, m_title,
                      RES->brush("SUBDLG_TITLE_TEXT"));
        // 34 is the title band of 26 plus a gap of 8. Callers add their offsets to this point and
        // scale the sum afterwards.
        return QPointF(x + 10, y + 34);
    }
    void label(const std::wstring& text, float x, float y, float w, float h, const char* colour = "SUBDLG_BODY_TEXT_SUB",
               int align = kAlignStart, const QFont* font = nullptr)
    {
        m_gr.drawText(text, S(x), S(y), S(w), S(h), align, kAlignCenter, font ? font : m_small, RES->brush(colour));
    }
    void image(const QImage* image, float x, float y)
    {
        // The position is cut to whole pixels and the size is the picture's own, so it is drawn
        // pixel for pixel without resampling: x = 185 at scale 1.5 is 277.5 and lands on 277. Null
        // draws nothing.
        if (image)
            m_gr.drawImageRect(image, QRectF(static_cast<int>(S(x)), static_cast<int>(S(y)), image->width(), image->height()));
    }
    float S(float v) const { return v * m_s; }
    // Cuts towards zero for sizes that must be whole pixels: 15 units at scale 1.5 are 22 pixels,
    // where S gives 22.5.
    int I(float v) const { return static_cast<int>(v * m_s); }

private:
    float m_s;
    UIGr m_gr;
    const QFont* m_title;
    const QFont* m_small;
    const QFont* m_body;
};

std::wstring wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

class ThemeSampleSheet : public ::testing::TestWithParam<float> {
protected:
    void SetUp() override
    {
        // The folder is switched before anything is loaded, because programFolder() below has to
        // name the shipped resources.
        m_folder = std::make_unique<ProgramFolderGuard>(shippedResources());
        CFLanguage::instance().load("zyn", L"en");
        // Emptied first, so that nothing loaded at another scale remains beside the new theme.
        RES->clear();
        startTheme(GetParam(), programFolder());
    }
    void TearDown() override
    {
        // Later tests share the same registry and expect scale 1.0, so after the folder is given
        // back the theme is loaded again.
        m_folder.reset();
        zyntest::loadShippedTheme();
    }
    std::unique_ptr<ProgramFolderGuard> m_folder;
};

TEST_P(ThemeSampleSheet, EveryNameDrawsAndTheSheetIsRendered)
{
    const float scale = GetParam();
    auto names = shippedNames();
    // An empty list would let the loops below pass without checking anything, for instance when
    // the resources folder is not found.
    ASSERT_FALSE(names[L"COLOR"].empty());
    ASSERT_FALSE(names[L"ADD_IMAGE"].empty());
    SampleSheet sheet(scale);
    UIGr& gr = sheet.gr();

    // --- Colours ---
    {
        QPointF at = sheet.panel(10, 10, 1300, 560, L"Colours");
        const auto& colours = names[L"COLOR"];
        // Columns fill from top to bottom: colour 30 goes to column 1, row 3, at x = 20 + 258 and
        // y = 44 + 57. Five columns fit the panel, which is room for 135 colours.
        const int perColumn = 27;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            float x = static_cast<float>(at.x() + (i / perColumn) * 258.0);
            float y = static_cast<float>(at.y() + (i % perColumn) * 19.0);
            // A frame one pixel wide keeps a swatch visible when its colour is close to the
            // panel's own.
            gr.fillRect(RES->color("SUBDLG_BORDER_MAIN"), sheet.S(x) - 1, sheet.S(y) - 1, sheet.S(30) + 2, sheet.S(15) + 2);
            gr.fillRect(RES->color(colours[i]), sheet.S(x), sheet.S(y), sheet.S(30), sheet.S(15));
            sheet.label(wide(colours[i]), x + 36, y, 220, 15);
        }
    }

    // --- Boxes in their four states ---
    const char* const states[] = {"normal", "over", "down", "on"};
    // A copy, because the painted boxes are appended and the list in names should stay as read.
    std::vector<std::string> boxes = names[L"ADD_FBOX"];
    for (const std::string& paint : names[L"ADD_PAINT_BOX"])
        boxes.push_back(paint);
    {
        QPointF at = sheet.panel(10, 580, 640, 330, L"Boxes: normal, over, down, on");
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            float y = static_cast<float>(at.y() + i * 24.0);
            sheet.label(wide(boxes[i]), static_cast<float>(at.x()), y, 160, 20);
            for (int state = 0; state < 4; ++state) {
                const QImage* face = RES->flexBoxImage(boxes[i], state, sheet.I(100), sheet.I(20));
                // An unset state of a painted box paints nothing visible, which is allowed.
                if (!RES->paintBox(boxes[i])) {
                    EXPECT_TRUE(face != nullptr) << boxes[i] << " state " << state;
                }
                sheet.image(face, static_cast<float>(at.x() + 165 + state * 110), y);
            }
        }
        // The captions stand below the last box and move down as boxes are added. Under the title
        // there are 296 units, enough for 11 rows of 24 and this line; more would run out of the
        // panel without failing the test.
        for (int state = 0; state < 4; ++state)
            sheet.label(wide(states[state]), static_cast<float>(at.x() + 165 + state * 110), static_cast<float>(at.y() + boxes.size() * 24.0), 100, 16, "SUBDLG_BODY_TEXT_SUB", kAlignCenter);
    }

    // --- Button faces as the widgets build them ---
    {
        QPointF at = sheet.panel(660, 580, 650, 330, L"Button faces");
        struct Face {
            const char* box;
            const char* colours;
            const char* icon;
            const wchar_t* text;
            float width, height;
        } faces[] = {
            {"FBOX_SUBDLG_BTN", "TC_SUBDLG_BTN", "ICON_OK", L"OK", 110, 28},
            {"FBOX_SUBDLG_BTN", "TC_RED", "ICON_TRASHCAN", L"Delete", 110, 28},
            {"FBOX_CHOICEDLG_BTN", "TC_CHOICEDLG_BTN", "", L"Presets", 110, 26},
            {"FBOX_MAIN", "TC_MAIN", "IMG_MAINBUTTON_LIVE", L"Live", 140, 36},
            {"FBOX_MAIN", "TC_MAIN", "IMG_MAINBUTTON_VIDEO", L"Playback", 140, 36},
            {"FBOX_PLAIN_BTN", "TC_PLAIN_BTN", "IMG_CONNECTION_ON", L"Connect", 140, 28},
            {"FBOX_BAR_CENTER", "TC_BAR", "IMG_SS_3", L"", 46, 40},
            {"FBOX_TOPUTIL", "TC_TOPUTIL", "ICON_SETUP", L"", 24, 24},
        };
        // Each row takes its height plus 6. The eight faces use 294 of the 296 units available, so
        // another face needs a taller panel.
        float y = static_cast<float>(at.y());
        for (const Face& f : faces) {
            // The builders below take no colour set as an argument; it is chosen in the registry
            // beforehand and has to be set again for each face.
            RES->setBuildingButtonTextColor(f.colours, "");
            for (int state = 0; state < 4; ++state) {
                // An empty string selects the builder: with icon and text both are drawn, with no
                // text the icon alone, with no icon the text alone. The result is held in a local
                // until it has been checked and drawn.
                const UIImageRef face = *f.icon
                    ? (*f.text ? RES->flexBoxIconTextImage(f.box, state, sheet.I(f.width), sheet.I(f.height), f.icon, f.text, "sample", 0)
                               : RES->flexBoxStateIconImage(f.box, state, sheet.I(f.width), sheet.I(f.height), f.icon, 1.0f, 0))
                    : RES->buttonTextImage(f.box, state, sheet.I(f.width), sheet.I(f.height), f.text, "sample", 0);
                EXPECT_TRUE(hasInk(face.get())) << f.box << " " << f.colours << " state " << state;
                sheet.image(face.get(), static_cast<float>(at.x() + state * 155), y);
            }
            y += f.height + 6;
        }
    }

    // --- Pictures, recoloured in the body text colour where the program tints them ---
    {
        QPointF at = sheet.panel(10, 920, 1300, 420, L"Pictures (icons shown tinted in the text colour)");
        const std::uint32_t tint = RES->color("SUBDLG_BODY_TEXT");
        float x = static_cast<float>(at.x()), y = static_cast<float>(at.y()), rowHeight = 0;
        for (const std::string& name : names[L"ADD_IMAGE"]) {
            int cells = cellsOf(name);
            // Ends the whole test at a picture that did not load, and then no sheet is written.
            // The other checks in these loops only record a failure and go on.
            ASSERT_GT(cells, 0) << name;
            // Done before the clock pictures are skipped, so they are checked as well.
            for (int cell = 0; cell < cells; ++cell)
                EXPECT_TRUE(hasInk(RES->image(name, cell))) << name << " cell " << cell;
            if (name.rfind("IMG_CLOCK_", 0) == 0)
                continue; // shown by the clock below
            // Overlay buttons and lamps are drawn in their own colours; icons are tinted.
            bool asDrawn = name.rfind("IMG_VIDEO_", 0) == 0 || name.rfind("ICON_LAMP_", 0) == 0;
            auto picture = [&](int cell) {
                return asDrawn ? RES->scaledImage(name) : RES->tintedScaledImage(name, tint, cell);
            };
            // The cells are gone through twice, first to measure and then to draw, because the
            // total width decides whether the picture still fits in the row. Dividing by the scale
            // turns pixels back into design units.
            float width = 0, height = 0;
            for (int cell = 0; cell < cells; ++cell)
                if (const QImage* p = picture(cell)) {
                    width += p->width() / scale + 4;
                    height = std::max(height, p->height() / scale);
                }
            // Drops the prefix up to the first underscore: ICON_TRASHCAN becomes TRASHCAN and
            // IMG_SS_3 becomes SS_3. Without an underscore, npos + 1 wraps to 0 and the whole name
            // stays.
            std::wstring label = wide(name.substr(name.find('_') + 1));
            // The caption counts towards the width, so a long name under a small icon does not run
            // into its neighbour.
            float cellWidth = std::max({width, 40.0f,
                                        static_cast<float>(gr.measureText(label, sheet.small()).width() / scale) + 4});
            // At x = 1250 a picture 60 wide would end at 1310, so it starts a new row. The 22
            // added to the tallest picture of the row leaves space for the caption, which is 13
            // high and begins 1 below.
            if (x + cellWidth > 1300) {
                x = static_cast<float>(at.x());
                y += rowHeight + 22;
                rowHeight = 0;
            }
            // A cursor of its own for the cells; x has to stay at the first one for the caption.
            float px = x;
            for (int cell = 0; cell < cells; ++cell)
                if (const QImage* p = picture(cell)) {
                    sheet.image(p, px, y);
                    px += p->width() / scale + 4;
                }
            sheet.label(label, x, y + height + 1, cellWidth, 13);
            rowHeight = std::max(rowHeight, height);
            x += cellWidth + 14;
        }
    }

    // --- Fonts by role ---
    {
        QPointF at = sheet.panel(10, 1350, 640, 420, L"Fonts by role");
        // The loop index serves both as the role number and as the index here, so the order must
        // follow the numbering of the kFont roles.
        static const char* const kRoles[] = {"FontTitle", "FontBody", "FontButtonTitle", "FontAlphabet", "FontAlphabetBold",
                                             "FontNumber", "FontNumberBold", "FontEditCtrl", "FontToolTip"};
        for (int role = 0; role < 9; ++role) {
            int style = (role == kFontAlphabetBold || role == kFontNumberBold || role == kFontTitle) ? kStyleBold : kStyleRegular;
            const QFont* font = RES->font(role, 14, style);
            // QFontInfo tells which font is really used, not which was asked for, so a silent
            // substitution for a missing family is caught.
            EXPECT_EQ(QFontInfo(*font).family(), QStringLiteral("Liberation Sans")) << kRoles[role];
            float y = static_cast<float>(at.y() + role * 30.0);
            sheet.label(wide(kRoles[role]), static_cast<float>(at.x()), y, 140, 26);
            // The two number roles get digits, the others mixed text. The range test relies on no
            // other role lying between those two.
            gr.drawText(role >= kFontNumber && role <= kFontNumberBold ? L"2024-03-10 12:34:56  0123456789"
                                                                      : L"Channel 12 - Main entrance  AaBbCc",
                        sheet.S(static_cast<float>(at.x() + 145)), sheet.S(y), sheet.S(470), sheet.S(26), kAlignStart,
                        kAlignCenter, font, RES->brush("SUBDLG_BODY_TEXT"));
        }
    }

    // --- Drawers ---
    {
        QPointF at = sheet.panel(660, 1350, 650, 420, L"Drawers: clocks, spinner, label grid");
        float ox = static_cast<float>(at.x()), oy = static_cast<float>(at.y());
        UIGrDrawerClock small(sheet.S(ox), sheet.S(oy), sheet.S(60), sheet.S(60));
        small.faceColor = RES->color("SUBDLG_BODY_TEXT_SUB");
        small.handColor = RES->color("SUBDLG_BODY_TEXT");
        // Colours first, then the face, then the draw call; the large clock below keeps the same
        // order.
        small.renderFace();
        small.draw(gr, 10, 8, 42);
        UIGrDrawerClock large(sheet.S(ox + 80), sheet.S(oy), sheet.S(160), sheet.S(160));
        large.faceColor = RES->color("SUBDLG_BODY_TEXT_SUB");
        large.handColor = RES->color("SUBDLG_BODY_TEXT");
        large.renderFace();
        EXPECT_NE(large.hourHand, nullptr);
        large.draw(gr, 10, 8, 42);

        UIGrDrawerSpinner spinner;
        spinner.restart();
        spinner.mode = 1;
        spinner.radius = sheet.S(30);
        spinner.largestDot = sheet.S(12);
        spinner.smallestDot = sheet.S(6);
        spinner.red = spinner.green = spinner.blue = 0xD6;
        for (int frame = 0; frame < 3; ++frame) {
            // The last frame on the spinner's own grey box.
            spinner.boxSize = frame == 2 ? sheet.S(90) : 0;
            // Centres are 105 units apart, at 320, 425 and 530 from the panel's content edge, and
            // the frames are drawn at 0.25, 0.60 and 0.95.
            spinner.centerX = sheet.I(ox + 320 + frame * 105);
            spinner.centerY = sheet.I(oy + 50);
            spinner.drawAt(gr, 0.25 + frame * 0.35);
        }
        // The same spinner is used again: its colour, dot sizes, and the box and centre of the
        // last frame remain set, and only the mode and text are new.
        spinner.mode = 3;
        spinner.textBox = {sheet.I(ox + 270), sheet.I(oy + 110), sheet.I(ox + 620), sheet.I(oy + 150)};
        spinner.text = L"Loading the recording days";
        spinner.drawAt(gr, 0.3);

        UIGrDrawerLabelTable grid;
        grid.width = sheet.S(620);
        grid.height = sheet.S(150);
        grid.defaultFont = RES->font(kFontBody, 12, kStyleRegular);
        grid.defaultTextColor = RES->color("SUBDLG_TABLE_CELL_TEXT");
        grid.gridLines = true;
        grid.setWeights({2, 1, 1}, {1, 1, 1});
        // Size and weights are set before the layout, and the cells are filled in after it.
        grid.layoutCells();
        const wchar_t* texts[3][3] = {{L"Channel", L"Events", L"Length"},
                                      {L"Main entrance", L"12", L"00:41:07"},
                                      {L"Loading bay", L"3", L"00:05:12"}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                UIGrDrawerLabelTable::Cell cell;
                cell.row = r;
                cell.column = c;
                cell.text = texts[r][c];
                cell.padding = sheet.S(8);
                cell.horizontalAlignment = c == 0 ? kAlignStart : kAlignEnd;
                if (r == 0)
                    cell.textColor = RES->color("SUBDLG_TABLE_SUBTITLE_TEXT");
                if (r == 1 && c == 0)
                    cell.icon = RES->tintedScaledImage("ICON_VIDEO", RES->color("SUBDLG_TABLE_CELL_TEXT_SUB"));
                // Cells are numbered row by row, so row 1, column 2 is cell 5. The index has to
                // agree with the row and column stored in the cell.
                grid.setCell(r * 3 + c, cell);
            }
        // The grid is given a size but no position, so the painter is moved to its place and put
        // back afterwards.
        gr.graphics()->save();
        gr.graphics()->translate(sheet.S(ox), sheet.S(oy + 180));
        grid.draw(gr);
        gr.graphics()->restore();
    }

    QImage out = gr.takeBitmap();
    // One decimal keeps the two runs in separate files, 1.0 and 1.5; scales that differ only in
    // the second decimal would share a name.
    QString name = QStringLiteral("theme-sample-%1").arg(scale, 0, 'f', 1);
    QString path = zyntest::savePng(out, name);
    // Loading the file again shows that it was written and can be decoded as a picture.
    EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
}

// Each scale is a separate run of the test, with its own theme load before and after.
INSTANTIATE_TEST_SUITE_P(Scales, ThemeSampleSheet, ::testing::Values(1.0f, 1.5f));

// Does not use the fixture, so it switches the folder, loads the theme and restores both by
// itself. A set passes when it is found and all four of its states point to a colour.
TEST(ShippedTheme, ButtonSetsReferToDefinedTextColours)
{
    auto folder = std::make_unique<ProgramFolderGuard>(shippedResources());
    RES->clear();
    startTheme(1.0f, programFolder());
    auto names = shippedNames();
    ASSERT_FALSE(names[L"BUTTON_TEXT_COLOR"].empty());
    for (const std::string& set : names[L"BUTTON_TEXT_COLOR"]) {
        const UIButtonTextColor* colours = RES->buttonTextColor(set);
        // Leaves the test at once, since the states below cannot be read through null; the guard
        // still gives the folder back when it goes out of scope.
        ASSERT_NE(colours, nullptr) << set;
        for (int state = 0; state < 4; ++state)
            EXPECT_NE(colours->states[state], nullptr) << set << " state " << state;
    }
    folder.reset();
    zyntest::loadShippedTheme();
}

} // namespace
