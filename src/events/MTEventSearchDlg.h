#pragma once
// The motion search dialog: the sessions of the current server, the chosen session's channel,
// range, regions and shrink, a preview with live region meters, starting and stopping the
// search and browsing its results. The search belongs to the application context, not to the
// dialog: it runs on after the dialog closes, and a dialog opened during a run follows it.
#include "core/CFJobGuard.h"
#include "events/MTEventSearchROIList.h"
#include "events/MTEventSearchResultList.h"
#include "server/MTOneShotRequests.h"
#include "shapes/canvas/UIWidgetImage.h"
#include "ui/UIDialog.h"
#include "ui/controls/UIWidgetEdit.h"
#include "ui/controls/UIWidgetMultiButton.h"
#include "ui/pickers/UIWidgetButtonDate.h"
#include "ui/pickers/UIWidgetButtonList.h"
#include "ui/pickers/UIWidgetTimePicker.h"
#include "ui/tables/UIWidgetQuickTable.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CExportImageCtrl;
class CFSharedThread;
class MTEventSearchEngine;
class MTEventSearchSession;
class MTEventSearchSessionStore;
class UIWidgetButton;
class UIWidgetLabelTable;

class MTEventSearchDlg : public UIDialog,
                         public UIWidgetQuickTableDelegate,
                         public UIWidgetMultiButtonDelegate,
                         public UIWidgetTimePickerDelegate,
                         public UIWidgetButtonDateDelegate,
                         public UIWidgetButtonListDelegate,
                         public MTEventSearchROIListDelegate,
                         public MTEventSearchResultListDelegate,
                         public UIWidgetImageDelegate
{
public:
    enum State : std::int32_t { kIdle = 0, kPreviewing = 1, kSearching = 2 };
    static constexpr std::uint32_t kTimerAttach = 11;
    static constexpr std::uint32_t kTimerFollow = 12;
    static constexpr std::uint32_t kTimerShapes = 13;
    // Canvas tools.
    static constexpr std::int32_t kToolSelect = 0, kToolRect = 3, kToolOval = 4, kToolPolygon = 5;
    // Range bar margins (unscaled).
    static constexpr int kBarMargin = 4;
    static constexpr int kBarMinSpan = 1;
    // How far each splitter moves its edge either way (unscaled).
    static constexpr int kHandleLimit = 100;

    // store: the sessions and their engine (null: the running program's); shared: where the range
    // bar is built (null: the process's shared worker).
    explicit MTEventSearchDlg(QWidget* parent, MTEventSearchSessionStore* store = nullptr,
        CFSharedThread* shared = nullptr);
    ~MTEventSearchDlg() override;

    // Runs a dialog modally over the parent unless one is open already (process-wide); false then.
    static bool runOnce(QWidget* parent);
    static bool isOpen();

    int OnCreate() override;
    bool OnInitDialog() override;
    void OnDestroy() override;
    void onWidgetClicked(UIWidget* widget) override;
    void onLayout(int width, int height) override;
    void onResize(int width, int height) override;
    void onDraw(UIGr& gr) override;
    void onTimer(std::uint32_t id) override;

    void setUiState(State state);
    State uiState() const { return m_state; }
    void reloadFromSession();
    void refreshPictures();
    // Preview time from a point of the range bar (bar pixels).
    void setPreviewFromBar(int x, bool refresh);
    // The bar's x of a time for a bar of that width, and back (whole seconds).
    static float barX(std::int64_t time, std::int64_t time0, std::int64_t time1, float width, float margin);
    static std::int64_t barTime(float x, std::int64_t time0, std::int64_t time1, float width, float margin);
    // The meter's fill width: half the bar at the threshold, full at twice; a zero threshold is
    // full once anything counts.
    static float meterFill(std::int32_t count, std::int32_t threshold, float barWidth);
    void rebuildRangeBar();
    void drawRangeBar(UIGr& gr, int width, int height);

    // Delegates
    int rowCount(UIWidgetQuickTable* table) override;
    void drawRow(UIWidgetQuickTable* table, UIWidgetTable::Row& row) override;
    bool drawHoverRow(UIWidgetQuickTable* table, UIGr& gr, const UIRect& cell, int index, int element) override;
    void onRowClicked(UIWidgetQuickTable* table, int index, int element) override;
    void onItemClicked(UIWidgetMultiButton* bar, const UIWidgetMultiButton::Item* item, int index) override;
    void onTimeChanged(UIWidgetTimePicker* picker, std::int64_t time, std::int64_t change, int phase) override;
    void onDateSelected(UIWidgetButtonDate* button, std::int64_t date) override;
    int itemCount(UIWidgetButtonList* button) override;
    std::wstring itemText(UIWidgetButtonList* button, int index) override;
    void onItemSelected(UIWidgetButtonList* button, int index) override;
    void selectRoi(const std::shared_ptr<UIShapeDrawer>& shape) override;
    void deleteRoi(const std::shared_ptr<UIShapeDrawer>& shape) override;
    void selectSearchResult(MTEventSearchResultList* list, const MTEventSearchData* result) override;
    void updateResultCount(MTEventSearchResultList* list, int count) override;
    void panelButtonClicked(MTEventSearchResultList*, const std::string&) override { }
    void onToolChanged(UIWidgetImage* canvas, std::int32_t tool) override;
    void onShapeSelected(UIWidgetImage* canvas, const std::shared_ptr<UIShapeDrawer>& shape) override;
    void onShapeEdited(UIWidgetImage* canvas, const std::shared_ptr<UIShapeDrawer>& shape, bool created) override;
    void onShapeDeleted(UIWidgetImage* canvas, const std::shared_ptr<UIShapeDrawer>& shape) override;
    void onZoomChanged(UIWidgetImage*, int, int, float) override { }
    void onZoomValue(UIWidgetImage*, float) override { }

    // The shrink popover; a test stands in for the user (returns the typed text or nothing).
    std::function<std::optional<std::wstring>(MTEventSearchDlg& dialog)> askShrink;
    // Request 35 for the range bar, on the shared worker; a test stands in for the server.
    std::function<void(std::int32_t channel, std::int64_t t0, std::int64_t t1, const MTSpanCallback& span)>
        spanSource;
    // The channel of each session row, as shown: "%d) %s", "Not defined", "Not defined (camera)".
    static std::wstring channelLabel(std::int32_t channel);
    // The language key of the message a search's end shows (MTEventSearchEngine::RunEnd), or null.
    static const char* runEndMessageKey(std::int32_t runEnd);

    std::shared_ptr<UIWidgetButton> closeButton;
    std::shared_ptr<UIWidgetQuickTable> sessionTable;
    std::shared_ptr<MTEventSearchROIList> roiList;
    std::shared_ptr<CExportImageCtrl> startThumb, endThumb, preview;
    std::shared_ptr<UIWidgetButtonDate> startDate, endDate;
    std::shared_ptr<UIWidgetTimePicker> startTime, endTime, previewTime;
    std::shared_ptr<UIWidgetButtonList> channelList;
    std::shared_ptr<UIWidgetMultiButton> toolBar;
    std::shared_ptr<UIWidgetButton> firstButton, lastButton, playButton, pauseButton;
    std::shared_ptr<UIWidgetLabelTable> rangeBar;
    std::shared_ptr<UIWidgetButton> startButton, stopButton, settingsButton;
    std::shared_ptr<UIWidgetButton> filterToggle, styleToggle;
    std::shared_ptr<MTEventSearchResultList> resultList;
    std::wstring resultTitle;
    // Splitters: the left column's width, the right column's width (subtracted), the session
    // table's height.
    UIDialogLayoutAdjustHandle *leftHandle = nullptr, *rightHandle = nullptr, *tableHandle = nullptr;

    std::atomic<std::int64_t> streamTime { 0 };
    std::optional<MTEventSearchData> selectedResult;
    // Range bar jobs built (tests wait on it).
    std::atomic<int> rangeBarBuilds { 0 };

private:
    std::shared_ptr<MTEventSearchSession> session() const;
    MTEventSearchSessionStore* store() const;
    MTEventSearchEngine* engine() const;
    // The closing steps, once: session saved, meters and callbacks off, bar picture freed.
    void finish();
    // Every widget's rectangle from the dialog's size and the splitters' offsets.
    void placeWidgets();
    void attachMeter(const std::shared_ptr<MTEventSearchROI>& region);
    void drawRegionMeter(UID2D& renderer, const D2DRectF& rect, const MTEventSearchROI& region);
    void putTimes();
    void clampRange(MTEventSearchSession& s);
    void openShrinkSettings();
    void openFilter();
    void showFilterToggle();
    void selectTool(std::int32_t tool);
    int indexOfShape(const std::shared_ptr<UIShapeDrawer>& shape) const;

    MTEventSearchSessionStore* m_store;
    CFSharedThread* m_shared;
    // The meters read it on the canvas's render thread.
    std::atomic<State> m_state { kIdle };
    bool m_finished = false;
    std::int32_t m_cachedChannel = -1;
    std::int64_t m_cachedTime0 = 0, m_cachedTime1 = 0;
    std::mutex m_barLock;
    QImage m_barPicture;
    int m_barWidth = 0, m_barHeight = 0;
    // The range bar's jobs and the meters' draw callbacks run under a pass of it; the dialog
    // closes it (waiting for one running) when it goes.
    CFJobGuard m_jobs;
    UIRect m_resultTitleRect, m_labels[6];
};
