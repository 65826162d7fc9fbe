#pragma once
// The shape editor of one export session: the canvas over the session's picture (or the clip's
// frame at the play position), the shape list on the left, the property table and the shape
// tools on the right. The views each report here; this dialog alone changes the session's shape
// list, keeps the canvas's list in the same order and marks the session modified. The session
// is saved when the window goes, so closing without an edit leaves its file as it was.
#include "ui/UIDialog.h"
#include "ui/controls/UIWidgetMultiButton.h"
#include "shapes/canvas/UIWidgetImage.h"
#include "videoedit/ExportVideoEditShapeList.h"
#include "videoedit/ExportVideoEditShapePropertyTable.h"

#include <functional>
#include <memory>
#include <string>

class CExportImageCtrl;
class ExportBaseSession;
class QFont;
class UIWidgetButton;
class UIWidgetLabel;

class ExportVideoEditDlg : public UIDialog,
                           public UIWidgetMultiButtonDelegate,
                           public UIWidgetImageDelegate,
                           public ExportVideoEditShapeListDelegate,
                           public ExportVideoEditShapePropertyTableDelegate
{
public:
    explicit ExportVideoEditDlg(QWidget* parent);
    ~ExportVideoEditDlg() override;

    void setSession(std::shared_ptr<ExportBaseSession> session);

    int OnCreate() override;
    bool OnInitDialog() override;
    void OnDestroy() override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void onWidgetClicked(UIWidget* widget) override;
    void onMaximizedChanged(bool maximised) override;
    void onBeginLayout() override;
    void onDraw(UIGr& gr) override;

    void selectShape(const std::shared_ptr<UIShapeDrawer>& shape);
    void showCurrentFrame(bool force);
    // The title: "<VideoEditTitle>: <id>)<channel>, <time text>".
    std::wstring titleText() const;

    void onItemClicked(UIWidgetMultiButton* bar, const UIWidgetMultiButton::Item* item, int index) override;

    void onToolChanged(UIWidgetImage* canvas, std::int32_t tool) override;
    void onShapeSelected(UIWidgetImage* canvas, const std::shared_ptr<UIShapeDrawer>& shape) override;
    void onShapeEdited(UIWidgetImage* canvas, const std::shared_ptr<UIShapeDrawer>& shape, bool created) override;
    void onShapeDeleted(UIWidgetImage* canvas, const std::shared_ptr<UIShapeDrawer>& shape) override;
    void onZoomChanged(UIWidgetImage* canvas, int pictureWidth, int pictureHeight, float zoom) override;
    void onZoomValue(UIWidgetImage* canvas, float zoom) override;

    void onShapeSelected(int index) override;
    void onShapesChanged() override {}
    void onShapeDeleted(int index) override;
    void onShapeMoved(int from, int to) override;

    void onShapePropertiesChanged(const std::shared_ptr<UIShapeDrawer>& shape) override;
    void onZoomChanged(float zoom) override;

    // The defaults a newly drawn, dropped or opened shape gets.
    static void applyNewShapeDefaults(UIShapeDrawer& shape);

    // Runs the help modally (tests replace it): (parent, section limit).
    std::function<void(ExportVideoEditDlg*, int)> helpRunner;
    // A help window of an editor is open; a second is not opened meanwhile.
    static bool helpDialogOpen;

    std::shared_ptr<CExportImageCtrl> preview;
    std::shared_ptr<ExportVideoEditShapeList> shapeList;
    std::shared_ptr<ExportVideoEditShapePropertyTable> propertyTable;
    std::shared_ptr<UIWidgetMultiButton> toolBar;
    std::shared_ptr<UIWidgetButton> closeButton, helpButton;
    std::shared_ptr<ExportBaseSession> session;
    float savedZoom = 1.0f;

private:
    bool isVideo() const;
    void addLabel(const char* key, const UIConstraint& left, const UIConstraint& width);

    const QFont* titleFont = nullptr;
    std::uint32_t bodyTextColour = 0xFF000000u;
};

// The editor for the export dialogs' edit buttons: made on the parent, given the session, run
// modally.
void installVideoEdit();
