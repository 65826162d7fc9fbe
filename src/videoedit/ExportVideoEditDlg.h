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
#include "videoedit/ExportVideoEditTimebelt.h"
#include "export/ExportVideoEngine.h"

#include <atomic>
#include <mutex>

#include <functional>
#include <memory>
#include <string>

class CExportImageCtrl;
class ExportBaseSession;
class QFont;
class UIWidgetButton;
class UIWidgetLabel;

// The engine's tracking run as the editor uses it (tests give a fake one).
class EditTrackingEngine
{
public:
    virtual ~EditTrackingEngine() = default;
    virtual void startTracking(std::shared_ptr<ExportVideoClip> clip, std::shared_ptr<UIShapeDrawer> shape,
        std::int64_t startTime, std::uint16_t startMillisecond, int trackerType, float shrinkFactor,
        int failThreshold, ExportVideoEngineAnalyzeDelegate* delegate)
        = 0;
    virtual bool isBusy() const = 0;
    virtual void cancel() = 0;
    // The run calls the delegate no more once this returns.
    virtual void detach(ExportVideoEngineAnalyzeDelegate* delegate) = 0;
};
// The process-wide video export engine behind that face.
EditTrackingEngine& videoExportTrackingEngine();

class ExportVideoEditDlg : public UIDialog,
                           public UIWidgetMultiButtonDelegate,
                           public UIWidgetImageDelegate,
                           public ExportVideoEditShapeListDelegate,
                           public ExportVideoEditShapePropertyTableDelegate,
                           public ExportVideoEditTimebeltDelegate,
                           public ExportVideoEngineAnalyzeDelegate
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
    // The play position to a timed shape's first keyframe, shown.
    void goToShapeStart(const std::shared_ptr<UIShapeDrawer>& shape);
    // While tracking runs only the tool bar and the belt's stop button act.
    void setBusy(bool busy);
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
    void onShapesChanged() override;
    void onShapeDeleted(int index) override;
    void onShapeMoved(int from, int to) override;

    void onShapePropertiesChanged(const std::shared_ptr<UIShapeDrawer>& shape) override;
    void onZoomChanged(float zoom) override;

    void onTimeChanged(bool seek, bool force) override;
    void startObjectTracking(std::int32_t tracker, float shrink, std::int32_t failThreshold) override;
    void stopObjectTracking() override;

    // Engine thread: the frame goes into the canvas, its time and the end to the UI thread as
    // posted jobs, so the engine never waits for this window.
    void onAnalyzeFrame(std::uint8_t* pixels, int width, int height, std::int64_t time,
        std::uint16_t millisecond) override;
    void onAnalyzeFinished(ExportTrackingEnd end) override;
    bool trackingRunning() const { return m_tracking; }

    static constexpr int kStopWaitMs = 5000;
    // The messages of a run that failed and of one that did not stop within kStopWaitMs.
    static const wchar_t* const kTrackingFailedText;
    static const wchar_t* const kTrackingNotStoppedText;

    // The defaults a newly drawn, dropped or opened shape gets.
    static void applyNewShapeDefaults(UIShapeDrawer& shape);

    // Runs the help modally (tests replace it): (parent, section limit).
    std::function<void(ExportVideoEditDlg*, int)> helpRunner;
    // A help window of an editor is open; a second is not opened meanwhile.
    static bool helpDialogOpen;

    std::shared_ptr<CExportImageCtrl> preview;
    std::shared_ptr<ExportVideoEditShapeList> shapeList;
    std::shared_ptr<ExportVideoEditShapePropertyTable> propertyTable;
    std::shared_ptr<ExportVideoEditTimebelt> timeBelt; // video sessions only
    std::shared_ptr<UIWidgetMultiButton> toolBar;
    std::shared_ptr<UIWidgetButton> closeButton, helpButton;
    std::shared_ptr<ExportBaseSession> session;
    float savedZoom = 1.0f;
    EditTrackingEngine* trackingEngine = nullptr; // null: the video export engine

private:
    bool isVideo() const;
    ExportVideoSession* video() const;
    EditTrackingEngine& engine();
    // UI thread: the newest tracked time of the run, then (when it ended) the end.
    void applyTrackedTime(int run);
    void finishTracking(int run, ExportTrackingEnd end);
    // Stops a running tracking run and waits until the engine is idle, at most kStopWaitMs of
    // the platform clock; past that the run is detached and, when `tell`, the user told.
    void stopRun(bool tell);
    void saveSession();
    void addLabel(const char* key, const UIConstraint& left, const UIConstraint& width);

    const QFont* titleFont = nullptr;
    std::uint32_t bodyTextColour = 0xFF000000u;
    bool m_tracking = false;
    std::atomic<int> m_run { 0 };
    std::mutex m_trackedLock; // the three below
    std::int64_t m_trackedTime = 0;
    std::uint16_t m_trackedMillisecond = 0;
    bool m_trackedPending = false;
};

// The editor for the export dialogs' edit buttons: made on the parent, given the session, run
// modally.
void installVideoEdit();
