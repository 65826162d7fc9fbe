#pragma once
// The shape editor's property sheet: the picture's time, size and zoom, then the selected shape's
// position, fill, line and text, one property a row. A click on an editable row opens a small
// editor anchored to it; a change goes straight into the shape (under the canvas's shapes lock,
// so the render thread never draws a half-changed shape) and the owner hears of it. UI thread.
#include "ui/tables/UIWidgetTableExStyleSubDlg.h"

#include <QColor>
#include <QPointF>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class ExportBaseSession;
class QBrush;
class QFont;
class UIPopoverDataInputDialog;
class UIShapeColor;
class UIShapeDrawer;
class UIShapeDrawerTextBox;

namespace platform
{
class CriticalSection;
}

class ExportVideoEditShapePropertyTableDelegate
{
public:
    virtual ~ExportVideoEditShapePropertyTableDelegate() = default;
    // A property of the shown shape changed, or the zoom through the table; shape may be empty.
    virtual void onShapePropertiesChanged(const std::shared_ptr<UIShapeDrawer>& shape) = 0;
    virtual void onZoomChanged(float zoom) = 0;
};

class ExportVideoEditShapePropertyTable : public UIWidgetTableExStyleSubDlg
{
public:
    enum SectionIndex : int { kSectionVideo = 0, kSectionPos = 1, kSectionFill = 2, kSectionLine = 3, kSectionText = 4 };

    // What a row shows and whether it opens an editor.
    struct RowInfo {
        RowInfo() = default;
        RowInfo(std::wstring c, std::wstring v, bool e, std::optional<std::uint32_t> argb = std::nullopt)
            : caption(std::move(c))
            , value(std::move(v))
            , editable(e)
            , swatch(argb)
        {
        }
        std::wstring caption;
        std::wstring value;
        bool editable = false;
        std::optional<std::uint32_t> swatch; // packed ARGB of a colour row
    };

    ExportVideoEditShapePropertyTable();
    ~ExportVideoEditShapePropertyTable() override;

    void setShape(std::shared_ptr<UIShapeDrawer> shape);
    void setSession(std::shared_ptr<ExportBaseSession> session) { m_session = std::move(session); }
    void setDelegate(ExportVideoEditShapePropertyTableDelegate* delegate) { m_delegate = delegate; }
    void setVideoGeometry(int width, int height, float zoom);
    void setFitZoom(float zoom) { fitZoom = zoom; }
    // The canvas's shapes lock, taken for every write into a shape and to read its rows; none: no lock.
    void setShapesLock(platform::CriticalSection* lock) { m_shapesLock = lock; }

    const std::shared_ptr<UIShapeDrawer>& shape() const { return m_shape; }
    RowInfo rowInfo(int section, int item) const;

    int sectionCount() override;
    int itemCount(int section) override;
    void renderSectionHeader(Cell& cell) override;
    void renderItem(Cell& cell) override;
    void drawItemHover(UIGr& gr, Cell& cell, const HitInfo& hit) override;
    void onCellClicked(const HitInfo& hit) override;

    // The editors, each anchored to the clicked row.
    void editNumber(const std::wstring& key, const std::wstring& caption, float* target, int decimals, float minimum,
        float maximum, float step, bool percent, UIShapeColor* colour, UIShapeDrawerTextBox* textBox);
    void editZoom();
    void editFillType();
    void editLineType();
    void editHorizontalAlignment() { editAlignment(true); }
    void editVerticalAlignment() { editAlignment(false); }
    void editMagnifierAlgorithm();
    void pickColor(UIShapeColor& colour);
    void editText();
    void applyTextPreset(UIPopoverDataInputDialog* form, const std::wstring& preset);
    void editFontFamily();
    void editBitmapSize();
    void keepBitmapAspectRatio();

    // The platform's colour dialog (tests replace it): an invalid colour when cancelled.
    std::function<QColor(QWidget* parent)> colorPicker;

    int videoWidth = 0;
    int videoHeight = 0;
    float zoom = 1.0f;
    float fitZoom = -1.0f;
    bool changed = false;
    int repaints = 0; // counts the table's own repaint requests

protected:
    void afterCreate() override;

private:
    int shapeType() const;
    void editAlignment(bool horizontal);
    // Runs a radio-row editor; the chosen index on OK, else nothing.
    std::optional<int> runChoice(int width, const std::wstring& key, const std::wstring& caption,
        const std::vector<std::wstring>& options, int selected);
    int runForm(UIPopoverDataInputDialog* form);
    UIRect clickedRect() const;
    // Reloads the rows, marks the clicked section's cells dirty and repaints.
    void refreshSection(int section);
    void notifyChanged();
    void drawMarker(UIGr& gr, const Cell& cell, const QBrush* brush);

    std::array<QPointF, 3> markerPoints;
    std::shared_ptr<UIShapeDrawer> m_shape;
    std::shared_ptr<ExportBaseSession> m_session;
    const QFont* itemFont = nullptr;
    const QFont* headerFont = nullptr;
    const QBrush* headerBackground = nullptr;
    const QBrush* headerText = nullptr;
    ExportVideoEditShapePropertyTableDelegate* m_delegate = nullptr;
    platform::CriticalSection* m_shapesLock = nullptr;
    int m_clickedSection = -1;
    int m_clickedItem = -1;
};
