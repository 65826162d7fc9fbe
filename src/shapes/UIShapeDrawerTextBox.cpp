/*
 * Draws a caption inside the rectangle's box and keeps its font, colours and alignment in the
 * record. The rectangle's drawD2D calls drawContentD2D, which either lets the renderer draw the
 * text or, with an outline thickness, strokes and fills glyph paths built here. Those paths are
 * cached together with the text and em size they were made for, and are made again when either
 * differs. Placeholders are resolved into shownText, which lasts for one drawing, so
 * applyTimePlaceholders has to run before each one.
 */
#include "shapes/UIShapeDrawerTextBox.h"

#include "core/CFFontFamilyTable.h"
#include "core/CFLanguage.h"
#include "core/CFStringUtil.h"
#include "ui/render/UID2D.h"

#include <QFontInfo>
#include <QPainter>

#include <cmath>
#include <ctime>

namespace
{

// Gives an empty string when the time can't be converted or the result doesn't fit in 64
// characters; wcsftime then returns 0.
std::wstring formatLocal(std::int64_t moment, const wchar_t* format)
{
    const std::time_t t = static_cast<std::time_t>(moment);
    std::tm local {};
    if (!localtime_r(&t, &local))
        return {};
    wchar_t out[64];
    const std::size_t n = std::wcsftime(out, 64, format, &local);
    return std::wstring(out, n);
}

// The search goes on behind the inserted value, so a value that contains the placeholder is not
// replaced again. The placeholder must not be empty, or the loop would never end.
bool replaceAll(std::wstring& text, const std::wstring& placeholder, const std::wstring& value)
{
    bool found = false;
    for (std::size_t at = text.find(placeholder); at != std::wstring::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
        found = true;
    }
    return found;
}

// An unknown value gives an empty word, which handleTextBoxKey ignores when it is read back,
// leaving the alignment as it was.
const wchar_t* horizontalWord(std::int32_t align)
{
    switch (align) {
    case UIShapeDrawerTextBox::kAlignLeft:
        return L"LEFT";
    case UIShapeDrawerTextBox::kAlignCenter:
        return L"CENTER";
    case UIShapeDrawerTextBox::kAlignRight:
        return L"RIGHT";
    default:
        return L"";
    }
}

const wchar_t* verticalWord(std::int32_t align)
{
    switch (align) {
    case UIShapeDrawerTextBox::kAlignTop:
        return L"TOP";
    case UIShapeDrawerTextBox::kAlignMiddle:
        return L"MIDDLE";
    case UIShapeDrawerTextBox::kAlignBottom:
        return L"BOTTOM";
    default:
        return L"";
    }
}

// Drops all leading '#' characters. A value with nothing else in it reaches setFromHex as an empty
// string.
void setColourFromRecord(UIShapeColor& colour, const std::wstring& value)
{
    const std::size_t first = value.find_first_not_of(L'#');
    colour.setFromHex(first == std::wstring::npos ? std::wstring() : value.substr(first));
}

} // namespace

UIShapeDrawerTextBox::UIShapeDrawerTextBox()
{
    type = kTypeText;
    fontFillColor.update();
    fontOutlineColor.update();
}

// The two font colours belong to this class, so they are given the opacity here in addition to the
// base's work. Each needs update() after the change.
void UIShapeDrawerTextBox::setOpacity(float opacity)
{
    UIShapeDrawer::setOpacity(opacity);
    fontFillColor.opacity = opacity;
    fontFillColor.update();
    fontOutlineColor.opacity = opacity;
    fontOutlineColor.update();
}

void UIShapeDrawerTextBox::releaseDeviceResources()
{
    UIShapeDrawer::releaseDeviceResources();
    outlineGeometry = QPainterPath();
    // drawContentD2D never gets past an empty text, so the emptied copy differs from whatever is
    // drawn next and forces the outlines to be built again.
    m_outlineText.clear();
    m_hasFontFace = false;
    fontStale = true;
}

void UIShapeDrawerTextBox::setText(const std::wstring& value)
{
    text = value;
    geometryStale = true;
}

// Both flags are needed, since drawContentD2D selects a face only when geometryStale and fontStale
// are set together.
void UIShapeDrawerTextBox::setFontFamily(const std::wstring& value)
{
    fontFamily = value;
    geometryStale = true;
    fontStale = true;
}

void UIShapeDrawerTextBox::applyTimePlaceholders(std::int64_t moment)
{
    // Works on a copy so that text keeps its placeholders for the next moment: "Cam {HHMMSS}"
    // stays as it is while shownText becomes "Cam 14:05:09".
    std::wstring copy = text;
    if (replaceAll(copy, L"{HHMMSS}", formatLocal(moment, L"%H:%M:%S"))) {
        shownText = copy;
        geometryStale = true;
    }
    // Searches the copy that already holds the time, so a text with both placeholders ends up with
    // both replaced.
    if (replaceAll(copy, L"{YMD}", formatLocal(moment, L"%Y/%m/%d"))) {
        shownText = copy;
        geometryStale = true;
    }
}

std::wstring UIShapeDrawerTextBox::horizontalAlignLabel() const
{
    switch (horizontalAlign) {
    case kAlignLeft:
        return CFLanguage::instance().textByKey("VEP_TextAlignHorLeft");
    case kAlignCenter:
        return CFLanguage::instance().textByKey("VEP_TextAlignHorCenter");
    case kAlignRight:
        return CFLanguage::instance().textByKey("VEP_TextAlignHorRight");
    default:
        return {};
    }
}

std::wstring UIShapeDrawerTextBox::verticalAlignLabel() const
{
    switch (verticalAlign) {
    case kAlignTop:
        return CFLanguage::instance().textByKey("VEP_TextAlignVerTop");
    case kAlignMiddle:
        return CFLanguage::instance().textByKey("VEP_TextAlignVerMiddle");
    case kAlignBottom:
        return CFLanguage::instance().textByKey("VEP_TextAlignVerBottom");
    default:
        return {};
    }
}

void UIShapeDrawerTextBox::selectFontFace(UID2D&)
{
    fontStale = false;
    CFFontFamilyTable& families = CFFontFamilyTable::instance();
    if (families.indexOf(fontFamily) < 0)
        fontFamily = L"Arial"; // the record then carries "Arial"
    // From here the drawn face can differ from fontFamily: the substitute's name goes only into
    // face, while fontFamily stays "Arial".
    QString face = QString::fromStdWString(fontFamily);
    if (families.indexOf(fontFamily) < 0) {
        // fontconfig lists no "Arial": take the family Qt substitutes for it.
        face = QFontInfo(QFont(face)).family();
        if (families.indexOf(face.toStdWString()) < 0)
            face.clear();
    }
    // Without a listed face the flag is false, and buildOutlineGeometry then leaves the outline
    // empty.
    m_hasFontFace = !face.isEmpty();
    m_fontFace = QFont(face);
    m_fontFace.setWeight(QFont::DemiBold);
    m_fontFace.setStyle(QFont::StyleNormal);
    m_fontFace.setStretch(QFont::Unstretched);
    m_outlineText.clear(); // the outlines follow the new face
}

void UIShapeDrawerTextBox::buildOutlineGeometry(UID2D&)
{
    outlineGeometry = QPainterPath();
    outlineBounds = QRectF();
    // The text and size are noted before the early return, so a build that yields nothing isn't
    // tried again on each drawing of the same text and size.
    m_outlineText = displayedText();
    m_outlineEm = fontSize * m_canvas.scale;
    const float em = m_outlineEm;
    // Written as !(em > 0) so that a NaN size is turned away as well.
    if (!m_hasFontFace || !(em > 0.0f) || em > kMaxEmPixels)
        return;
    // Fonts take whole pixel sizes: the outline is made at the nearest one and scaled to the em.
    QFont font = m_fontFace;
    // An em of 18.4 is built at 18 pixels and enlarged by 18.4 / 18, about 1.022. An em of 0.3
    // rounds to 0, is raised to 1 pixel and then shrunk to 0.3.
    const int pixels = std::max(1, static_cast<int>(std::lround(em)));
    font.setPixelSize(pixels);
    QPainterPath glyphs;
    glyphs.addText(0.0, 0.0, font, QString::fromStdWString(m_outlineText));
    const double fit = em / pixels;
    outlineGeometry = QTransform::fromScale(fit, fit).map(glyphs);
    outlineBounds = outlineGeometry.boundingRect();
}

void UIShapeDrawerTextBox::drawContentD2D(UID2D& renderer)
{
    if (text.empty())
        return;
    // Runs before either way of drawing, because it may change fontFamily to "Arial", which
    // setTextFormat below uses too.
    if (geometryStale && fontStale)
        selectFontFace(renderer);
    const ShapeScreenRect screen = computeScreenRect();
    const float s = renderer.scale();
    const float t = outlineThickness / 2.0f;
    if (outlineThickness > 0.0f) {
        // Text and size are compared besides the flag, because shownText and the canvas scale can
        // change between drawings.
        if (geometryStale || displayedText() != m_outlineText || fontSize * m_canvas.scale != m_outlineEm)
            buildOutlineGeometry(renderer);
        // The bounds lie around the baseline origin with y growing downwards, so the top is
        // normally negative; the absolute value turns it into a height above the baseline.
        const float ol = std::fabs(static_cast<float>(outlineBounds.left()));
        const float orr = static_cast<float>(outlineBounds.right());
        const float ot = std::fabs(static_cast<float>(outlineBounds.top()));
        const float ob = std::fabs(static_cast<float>(outlineBounds.bottom()));
        const float boxWidth = (screen.right - screen.left) * s;
        const float boxHeight = (screen.bottom - screen.top) * s;
        // Offset of the baseline origin from the box's left edge. With box width 200, ol 1, orr
        // 101 and t 1, it is 2 for left, 48 for centre and 96 for right.
        float dx = 0.0f;
        switch (horizontalAlign) {
        case kAlignLeft:
            dx = ol + t;
            break;
        case kAlignCenter:
            dx = (boxWidth - (2.0f * ol + orr + t)) / 2.0f;
            break;
        case kAlignRight:
            dx = boxWidth - (2.0f * ol + orr + t);
            break;
        default:
            break;
        }
        // Offset of the baseline from the box's top. With box height 60, ot 14, ob 4 and t 1, it
        // is 18 for top, 36.5 for middle and 55 for bottom; in the last case 4 below the baseline
        // and 1 of stroke end exactly at 60.
        float dy = ot + ob;
        if (verticalAlign == kAlignMiddle)
            dy += (boxHeight - (2.0f * ob + ot + t)) / 2.0f;
        else if (verticalAlign == kAlignBottom)
            dy += boxHeight - (2.0f * ob + ot + t);
        QTransform place = QTransform::fromTranslate(screen.left * s + dx, screen.top * s + dy);
        if (rotation != 0.0f) {
            const QPointF centre(m_canvas.x + m_canvas.width * (x + w / 2.0f),
                m_canvas.y + m_canvas.height * (y + h / 2.0f));
            // Qt applies the left matrix first, so the text is moved into place and then turned
            // about the box's centre. The other order would move it along the turned axes.
            place *= rotationAbout(QTransform(), centre, rotation);
        }
        const QTransform before = renderer.transform();
        // This replaces the rotated transform that the rectangle's drawD2D has set, which is why
        // place carries the rotation itself. The former transform is put back afterwards for the
        // drawing that follows.
        renderer.setTransform(place);
        // The fill covers the inner half of the stroke.
        renderer.strokeGeometry(outlineGeometry, fontOutlineColor.d2d, m_canvas.scale * outlineThickness);
        renderer.fillGeometry(outlineGeometry, fontFillColor.d2d);
        renderer.setTransform(before);
    } else {
        // No rotation is added here: the text is drawn under the transform already set by drawD2D.
        renderer.setTextFormat(fontFamily, fontSize * m_canvas.scale);
        // An alignment outside the known values falls back to left, and to top in the vertical
        // choice below.
        int flags = Qt::AlignLeft;
        if (horizontalAlign == kAlignCenter)
            flags = Qt::AlignHCenter;
        else if (horizontalAlign == kAlignRight)
            flags = Qt::AlignRight;
        if (verticalAlign == kAlignMiddle)
            flags |= Qt::AlignVCenter;
        else if (verticalAlign == kAlignBottom)
            flags |= Qt::AlignBottom;
        else
            flags |= Qt::AlignTop;
        renderer.setTextAlignment(flags);
        D2DRectF box = screen.rect();
        if (s != 1.0f)
            box = { box.left * s, box.top * s, box.right * s, box.bottom * s };
        renderer.drawText(displayedText(), box, fontFillColor.d2d);
    }
    // Emptied so that an old time can't be shown again; until placeholders are applied anew,
    // displayedText returns the raw text.
    shownText.clear();
}

std::wstring UIShapeDrawerTextBox::toRecordString()
{
    // The hex values are taken at full opacity, whatever setOpacity last set. This changes the
    // shape itself: both font colours stay at 1 until the next setOpacity.
    fontFillColor.opacity = 1.0f;
    fontFillColor.update();
    fontOutlineColor.opacity = 1.0f;
    fontOutlineColor.update();
    std::wstring record = rectangleRecord();
    // Writes text and not shownText, so placeholders survive saving. Each key starts on a new line
    // after a backslash that continues the record.
    record += formatString(
        L"\\\n\tTEXT = %s\\\n\tFONT_FAMILY = %s\\\n\tFONT_SIZE = %.2f\\\n\tFONT_FILL_COLOR = #%s"
        L"\\\n\tFONT_OUTLINE_THICKNESS = %.2f\\\n\tFONT_OUTLINE_COLOR = #%s\\\n\tTEXT_ALIGN_HOR = %s"
        L"\\\n\tTEXT_ALIGN_VER = %s",
        oneLineValue(text).c_str(), oneLineValue(fontFamily).c_str(), static_cast<double>(fontSize),
        fontFillColor.toHex().c_str(), static_cast<double>(outlineThickness), fontOutlineColor.toHex().c_str(),
        horizontalWord(horizontalAlign), verticalWord(verticalAlign));
    return record;
}

// Assigns the fields directly, without the setters and their stale flags. Unknown keys and unknown
// alignment words change nothing.
void UIShapeDrawerTextBox::handleTextBoxKey(const std::wstring& key, const std::wstring& value)
{
    if (key == L"TEXT") {
        text = value;
    } else if (key == L"FONT_FAMILY") {
        fontFamily = value;
    } else if (key == L"FONT_SIZE") {
        fontSize = parseFloat(value);
    } else if (key == L"FONT_OUTLINE_THICKNESS") {
        outlineThickness = parseFloat(value);
    } else if (key == L"FONT_FILL_COLOR") {
        setColourFromRecord(fontFillColor, value);
    } else if (key == L"FONT_OUTLINE_COLOR") {
        setColourFromRecord(fontOutlineColor, value);
    } else if (key == L"TEXT_ALIGN_HOR") {
        if (value == L"LEFT")
            horizontalAlign = kAlignLeft;
        else if (value == L"CENTER")
            horizontalAlign = kAlignCenter;
        else if (value == L"RIGHT")
            horizontalAlign = kAlignRight;
    } else if (key == L"TEXT_ALIGN_VER") {
        if (value == L"TOP")
            verticalAlign = kAlignTop;
        else if (value == L"MIDDLE")
            verticalAlign = kAlignMiddle;
        else if (value == L"BOTTOM")
            verticalAlign = kAlignBottom;
    }
}

void UIShapeDrawerTextBox::parseRecord(const std::wstring& line, const std::vector<std::wstring>& lines)
{
    // Each key is offered to both handlers; their key names don't overlap, so at most one of them
    // acts on it.
    parseRecordWith(*this, line, lines, [this](const std::wstring& key, const std::wstring& value) {
        handleRectangleKey(key, value);
        handleTextBoxKey(key, value);
    });
    // The font family may have been assigned without setFontFamily, so the face has to be marked
    // for a new selection here.
    fontStale = true;
}
