#pragma once
// The caption annotation: a rectangle that also draws one line of text in its box, in a family
// and a size (canvas pixels at canvas scale 1), filled, or stroked and then filled as glyph
// outlines when an outline thickness is set, aligned in the box and turned with it. "{HHMMSS}"
// and "{YMD}" in the text are replaced by the picture's time and date before each drawing.
#include "shapes/UIShapeDrawerRectangle.h"

#include <QFont>
#include <QRectF>

#include <cstdint>
#include <string>

class UIShapeDrawerTextBox : public UIShapeDrawerRectangle
{
public:
    enum HorizontalAlign : std::int32_t { kAlignLeft = 1, kAlignCenter = 2, kAlignRight = 3 };
    enum VerticalAlign : std::int32_t { kAlignTop = 1, kAlignMiddle = 2, kAlignBottom = 3 };

    UIShapeDrawerTextBox();

    void setOpacity(float opacity) override;
    void releaseDeviceResources() override;
    std::wstring toRecordString() override;
    void parseRecord(const std::wstring& line, const std::vector<std::wstring>& lines) override;
    void drawContentD2D(UID2D& renderer) override;

    // Replaces the placeholders for the moment (seconds since 1970, shown in local time) into the
    // shown text, which the next drawing shows and then empties.
    void applyTimePlaceholders(std::int64_t moment);
    // The language texts of the alignments; empty for an unknown value.
    std::wstring horizontalAlignLabel() const;
    std::wstring verticalAlignLabel() const;
    // Chooses the face of the outlines: a family that is not installed becomes "Arial", drawn
    // with the face fontconfig substitutes for it (no family of that name is installed here).
    void selectFontFace(UID2D& renderer);
    void buildOutlineGeometry(UID2D& renderer);

    void setText(const std::wstring& value);
    void setFontFamily(const std::wstring& value);
    // What a drawing shows: the shown text when there is one, else the text.
    const std::wstring& displayedText() const { return shownText.empty() ? text : shownText; }
    bool hasFontFace() const { return m_hasFontFace; }
    // The family the outlines are drawn with (the substitute for "Arial").
    QString fontFaceFamily() const { return m_fontFace.family(); }

    std::wstring text;
    std::wstring shownText;
    float fontSize = 24.0f;
    std::wstring fontFamily;
    bool fontStale = true;
    UIShapeColor fontFillColor;
    UIShapeColor fontOutlineColor;
    float outlineThickness = 0.0f;
    std::int32_t horizontalAlign = kAlignLeft;
    std::int32_t verticalAlign = kAlignMiddle;
    // The glyph outlines of the displayed text around the baseline origin, and their bounds.
    QPainterPath outlineGeometry;
    QRectF outlineBounds;

    // Outlines larger than this (em size in pixels) are not built, as the renderer's text formats.
    static constexpr float kMaxEmPixels = 4096.0f;

private:
    void handleTextBoxKey(const std::wstring& key, const std::wstring& value);

    QFont m_fontFace;
    bool m_hasFontFace = false;
    // The text and em size the outline geometry was built for.
    std::wstring m_outlineText;
    float m_outlineEm = 0.0f;
};
