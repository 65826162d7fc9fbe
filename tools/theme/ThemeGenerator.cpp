/*
 * Builds the theme's pictures and text files in memory, then writes them to a folder or compares
 * them with the ones there. generate() re-encodes the text sources, loads the colour file into RES
 * and only then paints, because themeColor() looks its colours up there. While painting,
 * paintSheet and paintBoxes also append the lines that say where each picture lies, and those
 * lines become resourceImages.ini. write() and compare() both walk the two maps of the finished
 * Generated, one for text files and one for images.
 */
#include "ThemeGenerator.h"

#include "IntroImage.h"

#include "IconPainter.h"
#include "SheetCompare.h"
#include "ThemeImages.h"

#include "ui/theme/UIResourceManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QTemporaryDir>

#include <functional>

namespace themegen {
namespace {

// The hand-written sources, shipped under the same names.
const char* const kTextFiles[] = {"resourceColor.ini", "odm-resources.ini", "resources.ini",
                                  "lang-common-en.ini", "lang-zyn-en.ini", "langcode.ini"};

constexpr int kSheetMaxWidth = 512;
// Edge pixels covered less than this much stay transparent rather than turn into specks.
constexpr int kEdgeCoverage = 72;

QColor themeColor(std::string_view name)
{
    return QColor::fromRgba(RES->color(name));
}

// Cells are placed left to right in rows; a multi-cell image never breaks across rows.
struct Placed {
    // Points into the sheet's own image list, so the SheetSpec must outlive the placement.
    const ImageSpec* spec;
    int x, y;
};

std::vector<Placed> placeCells(const SheetSpec& sheet, int* width, int* height)
{
    // The maximum width is a target, not a hard limit: cells 48 wide give 512 / 48 = 10 columns,
    // but an image of 12 cells raises that to 12 so that it still fits in one row.
    int columns = std::max(1, kSheetMaxWidth / sheet.cellWidth);
    for (const ImageSpec& image : sheet.images)
        columns = std::max(columns, image.cells);
    std::vector<Placed> placed;
    int column = 0, row = 0, usedColumns = 0;
    for (const ImageSpec& image : sheet.images) {
        // With 10 columns and three images of 4 cells, the third would need columns 8 to 11, so it
        // starts row 1. usedColumns stays at 8, and the sheet is cut to 8 cells wide.
        if (column + image.cells > columns) {
            column = 0;
            ++row;
        }
        placed.push_back({&image, column * sheet.cellWidth, row * sheet.cellHeight});
        column += image.cells;
        usedColumns = std::max(usedColumns, column);
    }
    *width = usedColumns * sheet.cellWidth;
    *height = (row + 1) * sheet.cellHeight;
    return placed;
}

QImage newSheet(int width, int height)
{
    QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    return sheet;
}

void paintSheet(const SheetSpec& spec, Generated& out, QStringList& lines)
{
    int width = 0, height = 0;
    std::vector<Placed> placed = placeCells(spec, &width, &height);
    QImage sheet = newSheet(width, height);
    {
        // The inner scope ends the painter before the sheet is converted below. Each IconPainter
        // lives for one cell, so its clip and scale are undone before the next cell is drawn.
        QPainter painter(&sheet);
        for (const Placed& p : placed)
            for (int cell = 0; cell < p.spec->cells; ++cell) {
                IconPainter icon(painter, p.x + cell * spec.cellWidth, p.y, spec.cellWidth, spec.cellHeight);
                p.spec->draw(icon, cell);
            }
    }
    out.sheets[spec.file] = sheet.convertToFormat(QImage::Format_ARGB32);
    lines << QString() << QStringLiteral("SECTION\t%1 x %2 pictures").arg(spec.cellWidth).arg(spec.cellHeight)
          << QStringLiteral("IMAGE_FILE\t%1").arg(spec.file)
          << QStringLiteral("DEFAULT_W_H\t%1\t%2").arg(spec.cellWidth).arg(spec.cellHeight);
    // An image gets one entry however many cells it has: the cell count after H, then the pixel
    // position of its first cell.
    for (const Placed& p : placed)
        lines << QStringLiteral("ADD_IMAGE\tH%1\t%2\t%3\t%4").arg(p.spec->cells).arg(p.x).arg(p.y).arg(p.spec->name);
}

// --- Nine-sliced boxes ---

struct BoxState {
    // An alpha of zero leaves the whole cell transparent, whatever the border and bar say.
    QColor fill;
    QColor border; // invalid: none
    QColor bar;    // invalid: none; an accent bar along the bottom edge
};

struct BoxSpec {
    const char* name;
    int width, height;
    // Margins written out as DEFAULT_LRTB; left also decides how far the accent bar is inset.
    int left, right, top, bottom;
    QColor background; // what the box sits on, for its anti-aliased edge
    double radius[4];  // top-left, top-right, bottom-right, bottom-left
    BoxState states[4];
};

// Boxes are faces: the program makes every drawn pixel opaque. Their rounded edges are therefore
// painted already blended over the colour they sit on, and what lies outside stays transparent.
QImage paintBoxCell(const BoxSpec& box, const BoxState& state)
{
    QRectF shapeRect(0, 0, box.width, box.height);
    QPainterPath shape;
    // The outline runs clockwise from the top left, with each corner a curve whose control point
    // is the square corner. A radius of 0 shrinks the curve to a point and leaves a right angle.
    const double* r = box.radius;
    shape.moveTo(r[0], 0);
    shape.lineTo(box.width - r[1], 0);
    shape.quadTo(box.width, 0, box.width, r[1]);
    shape.lineTo(box.width, box.height - r[2]);
    shape.quadTo(box.width, box.height, box.width - r[2], box.height);
    shape.lineTo(r[3], box.height);
    shape.quadTo(0, box.height, 0, box.height - r[3]);
    shape.lineTo(0, r[0]);
    shape.quadTo(0, 0, r[0], 0);
    shape.closeSubpath();

    // Two pictures of the same shape: coverage tells which pixels belong to the box, colour tells
    // what they look like once blended over the background.
    QImage coverage = newSheet(box.width, box.height);
    QImage colour = newSheet(box.width, box.height);
    {
        QPainter p(&coverage);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(shape, Qt::white);
    }
    if (state.fill.alpha() > 0) {
        QPainter p(&colour);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(shapeRect, box.background);
        p.fillPath(shape, state.fill);
        // The bar fills the bottom 3 rows. For a box 24 wide with left 8 it starts at x = 4 and is
        // 16 wide, which leaves 4 pixels free on either side.
        if (state.bar.isValid())
            p.fillRect(QRectF(box.left / 2.0, box.height - 3, box.width - box.left, 3), state.bar);
        if (state.border.isValid()) {
            // The pen is centred on the outline, so clipping to the shape keeps just the inner
            // half of its 2 pixels: a border 1 pixel wide.
            p.setClipPath(shape);
            p.strokePath(shape, QPen(state.border, 2.0));
        }
    }
    QImage cell(box.width, box.height, QImage::Format_ARGB32);
    cell.fill(0u);
    if (state.fill.alpha() == 0)
        return cell;
    QImage c = colour.convertToFormat(QImage::Format_ARGB32);
    // Turns soft edges into hard ones: a pixel with coverage 71 stays transparent, one with 72
    // becomes fully opaque in its blended colour.
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x)
            if (qAlpha(coverage.pixel(x, y)) >= kEdgeCoverage)
                cell.setPixel(x, y, c.pixel(x, y) | 0xFF000000u);
    return cell;
}

std::vector<BoxSpec> boxSpecs()
{
    QColor title = themeColor("MAIN_DLG_TITLE_BG");
    QColor panel = themeColor("CH_LIST_BODY_BG");
    QColor normal = themeColor("SUBDLG_TABLE_TOPBTN_NM");
    QColor over = themeColor("SUBDLG_TABLE_TOPBTN_RO");
    QColor down = themeColor("SUBDLG_TABLE_TOPBTN_DN");
    QColor line = themeColor("SUBDLG_BORDER_SECONDARY");
    QColor accent = themeColor("$ACCENT");
    QColor accentDeep = themeColor("$ACCENT_DEEP");
    // A default-constructed QColor is invalid, which paintBoxCell takes as no border or no bar.
    QColor none;
    BoxState bar[4] = {{normal, line, none}, {over, line.lighter(115), none}, {down, accentDeep, none}, {accentDeep, accent, none}};
    BoxState main[4] = {{QColor(0, 0, 0, 0), none, none},
                        {themeColor("SUBDLG_TITLE_BG"), none, none},
                        {themeColor("SUBDLG_BODY_BG"), none, none},
                        {themeColor("SUBDLG_TITLE_BG"), none, accent}};
    std::vector<BoxSpec> boxes;
    boxes.push_back({"FBOX_MAIN", 24, 36, 8, 8, 8, 8, title, {5, 5, 5, 5}, {main[0], main[1], main[2], main[3]}});
    // The left, centre and right boxes round just their outer corners, so that they join into one
    // bar when set side by side.
    boxes.push_back({"FBOX_BAR_LEFT", 24, 24, 6, 6, 6, 6, panel, {5, 0, 0, 5}, {bar[0], bar[1], bar[2], bar[3]}});
    boxes.push_back({"FBOX_BAR_CENTER", 24, 24, 6, 6, 6, 6, panel, {0, 0, 0, 0}, {bar[0], bar[1], bar[2], bar[3]}});
    boxes.push_back({"FBOX_BAR_RIGHT", 24, 24, 6, 6, 6, 6, panel, {0, 5, 5, 0}, {bar[0], bar[1], bar[2], bar[3]}});
    boxes.push_back({"FBOX_PLAIN_BTN", 24, 24, 6, 6, 6, 6, panel, {5, 5, 5, 5}, {bar[0], bar[1], bar[2], bar[3]}});
    return boxes;
}

void paintBoxes(Generated& out, QStringList& lines)
{
    const QString file = QStringLiteral("theme/boxes.png");
    std::vector<BoxSpec> boxes = boxSpecs();
    int width = 0, height = 0;
    // Boxes are stacked one per row with their four states side by side: one box of 24 x 36 and
    // four of 24 x 24 make a sheet of 96 x 132.
    for (const BoxSpec& b : boxes) {
        width = std::max(width, b.width * 4);
        height += b.height;
    }
    QImage sheet(width, height, QImage::Format_ARGB32);
    sheet.fill(0u);
    lines << QString() << QStringLiteral("SECTION\tStretchable boxes: four cells per box, normal, over, down, on")
          << QStringLiteral("IMAGE_FILE\t%1").arg(file);
    int y = 0;
    for (const BoxSpec& b : boxes) {
        {
            QPainter p(&sheet);
            // Source mode copies the cell's pixels with their alpha instead of blending them into
            // the sheet.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            for (int state = 0; state < 4; ++state)
                p.drawImage(state * b.width, y, paintBoxCell(b, b.states[state]));
        }
        // Size and margins are repeated before each entry because the boxes do not all share them.
        lines << QStringLiteral("DEFAULT_W_H\t%1\t%2").arg(b.width).arg(b.height)
              << QStringLiteral("DEFAULT_LRTB\t%1\t%2\t%3\t%4").arg(b.left).arg(b.right).arg(b.top).arg(b.bottom)
              << QStringLiteral("ADD_FBOX\tH4\t0\t%1\t%2").arg(y).arg(b.name);
        y += b.height;
    }
    out.sheets[file] = sheet;
}

// An empty file and a failed read both return an empty string, so callers must test the error
// text, not the result.
QString readSource(const QString& path, QString* error)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return {};
    }
    return QString::fromUtf8(in.readAll());
}

} // namespace

// Encodes text as UTF-16, low byte first, after a byte order mark, with CRLF line ends. The letter
// A becomes the bytes 41 00; a character outside the 16-bit range is already two QChars and is
// written as that pair.
QByteArray toShippedText(const QString& text)
{
    QString crlf = text;
    // Existing CRLF pairs are first reduced to LF; otherwise the next replacement would turn them
    // into CR CR LF.
    crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : crlf) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// The picture of a tile without video: a quiet dark field with a faint camera in the middle.
static QImage paintChannelBackground()
{
    QImage image(320, 180, QImage::Format_ARGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 180);
    fill.setColorAt(0, QColor(0x1C, 0x20, 0x25));
    fill.setColorAt(1, QColor(0x10, 0x12, 0x15));
    // This opaque fill covers the whole picture, which matters because a new QImage starts with
    // uninitialised pixels.
    p.fillRect(image.rect(), fill);
    p.setPen(QPen(QColor(0x3A, 0x40, 0x48), 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(128, 72, 46, 36), 6, 6);
    QPolygonF lens;
    lens << QPointF(174, 84) << QPointF(194, 74) << QPointF(194, 106) << QPointF(174, 96);
    p.drawPolygon(lens);
    return image;
}

bool generate(const QString& textFolder, Generated& out, QString* error)
{
    QString problem;
    for (const char* name : kTextFiles) {
        QString text = readSource(textFolder + "/" + name, &problem);
        if (!problem.isEmpty()) {
            *error = problem;
            return false;
        }
        out.textFiles[QString::fromLatin1(name)] = toShippedText(text);
    }

    // The pictures take their colours from the theme's own colour file.
    QTemporaryDir scratch;
    // RES loads from a path, so the encoded colour file is put in a scratch folder that is removed
    // when this function returns.
    QString colours = scratch.path() + "/resourceColor.ini";
    QFile file(colours);
    if (!file.open(QIODevice::WriteOnly) || file.write(out.textFiles["resourceColor.ini"]) < 0) {
        *error = QStringLiteral("cannot write %1").arg(colours);
        return false;
    }
    // Closing flushes the buffered bytes to disk before RES reads the file.
    file.close();
    RES->loadFile(colours.toStdWString());

    // Must come after loadFile, as must the box and intro colours below.
    Palette palette{themeColor("$OK"), themeColor("$ALERT"), themeColor("CH_LIST_INFO_NM"), themeColor("$ACCENT_DEEP"),
                    QColor(0x0C, 0x0E, 0x10, 0xB0)};
    palette.accent.setAlpha(0xE6);

    QStringList lines{
        QStringLiteral("# Pictures of the program's dark theme, cut from the sheets under theme/."),
        QStringLiteral("# Generated by tools/theme (target zyn_theme_sheets) together with the sheets: edit the"),
        QStringLiteral("# generator, not this file. Icons are white; the program recolours them where it draws."),
    };
    for (const SheetSpec& sheet : imageSheets(palette))
        paintSheet(sheet, out, lines);
    paintBoxes(out, lines);
    out.sheets[QStringLiteral("imageChannelBG.png")] = paintChannelBackground();
    out.sheets[QStringLiteral("imageIntro.png")] = paintIntroImage(themeColor("$ACCENT"), themeColor("$ACCENT_DEEP"));
    // The list is complete only after the sheets and boxes have been painted, so this file is made
    // last.
    out.textFiles[QStringLiteral("resourceImages.ini")] = toShippedText(lines.join('\n') + '\n');
    return true;
}

// Stops at the first failure and leaves the files written before it in place. Text goes through
// QSaveFile, which replaces the target only on commit, while images are saved straight to their
// path.
bool write(const Generated& generated, const QString& resourcesFolder, QString* error)
{
    // Also creates resourcesFolder itself if needed; names such as theme/boxes.png rely on the
    // subfolder.
    QDir().mkpath(resourcesFolder + "/theme");
    for (const auto& [name, bytes] : generated.textFiles) {
        QSaveFile out(resourcesFolder + "/" + name);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            *error = QStringLiteral("cannot write %1").arg(out.fileName());
            return false;
        }
    }
    for (const auto& [name, image] : generated.sheets) {
        QString path = resourcesFolder + "/" + name;
        if (!image.save(path, "PNG")) {
            *error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
    }
    return true;
}

// Returns the names that differ, text files first; an empty list means agreement. Text must match
// byte for byte, while images may differ by the noise sheetsAgree allows. A missing file counts as
// a difference, and files in the folder that are not in generated are not looked at.
QStringList compare(const Generated& generated, const QString& resourcesFolder)
{
    QStringList differences;
    for (const auto& [name, bytes] : generated.textFiles) {
        QFile in(resourcesFolder + "/" + name);
        if (!in.open(QIODevice::ReadOnly) || in.readAll() != bytes)
            differences << name;
    }
    for (const auto& [name, image] : generated.sheets) {
        QImage shipped(resourcesFolder + "/" + name);
        if (!sheetsAgree(image, shipped))
            differences << name;
    }
    return differences;
}

} // namespace themegen
