#include "thermal/XARVideoAnalyzerItem.h"

#include "core/CFProperties.h"
#include "core/CFStringUtil.h"
#include "thermal/XAREtcConfig.h"
#include "shapes/UIShapeDrawerPolygon.h"
#include "ui/render/UID2D.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{
// Only region kinds are made from a server text: a BITMAP record would open a file named there.
bool namesRegionType(const std::wstring& record)
{
    const std::size_t at = record.find(L"TYPE=");
    if (at == std::wstring::npos)
        return false;
    std::size_t end = at + 5;
    while (end < record.size() && std::iswalpha(wint_t(record[end])))
        ++end;
    const std::wstring word = record.substr(at + 5, end - at - 5);
    for (const wchar_t* allowed : { L"POINT", L"RECT", L"RECTANGLE", L"OVAL", L"ELLIPSE", L"POLY", L"POLYGON" })
        if (word == allowed)
            return true;
    return false;
}

// The kinds are those namesRegionType lets through (and the legacy form's point and rectangle).
bool isRegion(const UIShapeDrawer& shape)
{
    const bool finite = std::isfinite(shape.x) && std::isfinite(shape.y) && std::isfinite(shape.w)
        && std::isfinite(shape.h) && std::isfinite(shape.rotation);
    if (const auto* polygon = dynamic_cast<const UIShapeDrawerPolygon*>(&shape))
        for (const auto& v : polygon->vertices)
            if (!std::isfinite(v.x) || !std::isfinite(v.y))
                return false;
    return finite;
}
} // namespace

XARVideoAnalyzerItem::XARVideoAnalyzerItem(
    const std::wstring& text, const std::vector<std::wstring>& continuationLines, int index)
    : MTVideoAnalyzerItem(index)
{
    if (!text.empty())
        parseRecordText(text, continuationLines);
}

XARVideoAnalyzerItem::~XARVideoAnalyzerItem()
{
    // The shape may outlive the item in a canvas's hands, whose render thread may be inside the
    // callback right now: the callback is left in place and finds the item gone.
    m_labels.close();
}

void XARVideoAnalyzerItem::setThermalMarkers(UIShapeDrawer& shape)
{
    const float darkRed = 139.0f / 255.0f;
    shape.setMarkerColors({ darkRed, 0, 0, 1 }, { 1, 0, 0, 1 }, { darkRed, 0, 0, 0.5f }, { 1, 0, 0, 0.5f });
}

void XARVideoAnalyzerItem::adoptShape(std::shared_ptr<UIShapeDrawer> newShape)
{
    if (shape)
        shape->setDrawCallback({});
    shape = std::move(newShape);
    if (!shape)
        return;
    setThermalMarkers(*shape);
    shape->setDrawCallback([this, labels = m_labels.token()](UID2D& renderer, const D2DRectF& rect) {
        if (const CFJobGuard::Pass pass = labels.enter())
            drawValueLabels(renderer, rect);
    });
    m_keptFirstLine.clear();
    m_keptLines.clear();
}

void XARVideoAnalyzerItem::writeProperties()
{
    if (!shape)
        return;
    shape->properties.setString("TITLE", title);
    // The item shows the title as the record keeps it. Written only when it differs: a canvas's
    // render thread reads it for the labels, and titles are trimmed where they are typed and read.
    if (const std::wstring& stored = shape->properties.texts["TITLE"]; stored != title)
        title = stored;
    shape->properties.floats["LOWER_LIMIT"] = lowerLimit;
    shape->properties.floats["UPPER_LIMIT"] = upperLimit;
}

std::wstring XARVideoAnalyzerItem::toRecordText()
{
    if (!shape) {
        std::wstring kept = m_keptFirstLine;
        for (const std::wstring& line : m_keptLines)
            kept += L"\n\t" + line;
        // A record read at the end of the text may end in "\": written before another record it
        // would take that one in. Its continuation lines are read trimmed, so blanks before
        // that mark go too.
        // A CR left at the end would be read as the CR of a CR LF line end.
        const std::size_t last = kept.find_last_not_of(m_keptLines.empty() ? L"\\\r" : L"\\ \t\n\v\f\r");
        kept.erase(last == std::wstring::npos ? 0 : last + 1);
        // Nothing left would be no record at all ("^" would read as an empty line): a dash keeps
        // its place.
        return kept.empty() ? std::wstring(L"-") : kept;
    }
    writeProperties();
    return L"ROI = " + shape->toRecordString();
}

void XARVideoAnalyzerItem::parseRecordText(const std::wstring& text, const std::vector<std::wstring>& lines)
{
    std::shared_ptr<UIShapeDrawer> made;
    if (text.rfind(L"ROI", 0) == 0) {
        const std::size_t equals = text.find(L'=');
        const std::wstring record = equals == std::wstring::npos ? text : trimString(text.substr(equals + 1));
        if (namesRegionType(record))
            made = UIShapeDrawer::create(record, lines);
        if (made) {
            lowerLimit = findUniqueFloat(made->properties, "LOWER_LIMIT", 0.0f);
            upperLimit = findUniqueFloat(made->properties, "UPPER_LIMIT", 100.0f);
            title = CFProperties::storableText(findUniqueValue(made->properties, "TITLE"));
        }
    } else {
        std::vector<std::wstring> pieces;
        splitString(text, L"\t", pieces);
        for (const std::wstring& piece : pieces) {
            const std::size_t equals = piece.find(L'=');
            if (equals == std::wstring::npos)
                continue;
            const std::wstring key = trimString(piece.substr(0, equals));
            const std::wstring value = trimString(piece.substr(equals + 1));
            if (key == L"SHAPE") {
                if (value == L"POINT")
                    made = UIShapeDrawer::createOfType(UIShapeDrawer::kTypePoint);
                else if (value == L"RECT")
                    made = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
            } else if (key == L"X" || key == L"Y" || key == L"W" || key == L"H") {
                // Bounds before the shape have nothing to act on.
                if (!made)
                    continue;
                const float v = readThermalNumber(value);
                (key == L"X" ? made->x : key == L"Y" ? made->y : key == L"W" ? made->w : made->h) = v;
            } else if (key == L"LL") {
                lowerLimit = readThermalNumber(value);
            } else if (key == L"UL") {
                upperLimit = readThermalNumber(value);
            } else if (key == L"TITLE") {
                // As the record this item writes will hold it.
                title = CFProperties::storableText(value);
            }
        }
        if (made)
            made->markStale();
    }
    if (made && isRegion(*made)) {
        adoptShape(std::move(made));
        return;
    }
    adoptShape(nullptr);
    m_keptFirstLine = text;
    m_keptLines = lines;
}

void XARVideoAnalyzerItem::clearValues()
{
    minTemp = maxTemp = meanTemp = 0.0f;
    minPosition = maxPosition = {};
    alarm = false;
}

std::wstring thermalMainLabel(const XARVideoAnalyzerItem& item)
{
    const double mean = item.meanTemp;
    const bool point = item.shape && item.shape->type == UIShapeDrawer::kTypePoint;
    if (point)
        return item.title.empty() ? formatString(L"%.2f(C)", mean)
                                  : formatString(L"%s : %.2f(C)", item.title.c_str(), mean);
    return item.title.empty() ? formatString(L"Mean:%.2f(C)", mean)
                              : formatString(L"%s / Mean:%.2f(C)", item.title.c_str(), mean);
}

std::wstring thermalRangeLabel(const XARVideoAnalyzerItem& item)
{
    if (item.shape && item.shape->type == UIShapeDrawer::kTypePoint)
        return {};
    return formatString(L"Min:%.2f(C) / Max:%.2f(C)", double(item.minTemp), double(item.maxTemp));
}

void XARVideoAnalyzerItem::drawValueLabels(UID2D& renderer, const D2DRectF& rect)
{
    if (!showValueLabels)
        return;
    const float scale = renderer.scale() > 0.0f ? renderer.scale() : 1.0f;
    const float x = rect.left + 5.0f, y = rect.bottom + 5.0f;
    // The labels have the room up to the picture's right edge; what is longer ends in an ellipsis.
    const float right = renderer.width() > 0 ? static_cast<float>(renderer.width()) : (x + 100.0f) * scale;
    auto box = [&](float top) { return D2DRectF { x * scale, top * scale, right, (top + textSize) * scale }; };
    const D2DColor white { 1, 1, 1, 1 };
    const QFont* font = renderer.setTextFormat(L"Arial", textSize);
    auto fitted = [&](const std::wstring& text) {
        QPainter* painter = renderer.painter();
        if (!font || !painter || !painter->device())
            return text;
        return QFontMetricsF(*font, painter->device())
            .elidedText(QString::fromStdWString(text), Qt::ElideRight, std::max(0.0f, right - x * scale))
            .toStdWString();
    };
    renderer.drawText(fitted(thermalMainLabel(*this)), box(y), white);
    const std::wstring range = thermalRangeLabel(*this);
    if (!range.empty())
        renderer.drawText(fitted(range), box(y + textSize * 1.3f), white);
}
