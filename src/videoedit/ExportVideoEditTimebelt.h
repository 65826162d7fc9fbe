#pragma once
// The edit time belt under the editor's picture in a video session: the clip's spans and time
// marks, a seconds scale, one bar per shape and the selected shape's keyframes, fades and
// handles, scrolling under a fixed cursor in the middle. Keyframes always land on time marks.
//
// Threads: the UI thread takes every input and builds a frame description (EditBeltFrame) under
// the canvas's shape lock, which keyframe, fade and shape edits also take; the draw thread
// ("VideoEditTimebeltDraw") paints the newest description into a bitmap under `lock` and posts
// WM_USER, on which the window repaints from that bitmap. The draw thread never reads the
// session or a shape.
#include "core/CFThread.h"
#include "export/ExportSession.h"
#include "ui/UIWidget.h"

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QLineF>
#include <QPoint>
#include <QStaticText>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class CExportImageCtrl;
class UIShapeDrawer;
struct UIFillStyle;

class ExportVideoEditTimebeltDelegate
{
public:
    virtual ~ExportVideoEditTimebeltDelegate() = default;
    // The play position (set in the session before the call) or the selected shape's keyframes
    // changed; seek: show the frame there, force: even when its time is unchanged.
    virtual void onTimeChanged(bool seek, bool force) = 0;
    virtual void startObjectTracking(std::int32_t tracker, float shrink, std::int32_t failThreshold) = 0;
    virtual void stopObjectTracking() = 0;
};

using EditBeltMarks = std::vector<ExportVideoSession::TimeMark>;
using EditBeltSpans = std::vector<ExportVideoSession::Span>;

// Everything one draw pass paints, copied on the UI thread.
struct EditBeltFrame {
    struct Bar {
        bool timed = false;
        std::int64_t baseOffsetMs = 0; // (base time - clip start) x 1000
        std::vector<std::int32_t> keyframes; // offsets after the base time
        float fadeIn = 0, fadeOut = 0;
        bool multi = false; // picked with Ctrl in the shape list
    };
    int width = 0, height = 0;
    float scale = 1.0f;
    std::int64_t startTime = 0;
    float clipLength = 0; // seconds
    std::int64_t previewTime = 0;
    std::int32_t previewMillisecond = 0;
    float zoom = 1.0f;
    float pixelsPerSecond = 0; // 0: nothing but the backdrop
    std::shared_ptr<const EditBeltMarks> marks;
    std::shared_ptr<const EditBeltSpans> spans;
    std::vector<Bar> bars;
    std::int32_t selectedIndex = -1;
    std::int32_t currentKeyframe = -1;
    bool keyframeDrag = false; // handle 1003 held: the cursor follows the dragged keyframe
    std::int32_t fadeDrag = 0; // 1010 or 1011 held: its value is written at the boundary
    bool tracking = false;
    const UIFillStyle* backdrop = nullptr;
    UIRect rootRect, nodeRect;
    UIRect timeBox;

    // Seconds after the clip start at the middle of the belt.
    double playSeconds() const { return double(previewTime - startTime) + previewMillisecond / 1000.0; }
    // x of t seconds after the clip start.
    double timeX(double t) const { return width / 2.0 + (t - playSeconds()) * pixelsPerSecond; }
    float barCentre() const { return 15 * scale + (height - 30 * scale) / 2; }
};

class ExportVideoEditTimebelt : public UIWidget
{
public:
    static constexpr std::int32_t kStrip = 1000;
    static constexpr std::int32_t kHandleEarlier = 1001, kHandleLater = 1002, kHandleKeyframe = 1003;
    static constexpr std::int32_t kHandleFadeIn = 1010, kHandleFadeOut = 1011;
    static constexpr std::int32_t kButtonMenu = 100, kButtonStop = 101, kButtonAdd = 102, kButtonRemove = 103;
    static constexpr std::int32_t kButtonFirst = 110, kButtonLast = 111, kButtonPrevious = 112, kButtonNext = 113;
    static constexpr int kFullZoomPixelsPerSecond = 400;

    struct Button {
        std::int32_t id = 0;
        bool hidden = true;
        UIRect rect;
        QImage normal, over, down;
        std::function<void()> action;
    };
    struct Handle {
        std::int32_t id = 0;
        bool visible = false;
        UIRect rect;
        QImage normal, over, down;
    };

    ExportVideoEditTimebelt();
    ~ExportVideoEditTimebelt() override;

    void setSession(std::shared_ptr<ExportVideoSession> session);
    void setDelegate(ExportVideoEditTimebeltDelegate* d) { delegate = d; }
    void setPreview(std::shared_ptr<CExportImageCtrl> p);
    void setMultiSelection(const std::set<int>* selection) { multiSelection = selection; }
    // The canvas's shape lock: edits here take it, and so does copying what a pass draws.
    void setShapesLock(platform::CriticalSection* l) { shapesLock = l; }

    void setSelectedShape(std::int32_t index);
    void clearSelectedShape(bool clear);
    void setPlayTime(std::int64_t seconds, std::uint16_t milliseconds, bool force);
    std::int32_t selectedIndex() const { return m_selectedIndex; }
    std::int32_t lastSelectedIndex() const { return m_lastSelectedIndex; }
    // Takes a new description of what to draw and wakes the draw thread.
    void wake();
    // The play position becomes the time of currentMark; the owner hears onTimeChanged(true, false).
    void commitCurrentMark();
    // Tracking mode off: stop button hidden, the keyframe buttons back.
    void leaveTrackingMode();

    // The setup button's menu and what it offers.
    void openShapeMenu();
    void convertToMovable();
    void startTrackingWithOptions();

    // --- Input, as the window's handlers call it (client points); tests call them too ---
    void onMouseMove(QPoint point);
    void onLButtonDown(QPoint point);
    void onLButtonUp(QPoint point);
    void onMouseWheel(int flags, int delta, QPoint point) override;
    void applyRect() override;
    void draw(UIGr& gr, const UIRect& client) override;
    platform::LParam onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam) override;

    // The description the next pass would paint, and one pass over it (the bench calls both).
    EditBeltFrame frameState();
    void paintFrame(QImage& bitmap, const EditBeltFrame& frame) const;
    // A copy of the last painted bitmap.
    QImage bitmapCopy();
    // Passes finished so far.
    int passesDone() const { return m_passes.load(); }

    Button* button(std::int32_t id);
    Handle* beltHandle(std::int32_t id);

    // The first mark at or after a clip offset; -1 when every mark lies before it.
    static std::int32_t snapMark(const EditBeltMarks& marks, std::int64_t offsetMs);
    // Full zoom shows int(400 x scale) pixels per second; 1.0 until the belt has a width.
    static float maxZoomFor(int width, float scale, float clipLength);
    // A fade length after a drag: at least 0, leaving room for the other fade, floored to tenths.
    static float boundedFade(float fade, float otherFade, float spanSeconds);

    std::shared_ptr<ExportVideoSession> session;
    std::int32_t currentMark = -1;
    std::int32_t pressMark = -1;
    std::shared_ptr<CExportImageCtrl> preview;
    ExportVideoEditTimebeltDelegate* delegate = nullptr;
    const std::set<int>* multiSelection = nullptr;
    std::shared_ptr<UIShapeDrawer> selectedShape;
    std::int32_t currentKeyframe = -1;
    std::int32_t pressKeyframeOffset = 0;
    float pressFade = 0;
    std::int32_t hoverId = -1, pressId = -1;
    QPoint pressPoint;
    bool trackingShown = false;
    float clipLength = 0;
    float zoom = 1.0f, maxZoom = 1.0f;
    float pixelsPerSecond = 0;
    std::vector<Button> buttons; // hit-tested and drawn in this order
    std::array<Handle, 5> handles;
    UIRect timeBox;
    QImage timeBoxImage;
    QFont fontLarge, fontSmall;
    std::uint32_t scaleColour = 0xFF000000u;
    platform::CriticalSection lock; // the bitmap
    static bool menuOpen;

protected:
    void onWindowCreated() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::int64_t playOffsetMs() const;
    std::int64_t baseOffsetMs() const;
    bool selectedTimed() const;
    void setKeyframeButtons(bool shown);
    void hideShapeButtons();
    void placeLayout();
    // Handles and buttons 102/103 for a frame description, and currentKeyframe.
    void settleControls(EditBeltFrame& frame);
    void dragStep(QPoint point);
    void finalStep(QPoint point);
    void stripStep(QPoint point);
    // Moves the held keyframe; false when it found no mark or would pass a neighbour.
    bool keyframeStep(QPoint point);
    void fadeStep(QPoint point);
    void moveToShapeOffset(std::int64_t keyframeOffset);
    // moveToShapeOffset, then the owner shows the frame there.
    void showShapeOffset(std::int64_t keyframeOffset);
    void markEdited();
    void extendByOneMark(bool later);
    void addKeyframeHere();
    void removeCurrentKeyframe();
    void stepKeyframe(bool next);
    void toShapeEnd(bool last);
    void showExactFrame(std::int64_t clipOffsetMs);
    std::int32_t dragMs(QPoint point) const;
    void drawPass();
    void paintBars(class UIGr& gr, const EditBeltFrame& frame) const;
    const QStaticText& laidOutLabel(const std::wstring& text) const;

    std::int32_t m_selectedIndex = -1;
    std::int32_t m_lastSelectedIndex = -1;
    platform::CriticalSection* shapesLock = nullptr;
    platform::CriticalSection m_ownShapesLock;
    std::shared_ptr<const EditBeltMarks> m_marks = std::make_shared<EditBeltMarks>();
    std::shared_ptr<const EditBeltSpans> m_spans = std::make_shared<EditBeltSpans>();
    std::mutex m_frameLock; // m_pending
    EditBeltFrame m_pending;
    QImage m_bitmap; // lock
    float m_twoDigitsWidth = 0; // of "00" in fontSmall
    float m_largeHeight = 0; // of a line in fontLarge
    // The draw thread's own brushes: the theme's cache is the UI thread's.
    QBrush m_scaleBrush { QColor(0, 0, 0) }, m_whiteBrush { QColor(255, 255, 255) }, m_blackBrush { QColor(0, 0, 0) };
    // Line lists of a pass, kept for the next: a zoomed-out hour holds 90,000 marks, and lists
    // grown afresh every pass cost more than drawing them.
    struct PassLines {
        std::vector<QLineF> white, lightGreen, red, ticks, keyframes;
        std::vector<QLineF> orange, grey, blue, orangeFlat, greyFlat, blueFlat;
        void clear()
        {
            for (std::vector<QLineF>* v : { &white, &lightGreen, &red, &ticks, &keyframes, &orange, &grey, &blue,
                     &orangeFlat, &greyFlat, &blueFlat })
                v->clear();
        }
    };
    mutable std::mutex m_passLinesLock; // m_passLines, held through a pass
    mutable PassLines m_passLines;
    // Clock labels laid out in fontSmall, by text, for the thread that paints (m_passLinesLock).
    mutable std::unordered_map<std::wstring, QStaticText> m_labels;
    mutable std::thread::id m_labelsThread;
    std::atomic<int> m_passes { 0 };
    bool m_keyframeDrag = false;
    CFThread m_drawThread;
};
