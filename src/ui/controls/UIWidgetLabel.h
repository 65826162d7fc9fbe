#pragma once
// Static text: one line placed by alignment, or a picture centred when there is no text, with
// an optional background, 1-pixel border, a small marker in front of a start-aligned text and a
// line through the middle (labels without text serve as separators). Every label copies the
// process-wide default style when its window is made, so a dialog sets it before its labels.
#include "ui/UIWidget.h"
#include "ui/draw/UIGrDrawerLabelTable.h"

#include <QPoint>
#include <QPointF>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QFont;
class QImage;

// Background and border of labels and label grids: 0x00FFFFFF means none (the parent's
// backdrop shows, no border).
void drawLabelFrame(UIGr& gr, const UIWidget& widget, std::uint32_t background, std::uint32_t border);

class UIWidgetLabel : public UIWidget
{
public:
    static constexpr std::uint32_t kNone = 0x00FFFFFF;
    enum Marker : int { kMarkerNone = 0, kMarkerDot = 1, kMarkerSquare = 2, kMarkerTriangle = 3 };

    struct DefaultStyle {
        const QFont* font = nullptr;
        std::uint32_t textColor = 0xFF000000;
        std::uint32_t backgroundColor = kNone;
        std::uint32_t borderColor = kNone;
        int horizontalAlignment = 2;
        int verticalAlignment = 2;
        int markerKind = kMarkerNone;
        int markerGap = 0;
    };
    // The process-wide style every label takes at its creation.
    static DefaultStyle& defaultStyle();
    static void setDefaultStyle(const QFont* font, std::uint32_t textColor, std::uint32_t backgroundColor,
        std::uint32_t borderColor, int horizontalAlignment, int verticalAlignment, int markerKind,
        int markerGap);

    // The marker in the h x h square at the left for a font of that size.
    static std::array<QPointF, 3> triangleMarker(float height, float fontSize);

    void setText(const std::wstring& text);
    void draw(UIGr& gr, const UIRect& client) override;
    void drawIntoDialog(UIGr& gr) override;

    std::wstring text;
    const QImage* picture = nullptr; // drawn only without text
    const QFont* font = nullptr;
    std::uint32_t textColor = 0xFF000000;
    std::uint32_t backgroundColor = 0xFF000000;
    std::uint32_t borderColor = 0xFF000000;
    int markerKind = kMarkerNone;
    int markerGap = 0;
    bool created = false;
    int horizontalAlignment = 2;
    int verticalAlignment = 2;
    float lineWidth = 0; // 0 = no line
    float lineLength = 1; // fraction of the widget's length

protected:
    void onWindowCreated() override;

private:
    void drawContent(UIGr& gr, float left, float top, bool withMarker);
};

// A widget that shows a UIGrDrawerLabelTable grid and hands mouse movement and clicks to its
// owner's callbacks.
class UIWidgetLabelTable : public UIWidget
{
public:
    struct MouseStatus {
        QPoint point;
        QPoint pressPoint;
        int width = 0;
        int height = 0;
        bool leftDown = false;
        bool inside = false;
    };
    using DrawCallback = std::function<void(UIGr&, int width, int height)>;
    // True asks for a repaint.
    using MouseCallback = std::function<bool(const MouseStatus&)>;

    UIWidgetLabelTable();

    void setDefaultFont(const QFont* font);
    void setGrid(std::vector<float> columnWeights, std::vector<float> rowWeights);
    void setCell(int key, UIGrDrawerLabelTable::Cell cell) { grid.setCell(key, std::move(cell)); }
    void setOnDraw(DrawCallback callback) { onDraw = std::move(callback); }
    void setOnMouseMove(MouseCallback callback) { onMouseMove = std::move(callback); }
    void setOnMouseDown(MouseCallback callback) { onMouseDown = std::move(callback); }
    void setOnMouseUp(MouseCallback callback) { onMouseUp = std::move(callback); }
    // The names the program's later dialogs use for the same four.
    void setDrawCallback(DrawCallback callback) { setOnDraw(std::move(callback)); }
    void setMouseMoveCallback(MouseCallback callback) { setOnMouseMove(std::move(callback)); }
    void setMouseDownCallback(MouseCallback callback) { setOnMouseDown(std::move(callback)); }
    void setMouseUpCallback(MouseCallback callback) { setOnMouseUp(std::move(callback)); }

    void draw(UIGr& gr, const UIRect& client) override;
    void applyRect() override;

    UIGrDrawerLabelTable grid;
    DrawCallback onDraw;
    MouseStatus mouse;
    MouseCallback onMouseMove, onMouseDown, onMouseUp;
    std::uint32_t backgroundColor = UIWidgetLabel::kNone;
    std::uint32_t borderColor = UIWidgetLabel::kNone;
    bool created = false;

protected:
    void onWindowCreated() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void call(const MouseCallback& callback);
};
