/*
 * Lists a shape's properties in sections of caption and value rows, and edits them through modal
 * popovers. sectionCount and itemCount decide which rows exist, rowInfo fills them and
 * onCellClicked picks the editor; all of these go by the same section and item numbers, so a new
 * row has to be entered in each. Editors write to the shape under m_shapesLock, because the canvas
 * draws it on another thread, and set changed when a value was accepted. onCellClicked then marks
 * the shape stale, redraws the section and tells the delegate, while number fields and text
 * presets also report changes while their form is open.
 */
#include "videoedit/ExportVideoEditShapePropertyTable.h"

#include "core/CFLanguage.h"
#include "core/CFStdioFile.h"
#include "core/CFStringUtil.h"
#include "export/ExportSession.h"
#include "platform/CriticalSection.h"
#include "platform/FontCollection.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "shapes/UIShapeDrawer.h"
#include "shapes/UIShapeDrawerBitmap.h"
#include "shapes/UIShapeDrawerRectangle.h"
#include "shapes/UIShapeDrawerTextBox.h"
#include "ui/UIPopoverDataInputDialog.h"
#include "ui/UIPopoverFontPickerDialog.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QColorDialog>
#include <QPointer>

#include <algorithm>

namespace
{

constexpr int kAnchorSide = 6;

std::wstring text(const char* key)
{
    return CFLanguage::instance().textByKey(key);
}

// Captions: "Key:" or "- Key:" (a sub-row), or the bare text.
enum CaptionForm { kBare, kColon, kSub };

std::wstring caption(const char* key, CaptionForm form = kColon)
{
    switch (form) {
    case kColon:
        return text(key) + L":";
    case kSub:
        return L"- " + text(key) + L":";
    default:
        return text(key);
    }
}

// Fractions are shown as whole percent: 0.25 gives "25%" and a magnifier scale of 1.5 gives
// "150%". editNumber applies the same factor of 100 when such a row is edited.
std::wstring percent(float fraction)
{
    return formatString(L"%.0f%%", static_cast<double>(fraction) * 100.0);
}

std::wstring oneDecimal(float v)
{
    return formatString(L"%.1f", static_cast<double>(v));
}

// Values other than 1 and 2 give an empty text. These two are what editMagnifierAlgorithm stores.
std::wstring magnifierAlgorithmText(std::int32_t algorithm)
{
    if (algorithm == 1)
        return L"Interpolation";
    if (algorithm == 2)
        return L"Super Resolution";
    return {};
}

// Giving the row a colour as its fourth value is what makes renderItem paint the sample box beside
// the hex text.
ExportVideoEditShapePropertyTable::RowInfo colourRow(const char* key, CaptionForm form, const UIShapeColor& colour)
{
    return { caption(key, form), L"#" + colour.toHex(), true, colour.argb };
}

} // namespace

ExportVideoEditShapePropertyTable::ExportVideoEditShapePropertyTable()
{
    const float s = RES->scale();
    columnCount = 1;
    itemHeight = static_cast<int>(18 * s);
    sectionHeaderHeight = static_cast<int>(15 * s);
    cornerRadius = 0;
    // Held as a replaceable function so the choice can be made without the system dialog. A
    // replacement has to return an invalid colour for "cancelled", as QColorDialog does, since
    // pickColor tests for that.
    colorPicker = [](QWidget* parent) { return QColorDialog::getColor(QColor(), parent); };
}

ExportVideoEditShapePropertyTable::~ExportVideoEditShapePropertyTable()
{
    m_shape.reset();
    m_session.reset();
}

void ExportVideoEditShapePropertyTable::afterCreate()
{
    UIWidgetTableExStyleSubDlg::afterCreate();
    itemFont = RES->font(kFontButtonTitle, 11, kStyleRegular);
    headerFont = RES->font(kFontTitle, 11, kStyleBold);
    headerBackground = RES->brush("SUBDLG_TABLE_SUBTITLE_BG");
    headerText = RES->brush("SUBDLG_TABLE_SUBTITLE_TEXT");
}

// Null is allowed and leaves the video section alone. Everything is redrawn, not one section,
// because another shape can have other sections and row counts.
void ExportVideoEditShapePropertyTable::setShape(std::shared_ptr<UIShapeDrawer> shape)
{
    m_shape = std::move(shape);
    reloadData();
    markAllDirtyAndRefresh();
    refreshCells();
}

void ExportVideoEditShapePropertyTable::setVideoGeometry(int width, int height, float newZoom)
{
    // Returning early on equal values spares the reload and repaint when the caller repeats the
    // same geometry.
    if (width == videoWidth && height == videoHeight && newZoom == zoom)
        return;
    videoWidth = width;
    videoHeight = height;
    zoom = newZoom;
    reloadData();
    // The size row follows the zoom row's section.
    markItemDirty(kSectionVideo, -1);
    refreshCells();
    ++repaints;
    update();
}

int ExportVideoEditShapePropertyTable::shapeType() const
{
    return m_shape ? m_shape->type : UIShapeDrawer::kTypeNone;
}

// The count takes sections from the front in the order of kTitles: 4 means video, position, fill
// and line, and a text box adds the fifth. A section can therefore be left out only at the end;
// one in the middle has to be given zero rows by itemCount.
int ExportVideoEditShapePropertyTable::sectionCount()
{
    switch (shapeType()) {
    case UIShapeDrawer::kTypePoint:
        return 2;
    case UIShapeDrawer::kTypeLine:
    case UIShapeDrawer::kTypeBitmap:
        return 3;
    case UIShapeDrawer::kTypeRect:
    case UIShapeDrawer::kTypeOval:
    case UIShapeDrawer::kTypePoly:
    case UIShapeDrawer::kTypeArrow:
        return 4;
    case UIShapeDrawer::kTypeText:
        return 5;
    default:
        return 1;
    }
}

// The number depends on the fill and stroke type, not just on the shape's type, so a change of
// either needs reloadData before the cells are drawn. refreshSection takes care of that.
int ExportVideoEditShapePropertyTable::itemCount(int section)
{
    if (section == kSectionVideo)
        return 3;
    if (!m_shape || section >= sectionCount())
        return 0;
    const int type = m_shape->type;
    switch (section) {
    case kSectionPos:
        // Rows are cut from the end of centre, size, rotation, corner radius. A polygon's 2 stop
        // before the rotation, and an oval's 3 stop before the radius. Points and lines have the
        // section without rows.
        switch (type) {
        case UIShapeDrawer::kTypeRect:
        case UIShapeDrawer::kTypeText:
            return 4;
        case UIShapeDrawer::kTypeOval:
        case UIShapeDrawer::kTypeArrow:
        case UIShapeDrawer::kTypeBitmap:
            return 3;
        case UIShapeDrawer::kTypePoly:
            return 2;
        default:
            return 0;
        }
    case kSectionFill:
        // A picture has one opacity row whatever its fill type.
        if (type == UIShapeDrawer::kTypeBitmap)
            return 1;
        // The type row is there in each case. A colour adds its value and opacity, a magnifier its
        // scale and algorithm, blur and mosaic their size.
        switch (m_shape->fillType) {
        case UIShapeDrawer::kFillColor:
        case UIShapeDrawer::kFillMagnifier:
            return 3;
        case UIShapeDrawer::kFillBlur:
        case UIShapeDrawer::kFillMosaic:
            return 2;
        default:
            return 1;
        }
    case kSectionLine:
        // Without a line only the type row is left, which is also the way to switch the line on
        // again.
        return m_shape->strokeType == UIShapeDrawer::kStrokeLine ? 4 : 1;
    case kSectionText:
        return 8;
    default:
        return 0;
    }
}

// Builds a row afresh from the shape at each call and caches nothing, so drawing, hovering and
// clicking see the same current state. The returned texts are copies, which lets the caller draw
// after the lock is released.
ExportVideoEditShapePropertyTable::RowInfo ExportVideoEditShapePropertyTable::rowInfo(int section, int item) const
{
    // Handled before the lock and the shape test, because these rows use the table's own fields
    // and the session, and have to appear with no shape selected.
    if (section == kSectionVideo) {
        switch (item) {
        case 0: {
            std::int64_t time = 0;
            if (auto* video = dynamic_cast<ExportVideoSession*>(m_session.get()))
                time = video->previewTime;
            else if (auto* image = dynamic_cast<ExportImageSession*>(m_session.get()))
                time = image->time;
            // Without a session the value stays empty rather than showing the time 0 as a date.
            return { caption("VEP_VideoTime"), m_session ? formatLocalTime(time, L"%Y/%m/%d %H:%M:%S") : L"", false };
        }
        case 1:
            return { caption("VEP_VideoSize"), formatString(L"%d x %d", videoWidth, videoHeight), false };
        case 2:
            return { caption("VEP_VideoZoom", kSub), formatString(L"%.1f%%", static_cast<double>(zoom) * 100.0), true };
        default:
            return {};
        }
    }
    // The canvas's draw pass may settle a field (a text box's missing font becomes "Arial").
    platform::ScopedLock lock(m_shapesLock);
    if (!m_shape)
        return {};
    UIShapeDrawer& s = *m_shape;
    const auto* rect = dynamic_cast<const UIShapeDrawerRectangle*>(&s);
    const auto* textBox = dynamic_cast<const UIShapeDrawerTextBox*>(&s);
    const auto* bitmap = dynamic_cast<const UIShapeDrawerBitmap*>(&s);
    switch (section) {
    case kSectionPos:
        switch (item) {
        case 0:
            // Bounds are stored as fractions of the picture. With x 0.25, w 0.5 and a video 1920
            // wide the centre is (0.25 + 0.25) * 1920 = 960.
            return { caption("VEP_PosCenter"),
                formatString(L"(%d, %d)", truncToInt((s.x + s.w * 0.5) * videoWidth),
                    truncToInt((s.y + s.h * 0.5) * videoHeight)),
                false };
        case 1:
            // The size can be edited only for a picture, the one case in which onCellClicked has
            // an editor for this row.
            return { caption("VEP_PosSize"),
                formatString(L"%d x %d", truncToInt(double(videoWidth) * s.w), truncToInt(double(videoHeight) * s.h)),
                bitmap != nullptr };
        case 2:
            return { caption("VEP_PosRotation"), formatString(L"%.1f deg", static_cast<double>(s.rotation)), true };
        case 3:
            return { caption("VEP_PosRound"), oneDecimal(rect ? rect->cornerRadius : 0.0f), true };
        default:
            return {};
        }
    case kSectionFill:
        if (bitmap)
            return { caption("VEP_FillOpacity", kBare), percent(bitmap->pictureOpacity), true };
        switch (item) {
        case 0:
            return { caption("VEP_FillType"), s.fillTypeLabel(), true };
        case 1:
            // The second and third fill rows mean different things for each fill type.
            // onCellClicked makes the same distinction, so a new type needs a case in both.
            switch (s.fillType) {
            case UIShapeDrawer::kFillColor:
                return colourRow("VEP_FillTypeColorSelect", kColon, s.fillColor);
            case UIShapeDrawer::kFillBlur:
                return { caption("VEP_FillTypeBlurSize"), oneDecimal(s.effectSize), true };
            case UIShapeDrawer::kFillMosaic:
                return { caption("VEP_FillTypeMosaicSize"), oneDecimal(s.effectSize), true };
            case UIShapeDrawer::kFillMagnifier:
                return { caption("VEP_FillTypeMagnifierScale"), percent(s.magnifierScale), true };
            default:
                return {};
            }
        case 2:
            if (s.fillType == UIShapeDrawer::kFillColor)
                return { caption("VEP_FillOpacity"), percent(s.fillColor.a), true };
            if (s.fillType == UIShapeDrawer::kFillMagnifier)
                return { caption("VEP_FillTypeMagnifierAlgorithm"), magnifierAlgorithmText(s.magnifierAlgorithm), true };
            return {};
        default:
            return {};
        }
    case kSectionLine:
        switch (item) {
        case 0:
            return { caption("VEP_LineType"),
                text(s.strokeType == UIShapeDrawer::kStrokeLine ? "VEP_LineTypeLine" : "VEP_LineTypeNone"), true };
        case 1:
            return colourRow("VEP_LineColor", kColon, s.strokeColor);
        case 2:
            return { caption("VEP_LineOpacity"), percent(s.strokeColor.a), true };
        case 3:
            return { caption("VEP_LineThickness"), oneDecimal(s.strokeWidth), true };
        default:
            return {};
        }
    case kSectionText:
        if (!textBox)
            return {};
        switch (item) {
        case 0:
            return { caption("VEP_TextText"), textBox->text, true };
        case 1:
            return { caption("VEP_TextFont"), textBox->fontFamily, true };
        case 2:
            return { caption("VEP_TextFontSize", kSub), oneDecimal(textBox->fontSize), true };
        case 3:
            return colourRow("VEP_TextFontFillColor", kSub, textBox->fontFillColor);
        case 4:
            return { caption("VEP_TextFontLineThick"), oneDecimal(textBox->outlineThickness), true };
        case 5:
            return colourRow("VEP_TextFontLineColor", kSub, textBox->fontOutlineColor);
        case 6:
            return { caption("VEP_TextAlignHor"), textBox->horizontalAlignLabel(), true };
        case 7:
            return { caption("VEP_TextAlignVer"), textBox->verticalAlignLabel(), true };
        default:
            return {};
        }
    default:
        return {};
    }
}

// ---- drawing

void ExportVideoEditShapePropertyTable::renderSectionHeader(Cell& cell)
{
    if (cell.bitmap.isNull())
        return;
    // Indexed by the section number, so the order has to match the section constants. The range
    // check below keeps other numbers from reading past the array.
    static const char* const kTitles[] = { "VEP_Video", "VEP_Pos", "VEP_Fill", "VEP_Line", "VEP_Text" };
    const float s = RES->scale();
    const float w = static_cast<float>(cell.bitmap.width());
    const float h = static_cast<float>(cell.bitmap.height());
    UIGr gr(&cell.bitmap);
    // Reaches beyond the bitmap on all sides, so that no half-covered pixels remain along the
    // edges.
    gr.fillRect(headerBackground, QRectF(-0.5, -0.5, w + 1.5, h + 1.5));
    if (cell.section < 0 || cell.section > kSectionText)
        return;
    gr.drawTextAt(text(kTitles[cell.section]), 2 * s, 1 * s, headerFont, headerText);
}

// A small triangle pointing down, the sign of an editable row. In a cell of 200 by 18 at scale 1
// its corners are (188, 7), (192, 7) and (190, 11). drawItemHover repeats these numbers to cover
// it exactly, so the two have to change together.
void ExportVideoEditShapePropertyTable::drawMarker(UIGr& gr, const Cell& cell, const QBrush* brush)
{
    const float s = RES->scale();
    const float w = static_cast<float>(cell.bitmap.width());
    const float h = static_cast<float>(cell.bitmap.height());
    markerPoints = { QPointF(w - 12 * s, h / 2 - 2 * s), QPointF(w - 8 * s, h / 2 - 2 * s),
        QPointF(w - 10 * s, h / 2 + 2 * s) };
    gr.fillPath(closedPath(markerPoints.data(), markerPoints.size()), brush ? *brush : QBrush(Qt::black));
}

void ExportVideoEditShapePropertyTable::renderItem(Cell& cell)
{
    if (cell.bitmap.isNull())
        return;
    const float s = RES->scale();
    const float w = static_cast<float>(cell.bitmap.width());
    const float h = static_cast<float>(cell.bitmap.height());
    UIGr gr(&cell.bitmap);
    gr.fillRect(RES->brush("SUBDLG_TABLE_CELL_BG"), QRectF(-0.5, -0.5, w + 1.5, h + 1.5));
    // The shape is locked only inside this call; the painting below works on the returned copy and
    // does not hold up the canvas.
    const RowInfo row = rowInfo(cell.section, cell.item);
    const QBrush* textBrush = RES->brush("SUBDLG_TABLE_CELL_TEXT");
    gr.drawTextAt(row.caption, 3 * s, 3 * s, itemFont, textBrush);
    gr.drawTextAt(row.value, 80 * s, 3 * s, itemFont, textBrush);
    // The box lies from 150 to 165 units, to the right of the hex text that starts at 80.
    if (row.swatch) {
        const QRectF box(150 * s, 5 * s, 15 * s, 10 * s);
        gr.fillRect(*row.swatch, box);
        gr.drawRoundRect(RES->penByName("SUBDLG_TABLE_CELL_TEXT", 0.5f * s), box, 0);
    }
    if (row.editable)
        drawMarker(gr, cell, RES->brush("SUBDLG_TABLE_CELL_TEXT_SUB"));
}

void ExportVideoEditShapePropertyTable::drawItemHover(UIGr& gr, Cell& cell, const HitInfo&)
{
    // Read-only rows get no hover mark, in line with onCellClicked, which ignores them.
    if (!rowInfo(cell.section, cell.item).editable)
        return;
    const float s = RES->scale();
    // The cached bitmap's coordinates are the cell's own; hover draws on the table.
    const QPointF origin = cell.rect.topLeft();
    // Moves the path from cell to table coordinates. For a cell at (0, 40) a corner at (188, 7) is
    // drawn at (188, 47).
    QTransform shift;
    shift.translate(origin.x(), origin.y());
    const float w = static_cast<float>(cell.rect.width());
    const float h = static_cast<float>(cell.rect.height());
    const std::uint32_t colour = RES->color("SUBDLG_TABLE_MOUSEOVER");
    markerPoints = { QPointF(w - 12 * s, h / 2 - 2 * s), QPointF(w - 8 * s, h / 2 - 2 * s),
        QPointF(w - 10 * s, h / 2 + 2 * s) };
    gr.fillPath(shift.map(closedPath(markerPoints.data(), markerPoints.size())), QBrush(QColor::fromRgba(colour)));
    // The underline runs along the value column, one unit above the cell's bottom edge.
    const float y = static_cast<float>(origin.y()) + h - 1 * s;
    gr.drawLine(colour, static_cast<float>(origin.x()) + 80 * s, y, static_cast<float>(origin.x()) + w - 5 * s, y);
}

// ---- clicks and editors

UIRect ExportVideoEditShapePropertyTable::clickedRect() const
{
    // Worked out from the stored section and item when a popover opens, so the anchor matches the
    // layout at that time.
    return itemRect(m_clickedSection, m_clickedItem);
}

// The reload has to come first, because an edit can change the number of rows: going from no fill
// to a colour raises the fill section from 1 row to 3.
void ExportVideoEditShapePropertyTable::refreshSection(int section)
{
    reloadData();
    markItemDirty(section, -1);
    refreshCells();
    ++repaints;
    update();
}

void ExportVideoEditShapePropertyTable::notifyChanged()
{
    if (m_delegate)
        m_delegate->onShapePropertiesChanged(m_shape);
}

// Chooses the editor for the clicked row, waits for it and then publishes the result once. Input
// is off for the whole time, and rows that are not editable are turned away before anything is
// changed.
void ExportVideoEditShapePropertyTable::onCellClicked(const HitInfo& clicked)
{
    if (clicked.section < 0 || clicked.item < 0 || !rowInfo(clicked.section, clicked.item).editable)
        return;
    // The editors run modal loops: the table must not start another one meanwhile.
    QPointer<ExportVideoEditShapePropertyTable> self(this);
    std::shared_ptr<UIShapeDrawer> keep = m_shape; // an editor may outlive the owner's selection
    inputEnabled = false;
    // Cleared here and set by an editor when it accepted a value. A cancelled form leaves it
    // false, and the final refresh and report are skipped.
    changed = false;
    m_clickedSection = clicked.section;
    m_clickedItem = clicked.item;
    const int section = clicked.section, item = clicked.item;
    // Taken from keep rather than m_shape: the editors get raw pointers to fields of this object,
    // and keep holds it until they have returned, even if another shape is selected meanwhile.
    auto* textBox = dynamic_cast<UIShapeDrawerTextBox*>(keep.get());
    auto* rect = dynamic_cast<UIShapeDrawerRectangle*>(keep.get());
    auto* bitmap = dynamic_cast<UIShapeDrawerBitmap*>(keep.get());

    if (section == kSectionVideo) {
        editZoom();
    } else if (section == kSectionPos) {
        // The centre, item 0, has no branch because rowInfo marks it read-only.
        if (item == 1 && bitmap)
            editBitmapSize();
        else if (item == 2)
            editNumber(L"ROTATE", text("VEP_PosRotation"), &keep->rotation, 1, -180, 360, 15, false, nullptr, nullptr);
        else if (item == 3 && rect)
            editNumber(L"ROUND", text("VEP_PosRound"), &rect->cornerRadius, 1, 0, 100, 1, false, nullptr, nullptr);
    } else if (section == kSectionFill && bitmap) {
        // The opacity is stored as 0 to 1 and edited as 0 to 100; the true argument asks
        // editNumber to convert.
        editNumber(L"OPACITY", formatString(L"%s (%%)", text("VEP_FillOpacity").c_str()), &bitmap->pictureOpacity,
            0, 0, 100, 10, true, nullptr, nullptr);
    } else if (section == kSectionFill) {
        // Blur and mosaic edit the same effectSize but with different limits, up to 30 and up to
        // 150, so the type decides which range the form allows.
        const std::int32_t fill = keep->fillType;
        if (item == 0)
            editFillType();
        else if (item == 1 && fill == UIShapeDrawer::kFillColor)
            pickColor(keep->fillColor);
        else if (item == 1 && fill == UIShapeDrawer::kFillBlur)
            editNumber(L"BLUR_SIZE", text("VEP_FillTypeBlurSize"), &keep->effectSize, 1, 1, 30, 1, false, nullptr,
                nullptr);
        else if (item == 1 && fill == UIShapeDrawer::kFillMosaic)
            editNumber(L"MOSAIC_SIZE", text("VEP_FillTypeMosaicSize"), &keep->effectSize, 1, 1, 150, 1, false,
                nullptr, nullptr);
        else if (item == 1 && fill == UIShapeDrawer::kFillMagnifier)
            editNumber(L"MAGNIFIER_SCALE", text("VEP_FillTypeMagnifierScale"), &keep->magnifierScale, 0, 100, 500,
                10, true, nullptr, nullptr);
        else if (item == 2 && fill == UIShapeDrawer::kFillColor)
            editNumber(L"OPACITY", formatString(L"%s (%%)", text("VEP_FillOpacity").c_str()), &keep->fillColor.a, 0,
                0, 100, 10, true, &keep->fillColor, nullptr);
        else if (item == 2 && fill == UIShapeDrawer::kFillMagnifier)
            editMagnifierAlgorithm();
    } else if (section == kSectionLine) {
        if (item == 0)
            editLineType();
        else if (item == 1)
            pickColor(keep->strokeColor);
        else if (item == 2)
            editNumber(L"OPACITY", formatString(L"%s (%%)", text("VEP_LineOpacity").c_str()), &keep->strokeColor.a,
                0, 0, 100, 10, true, &keep->strokeColor, nullptr);
        else if (item == 3)
            editNumber(L"THICKNESS", text("VEP_LineThickness"), &keep->strokeWidth, 1, 0, 100, 1, false, nullptr,
                nullptr);
    } else if (section == kSectionText && textBox) {
        switch (item) {
        case 0:
            editText();
            break;
        case 1:
            editFontFamily();
            break;
        case 2: {
            // The box's size follows live; the copy is what stays, confirmed or not.
            float size = textBox->fontSize;
            editNumber(L"FONT_SIZE", text("VEP_TextFontSize"), &size, 1, 0, 300, 1, false, nullptr, textBox);
            platform::ScopedLock lock(m_shapesLock);
            textBox->fontSize = size;
            textBox->markStale();
            break;
        }
        case 3:
            pickColor(textBox->fontFillColor);
            break;
        case 4: {
            // The form's live values go into this copy. The box takes over the number under the
            // lock once the form has closed.
            float thickness = textBox->outlineThickness;
            editNumber(L"THICKNESS", text("VEP_TextFontLineThick"), &thickness, 1, 0, 100, 1, false, nullptr,
                nullptr);
            platform::ScopedLock lock(m_shapesLock);
            textBox->outlineThickness = thickness;
            textBox->markStale();
            break;
        }
        case 5:
            pickColor(textBox->fontOutlineColor);
            break;
        case 6:
            editHorizontalAlignment();
            break;
        case 7:
            editVerticalAlignment();
            break;
        default:
            break;
        }
    }
    // If the table was destroyed while the editor ran, its members are gone and nothing below may
    // be touched.
    if (!self)
        return;
    // Comes before the test of changed, so a cancelled edit gives the table its input back as
    // well.
    inputEnabled = true;
    if (!changed)
        return;
    if (m_shape) {
        platform::ScopedLock lock(m_shapesLock);
        m_shape->markStale();
    }
    // Uses the local copy of the section, which nothing during the editor's event loop can have
    // altered.
    refreshSection(section);
    notifyChanged();
}

// Blocks until the form is closed. The form can be destroyed during that time, so callers keep it
// in a QPointer and test it before reading values.
int ExportVideoEditShapePropertyTable::runForm(UIPopoverDataInputDialog* form)
{
    form->setAnchor(kAnchorSide, clickedRect(), false);
    return form->DoModal();
}

// Edits one float through a form that also applies values while it is open. The target has to stay
// valid until the form closes. If it is the alpha of a colour, that colour is passed as well, so
// that update() follows the write.
void ExportVideoEditShapePropertyTable::editNumber(const std::wstring& key, const std::wstring& rowCaption,
    float* target, int decimals, float minimum, float maximum, float step, bool percentValue, UIShapeColor* colour,
    UIShapeDrawerTextBox* textBox)
{
    if (!target)
        return;
    // Converts between the stored and the shown number: an opacity of 0.25 appears as 25, and an
    // entry of 40 is stored as 0.4. The limits and the step are in shown units.
    const float factor = percentValue ? 100.0f : 1.0f;
    const int section = m_clickedSection;
    // Called by the form for changes made while it is open. The section is captured by value, so
    // the redraw goes to the row the form was opened for.
    auto apply = [this, target, factor, colour, textBox, section](float v) {
        {
            // The inner block ends the lock before the redraw and the delegate call. rowInfo takes
            // the same lock while redrawing, and the delegate should not run under it.
            platform::ScopedLock lock(m_shapesLock);
            *target = v / factor;
            if (colour)
                colour->update();
            if (textBox)
                textBox->fontSize = v;
            if (m_shape)
                m_shape->markStale();
        }
        refreshSection(section);
        notifyChanged();
    };
    QPointer<UIPopoverDataInputDialog> form
        = new UIPopoverDataInputDialog(this, static_cast<int>(120 * RES->scale()));
    form->addFloatItem(key, rowCaption, *target * factor, decimals, minimum, maximum, step, apply);
    form->addPlainItem(UIPopoverDataInputDialog::kCancelOk);
    const int result = runForm(form);
    if (form && result == UIDialog::kIdOk) {
        // Typed text can lie outside the limits, so it is clamped: 450 entered for a rotation
        // becomes 360. This happens in shown units, before the division.
        const float v = std::clamp(parseFloat(form->textValue(key)), minimum, maximum);
        platform::ScopedLock lock(m_shapesLock);
        *target = v / factor;
        if (colour)
            colour->update();
        changed = true;
    }
    // Deleting through the QPointer covers both cases: a form that is already gone gives null, and
    // deleting null does nothing.
    delete form.data();
}

// Returns no value when the form was cancelled or destroyed, which keeps that apart from option 0.
// The form is given the address of options, so the caller's vector has to live until this returns.
// The choice is read before the form is deleted.
std::optional<int> ExportVideoEditShapePropertyTable::runChoice(int width, const std::wstring& key,
    const std::wstring& rowCaption, const std::vector<std::wstring>& options, int selected)
{
    QPointer<UIPopoverDataInputDialog> form
        = new UIPopoverDataInputDialog(this, static_cast<int>(width * RES->scale()));
    form->addRadioItem(key, rowCaption, &options, selected);
    const int result = runForm(form);
    std::optional<int> chosen;
    if (form && result == UIDialog::kIdOk)
        chosen = form->radioValue(key);
    delete form.data();
    return chosen;
}

// The current zoom is listed as a third option only if it is neither 100% nor the fitting one.
// With a zoom of 0.75 and a fit of 0.5 the list is 100%, fit (50.0%) and 75.0%, with the last
// selected. Choosing that one changes nothing, as no branch assigns it.
void ExportVideoEditShapePropertyTable::editZoom()
{
    std::vector<std::wstring> options { L"100%",
        formatString(L"%s (%.1f%%)", text("VEP_VideoZoomFit").c_str(), static_cast<double>(fitZoom) * 100.0) };
    int selected = 2;
    if (zoom == 1.0f)
        selected = 0;
    else if (zoom == fitZoom)
        selected = 1;
    else
        options.push_back(formatString(L"%.1f%%", static_cast<double>(zoom) * 100.0));
    const float before = zoom;
    const std::optional<int> chosen = runChoice(120, L"ZOOM", text("VEP_VideoZoom"), options, selected);
    if (!chosen)
        return;
    if (*chosen == 0)
        zoom = 1.0f;
    else if (*chosen == 1)
        zoom = fitZoom;
    // Compared with the value from before the form, so confirming the current zoom neither calls
    // the delegate nor counts as a change.
    if (zoom != before) {
        if (m_delegate)
            m_delegate->onZoomChanged(zoom);
        changed = true;
    }
}

// The position of an option is stored directly as the fill type, so the list has to keep the order
// of the type constants. For a new magnifier, x 0.6 and w 0.2 put the centre at 0.7, right of the
// middle, and the offset becomes -2; an offset that is already set is kept.
void ExportVideoEditShapePropertyTable::editFillType()
{
    if (!m_shape)
        return;
    const std::vector<std::wstring> options { text("VEP_FillTypeNone"), text("VEP_FillTypeColor"),
        text("VEP_FillTypeBlur"), text("VEP_FillTypeMosaic"), text("VEP_FillTypeMagnifier") };
    const std::optional<int> chosen = runChoice(120, L"TYPE", text("VEP_Fill"), options, m_shape->fillType);
    if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(options.size()))
        return;
    // Locked only after the form has closed. Holding the lock through the modal loop would stop
    // the canvas from drawing meanwhile.
    platform::ScopedLock lock(m_shapesLock);
    UIShapeDrawer& s = *m_shape;
    s.fillType = *chosen;
    // A new magnifier looks into the picture's wider half.
    if (s.fillType == UIShapeDrawer::kFillMagnifier && s.magnifierOffsetX == 0.0f && s.magnifierOffsetY == 0.0f)
        s.magnifierOffsetX = s.x + s.w / 2 > 0.5f ? -2.0f : 2.0f;
    changed = true;
}

void ExportVideoEditShapePropertyTable::editLineType()
{
    if (!m_shape)
        return;
    // Option 0 is no line and option 1 a line, stored as they are. The refresh in onCellClicked
    // then shows 1 row or 4.
    const std::vector<std::wstring> options { text("VEP_LineTypeNone"), text("VEP_LineTypeLine") };
    const std::optional<int> chosen = runChoice(120, L"TYPE", text("VEP_Line"), options, m_shape->strokeType);
    if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(options.size()))
        return;
    platform::ScopedLock lock(m_shapesLock);
    m_shape->strokeType = *chosen;
    changed = true;
}

void ExportVideoEditShapePropertyTable::editAlignment(bool horizontal)
{
    auto* box = dynamic_cast<UIShapeDrawerTextBox*>(m_shape.get());
    if (!box)
        return;
    // A reference lets one body serve both directions. It stays bound to the box through the modal
    // loop, which works because onCellClicked holds the shape for that long.
    std::int32_t& stored = horizontal ? box->horizontalAlign : box->verticalAlign;
    const std::vector<std::wstring> options = horizontal
        ? std::vector<std::wstring> { text("VEP_TextAlignHorLeft"), text("VEP_TextAlignHorCenter"),
              text("VEP_TextAlignHorRight") }
        : std::vector<std::wstring> { text("VEP_TextAlignVerTop"), text("VEP_TextAlignVerMiddle"),
              text("VEP_TextAlignVerBottom") };
    // Stored 1..3 (0: none chosen), shown as options 0..2.
    const std::optional<int> chosen = runChoice(120, horizontal ? L"ALIGN_HOR" : L"ALIGN_VER",
        text(horizontal ? "VEP_TextAlignHorDlg" : "VEP_TextAlignVerDlg"), options, stored - 1);
    if (!chosen || *chosen < 0 || *chosen > 2)
        return;
    platform::ScopedLock lock(m_shapesLock);
    // Back to the stored form: a stored 2 was shown as option 1, and picking option 2 stores 3.
    stored = *chosen + 1;
    box->markStale();
    changed = true;
}

void ExportVideoEditShapePropertyTable::editMagnifierAlgorithm()
{
    if (!m_shape)
        return;
    const std::vector<std::wstring> options { L"Interpolation", L"Super Resolution" };
    // The options 0 and 1 stand for the stored values 1 and 2. Any stored value other than 2
    // preselects the first option.
    const std::optional<int> chosen = runChoice(150, L"MAG_ALGORITHM", text("VEP_FillTypeMagnifierAlgorithm"),
        options, m_shape->magnifierAlgorithm == 2 ? 1 : 0);
    if (!chosen || *chosen < 0)
        return;
    platform::ScopedLock lock(m_shapesLock);
    m_shape->magnifierAlgorithm = *chosen == 1 ? 2 : 1;
    changed = true;
}

// Replaces red, green and blue and keeps the opacity, which has a row of its own. The colour
// belongs to the shape and is changed in place, so it has to outlive the dialog.
void ExportVideoEditShapePropertyTable::pickColor(UIShapeColor& colour)
{
    if (!colorPicker)
        return;
    const QColor chosen = colorPicker(this);
    // QColorDialog returns an invalid colour when it is cancelled; the old colour then stays and
    // changed is not set.
    if (!chosen.isValid())
        return;
    platform::ScopedLock lock(m_shapesLock);
    // The stored alpha is scaled to 0 to 255 and cut to a whole number, so 0.5 is passed as 127.
    colour.setRGBA(chosen.red(), chosen.green(), chosen.blue(), static_cast<int>(colour.a * 255.0f));
    changed = true;
}

// Opens a form with a text field and buttons that fill in ready-made texts. A button acts at once
// through applyTextPreset, whereas typed text reaches the box when the form is confirmed.
void ExportVideoEditShapePropertyTable::editText()
{
    auto* box = dynamic_cast<UIShapeDrawerTextBox*>(m_shape.get());
    if (!box)
        return;
    QPointer<UIPopoverDataInputDialog> form
        = new UIPopoverDataInputDialog(this, static_cast<int>(200 * RES->scale()));
    // A plain pointer for the button callbacks, which run while the form they belong to is open.
    UIPopoverDataInputDialog* raw = form.data();
    form->addTextItem(L"TEXT", text("VEP_TextText"), box->text);
    form->addButtonItem(L"TIME", text("VEP_TextTime"), L"ICON_EDIT", [this, raw] { applyTextPreset(raw, L"{HHMMSS}"); });
    form->addButtonItem(L"DATE", text("VEP_TextDate"), L"ICON_EDIT", [this, raw] { applyTextPreset(raw, L"{YMD}"); });
    // A channel missing from the table gets no title button.
    const auto setup = CSetupData::current();
    const CSetupDevice* device = m_session && setup ? setup->channel(m_session->channel) : nullptr;
    if (device) {
        // Channel id 3 with the title "Gate" gives "3)Gate", used both as the button's caption and
        // as the text it fills in.
        const std::wstring title = formatString(L"%d)%s", device->channelId, device->title.c_str());
        form->addButtonItem(L"CH_TITLE", title, L"ICON_EDIT", [this, raw, title] { applyTextPreset(raw, title); });
    }
    form->addPlainItem(UIPopoverDataInputDialog::kCancelOk);
    const int result = runForm(form);
    if (form && result == UIDialog::kIdOk) {
        // Read from the form before locking, so the lock covers just the change to the box.
        const std::wstring value = form->textValue(L"TEXT");
        platform::ScopedLock lock(m_shapesLock);
        box->setText(value);
        changed = true;
    }
    delete form.data();
}

// Puts the preset into the form and into the box, so the canvas can show it while the form is
// still open. The text is read back from the form, which keeps the two equal. The inner block
// releases the lock before the delegate is told.
void ExportVideoEditShapePropertyTable::applyTextPreset(UIPopoverDataInputDialog* form, const std::wstring& preset)
{
    auto* box = dynamic_cast<UIShapeDrawerTextBox*>(m_shape.get());
    if (!form || !box)
        return;
    form->setTextValue(L"TEXT", preset);
    const std::wstring value = form->textValue(L"TEXT");
    {
        platform::ScopedLock lock(m_shapesLock);
        box->setText(value);
    }
    notifyChanged();
}

void ExportVideoEditShapePropertyTable::editFontFamily()
{
    auto* box = dynamic_cast<UIShapeDrawerTextBox*>(m_shape.get());
    if (!box)
        return;
    const float s = RES->scale();
    QPointer<UIPopoverFontPickerDialog> picker = new UIPopoverFontPickerDialog(this);
    picker->popoverSize = QSize(static_cast<int>(200 * s), static_cast<int>(300 * s));
    // The picker gets a pointer to the shared list of system fonts, not a copy of its own.
    picker->fontCollection = &platform::systemFontFamilies();
    {
        // Even this read is locked, because the drawing thread may replace a missing font name
        // while it is being copied.
        platform::ScopedLock lock(m_shapesLock);
        picker->selectedFamily = box->fontFamily;
    }
    picker->setAnchor(kAnchorSide, clickedRect(), false);
    const int result = picker->DoModal();
    if (picker && result == UIDialog::kIdOk) {
        const std::wstring family = picker->selectedFamily;
        platform::ScopedLock lock(m_shapesLock);
        box->setFontFamily(family);
        changed = true;
    }
    delete picker.data();
}

// Offers two buttons that each resize the picture and then close the form with OK. That result is
// what sets changed; closing the form in another way leaves the size alone.
void ExportVideoEditShapePropertyTable::editBitmapSize()
{
    auto* bitmap = dynamic_cast<UIShapeDrawerBitmap*>(m_shape.get());
    if (!bitmap)
        return;
    QPointer<UIPopoverDataInputDialog> form
        = new UIPopoverDataInputDialog(this, static_cast<int>(200 * RES->scale()));
    UIPopoverDataInputDialog* raw = form.data();
    form->addButtonItem(L"ORIGINAL", text("VEP_PosBmpSizeOriginal"), L"IMG_ASPECT_RATIO", [this, bitmap, raw] {
        {
            platform::ScopedLock lock(m_shapesLock);
            // The centre is saved because sizeToImage changes the width and height. A box at x 0.2
            // with w 0.2 has its centre at 0.3; if the new width is 0.4, setBounds places it at x
            // 0.1 and the picture grows evenly to both sides.
            const float cx = bitmap->x + bitmap->w / 2, cy = bitmap->y + bitmap->h / 2;
            bitmap->sizeToImage();
            bitmap->setBounds(cx - bitmap->w / 2, cy - bitmap->h / 2, bitmap->w, bitmap->h);
            bitmap->markStale();
        }
        raw->OnOK();
    });
    form->addButtonItem(L"RATIO", text("VEP_PosBmpSizeKeepAspectRatio"), L"IMG_ASPECT_RATIO", [this, raw] {
        keepBitmapAspectRatio();
        raw->OnOK();
    });
    const int result = runForm(form);
    if (form && result == UIDialog::kIdOk)
        changed = true;
    delete form.data();
}

// Shrinks one side of the box until it has the picture's proportions, keeping the centre. The
// other side stays as it is, so a box with a height does not grow.
void ExportVideoEditShapePropertyTable::keepBitmapAspectRatio()
{
    auto* bitmap = dynamic_cast<UIShapeDrawerBitmap*>(m_shape.get());
    if (!bitmap)
        return;
    platform::ScopedLock lock(m_shapesLock);
    const ShapeCanvas& canvas = bitmap->canvas();
    // Used when there is no picture or a size is 0; the box then gets equal fractions for width
    // and height.
    float r = 1.0f;
    if (!bitmap->picture.isNull() && canvas.width > 0 && canvas.height > 0 && bitmap->picture.height() > 0) {
        // The box is measured in fractions of the canvas, so the picture's pixels have to be
        // turned into fractions too. A picture of 400 by 200 on a canvas of 1600 by 900 gives 0.25
        // and 0.222, a ratio of 1.125 and not 2. A box of 0.4 by 0.4 then keeps its width and gets
        // the height 0.356, which is 640 by 320 pixels.
        const float pw = static_cast<float>(bitmap->picture.width()) / static_cast<float>(canvas.width);
        const float ph = static_cast<float>(bitmap->picture.height()) / static_cast<float>(canvas.height);
        r = pw / ph;
    }
    const float cx = bitmap->x + bitmap->w / 2, cy = bitmap->y + bitmap->h / 2;
    float w = bitmap->w, h = bitmap->h;
    // A flat box (h 0) has no ratio to compare: its height follows the width.
    if (h <= 0.0f || r > w / h)
        h = w / r;
    else
        w = h * r;
    // Half of the new size is taken off the saved centre, so the side that shrank gives way
    // equally at both ends.
    bitmap->setBounds(cx - w / 2, cy - h / 2, w, h);
    bitmap->markStale();
}
