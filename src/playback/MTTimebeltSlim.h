#pragma once
// The time belt under the playback video: an overview of the loaded range along the top, a
// row of recording spans per channel, events, ticks, a play indicator fixed at the centre, a
// clock box and self-drawn buttons. It renders on its own thread ("TimebeltSlimDrawer") into
// QImages; the UI thread only copies the finished frame. Every frame reads a snapshot of the
// belt's state taken under a short lock, so the UI thread never waits for a frame to finish.
#include "core/CFThread.h"
#include "playback/MTTimebelt.h"
#include "playback/MTTimebeltScale.h"
#include "server/MTEventItem.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class MTEventChannelCursor;
class UIGr;
class UIGrDrawerClock;

struct TimebeltZoomPreset {
    std::wstring label;
    std::int32_t seconds = 0;
};

// Everything a frame needs from the belt, copied on the UI thread.
struct TimebeltFrameState {
    struct Button {
        TimebeltButton face; // rectangle, images, flags
        float opacity = 1.0f; // while fading; 0 draws nothing
        bool hovered = false, pressed = false;
        std::wstring label; // drawn over the face (speed button, play button's "x1")
        float labelSize = 0;
        bool labelCorner = false;
    };
    MTTimebeltScale scale;
    std::int64_t viewDayStart = 0, viewDayEnd = 0, dayStart = 0, rangeStart = 0, rangeEnd = 0;
    std::int64_t cursorTime = 0, nextRecordingTime = 0;
    std::int64_t now = 0; // UTC seconds when the state was taken (running events)
    bool slowMode = false;
    float speed = 1.0f;
    std::int64_t previewStart = 0, previewFocusTime = 0, previewMarkTime = 0;
    std::int32_t previewInterval = 0, previewCount = 0;
    std::int64_t exportMarkStart = 0, exportMarkEnd = 0;
    std::int32_t extraHoursBefore = 1, extraHoursAfter = 1;
    std::int32_t selectedRow = -2, controlMode = 0;
    std::vector<std::int32_t> channelList;
    bool dstInRange = false;
    bool bodyDrag = false, overviewDrag = false, overOverview = false;
    QPoint lastPointer;
    bool clockHovered = false, clockPressed = false, hasRecordings = false;
    bool disabled = false;
    bool eventsLoaded = false;
    std::map<std::int32_t, MTEventChannelCursor*> eventCursors; // by channel index; never freed
    bool highlightSet = false;
    MTEventItem highlight {};
    std::vector<Button> buttons;
    std::wstring markLabels[2];
    UIRect clockArea, bodyArea, overviewArea;
    int width = 0, height = 0;
    std::uint64_t serial = 0; // of the redraw request that took it
};

// One tick of the body's time axis: level 0 hours, 1 to 4 minutes, 5 to 8 seconds.
struct TimebeltTick {
    std::int64_t time = 0;
    int level = 0;
    double x = 0;
    bool bright = false;
};

class MTTimebeltSlim : public MTTimebelt
{
public:
    // Frame counts kept for tests and the bench.
    struct RenderStats {
        int frames = 0, overviews = 0, bodies = 0, eventsDrawn = 0;
    };

    explicit MTTimebeltSlim(MTTimebeltDelegate* delegate);
    ~MTTimebeltSlim() override;
    // Stops the drawer and the fetch (ending a query in progress). The threads call virtual
    // operations, so a subclass calls it first in its own destructor; idempotent.
    void stopThreads();

    // --- Settings, copied in before the window is created ---
    bool showRewindButtons = false;
    bool showSpeedButton = false;
    bool showStepButtons = false;
    std::wstring playSpeedsText = L"1/2,1,2,4";
    std::wstring exportMarkLetters = L"AB";
    float zoomAnimationDuration = 0.5f;
    // "label:seconds"; a spec without ":" is ignored.
    void addZoomPreset(const std::wstring& spec);
    bool zoomPresetsPresent = false;
    std::vector<TimebeltZoomPreset> zoomPresets;
    static constexpr int kMaxZoomPresets = 10;

    // --- Virtual operations ---
    void initialize(std::int32_t style) override;
    void selectChannel(std::int32_t row) override;
    void setControlMode(std::int32_t mode) override;
    bool setCursorTime(std::int64_t time) override;
    std::int64_t findRecordingNear(std::int64_t time, std::int32_t maxPixels) override;
    void setChannelsAndRange(const std::vector<std::int32_t>* channels, const void* channelData,
        std::int64_t start, std::int64_t end, bool resetView) override;
    void setPreviewRange(std::int64_t start, std::int32_t interval, std::int32_t count, bool fitZoom) override;
    void beginHostResize() override { }
    void updateLayout() override;
    void requestRedraw(bool dirty) override;
    float zoom() const override { return scale.zoom; }
    void setZoom(float z) override;
    void closeBookmarkList() override;
    void reset() override;
    void layoutControls() override;
    void centerOnRecordings() override;
    // Called after the body's content and before its out-of-range shading (drawer thread).
    virtual void drawOverlay(UIGr& gr, const TimebeltFrameState& state) { (void)gr, (void)state; }
    // A completed click on an id the belt does not handle.
    virtual void customButtonClicked(std::int32_t id) { (void)id; }
    // After the face of every button with an id of 2000 or more (drawer thread).
    virtual void drawCustomButton(UIGr& gr, const TimebeltFrameState::Button& button) { (void)gr, (void)button; }

    void animateZoom(float from, float to);
    void zoomStep(bool plus);
    // The plus and minus buttons' states from the zoom.
    void refreshZoomButtons();

    // --- Drawing ---
    void draw(UIGr& gr, const UIRect& client) override;
    void drawIntoDialog(UIGr& gr) override;
    // A copy of the last finished frame.
    QImage frame();
    // Frames finished so far (each announced with 0x7ED).
    int framesDone() const { return m_framesDone.load(); }
    // The serial of the last redraw request, and of the state the last finished frame showed.
    std::uint64_t requestSerial() const { return m_serial; }
    std::uint64_t renderedSerial() const { return m_renderedSerial.load(); }
    RenderStats renderStats();
    // The rendering steps, public for the bench: they paint into the given bitmaps.
    void renderOverview(QImage& target, const TimebeltFrameState& state);
    void renderBody(QImage& target, const TimebeltFrameState& state);
    // The ticks of the body's axis for a state and width, in drawing order.
    static std::vector<TimebeltTick> tickMarks(const TimebeltFrameState& state, int width);
    // A snapshot of the belt's state as the next frame would see it.
    TimebeltFrameState captureState();

    // --- Interaction ---
    platform::LParam onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam) override;
    TimebeltButton* button(std::int32_t id);
    // Opacity of a fading button at t seconds into the fade (phase P, total E).
    static float fadeOpacity(int fade, float t, float phase, float total);

    // Replaceable (tests): the preview options popover of button 1010, the preview menu in its
    // settings mode; returns true with the new interval and count when the user chose one.
    std::function<bool(std::int32_t& interval, std::int32_t& count)> previewOptionsMenu;

    MTTimebeltScale scale;
    UIRect clockArea, bodyArea, overviewArea;
    std::vector<std::unique_ptr<TimebeltButton>> ownedButtons;
    std::vector<TimebeltButton*> buttons; // creation order: hit testing and drawing
    std::vector<TimebeltButton*> marksGroup, playGroup, stepGroup, previewSetupGroup, previewPlayGroup;
    std::array<TimebeltButton*, kMaxZoomPresets> presetButtons {};
    bool hasRecordings = false;
    std::wstring markLabels[2] = { L"A", L"B" };
    bool bookmarkListShown = false;
    bool initialized = false;
    bool presetsNeedLayout = true;
    std::int32_t hoveredId = -1, pressedId = -1;
    bool bodyDrag = false, overviewDrag = false, overOverview = false;
    QPoint lastDragPoint, lastPointer;
    QSize lastWidgetSize;
    float selectedRowTop = 0, selectedRowHeight = 0; // drawer thread
    float zoomFrom = 1.0f, zoomTo = 1.0f;
    bool zoomAnimating = false;
    bool fadeRunning = false;
    static bool speedPopoverOpen;
    static bool clockPopoverOpen;

protected:
    // A button with the belt's faces, kept by the belt; null when not made.
    TimebeltButton* makeButton(std::int32_t id, const char* icon, int size, bool made, bool hidden);
    // The clock box for a belt of w x h pixels.
    virtual UIRect clockBoxRect(int w, int h) const;
    void onWindowCreated() override;
    // Parses playSpeedsText into the speed list; a message box tells what was skipped.
    void readPlaySpeeds();
    void onTimer(std::uint32_t id) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    void onMouseMove(QPoint point);
    void onLButtonDown(QPoint point);
    void onLButtonUp(QPoint point);
    void onRButtonUp(QPoint point);
    void onMouseWheel(QPoint point, int delta);
    void buttonAction(std::int32_t id);
    void openSpeedPopover();
    void openClockPopover();

private:
    struct Look;
    void makeButtonFaces(TimebeltButton& b, const char* icon, int w, int h);
    void makeIconButtonFaces(TimebeltButton& b, const char* icon, int size);
    void makeTextButtonFaces(TimebeltButton& b, int w, int h);
    void layoutPresetButtons();
    void layoutNodes();
    void startFade();
    void fadeGroup(const std::vector<TimebeltButton*>& group, int fade);
    void fadeOne(TimebeltButton* b, int fade);
    void render();
    void renderFrame(QImage& frame, const TimebeltFrameState& s);
    void drawTicks(UIGr& gr, const TimebeltFrameState& s, int width, int height);
    void drawClock(UIGr& gr, const TimebeltFrameState& s, std::int64_t time);
    void drawPreviewClock(UIGr& gr, const TimebeltFrameState& s);
    void drawButton(UIGr& gr, const TimebeltFrameState::Button& b);
    void drawTriangle(UIGr& gr, float x, float y, std::uint32_t argb);
    void drawMark(UIGr& gr, const TimebeltFrameState& s, std::int64_t time, int which);

    std::unique_ptr<Look> m_look;
    CFThread m_drawer;
    platform::CriticalSection m_drawingLock; // frame bitmaps, clock drawers
    QImage m_frameBitmap, m_bodyBitmap, m_overviewBitmap;
    std::map<int, QImage> m_eventIcons;
    std::unique_ptr<UIGrDrawerClock> m_clocks[3];
    std::mutex m_stateLock; // m_pending
    TimebeltFrameState m_pending;
    bool m_pendingBodyDirty = true, m_pendingOverviewDirty = true;
    std::atomic<int> m_framesDone { 0 };
    std::uint64_t m_serial = 0;
    std::atomic<std::uint64_t> m_renderedSerial { 0 };
    RenderStats m_stats; // under m_drawingLock
};
