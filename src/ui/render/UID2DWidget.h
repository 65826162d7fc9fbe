#pragma once
// A widget whose frames are drawn by a render thread of its own ("UID2DWidget"): each paint
// request wakes the thread, which draws one frame into the renderer's back image under the
// drawing lock and hands it to the UI thread; the UI thread only presents the last finished
// frame, so it never waits for a frame in progress. A forced recreate (the stand-in for a lost
// device) rebuilds the target 100 ms later on the UI thread, hooks in order.
#include "core/CFThread.h"
#include "platform/CriticalSection.h"
#include "ui/UIWidget.h"
#include "ui/render/UID2D.h"

#include <QImage>

#include <atomic>
#include <mutex>

class UID2DWidget : public UIWidget
{
public:
    static constexpr std::uint32_t kRecreateTimerId = 9999;
    static constexpr int kRecreateDelayMs = 100;
    static constexpr std::uint32_t kMsgFrameReady = platform::kMsgUser + 0x3A0;
    static constexpr std::uint32_t kMsgRecreateLater = platform::kMsgUser + 0x3A1;

    UID2DWidget();
    ~UID2DWidget() override;

    bool createAt(QWidget* parentWindow, int id, const UIConstraint& left, const UIConstraint& top,
        const UIConstraint& width, const UIConstraint& height) override;
    bool create(
        QWidget* parentWindow, int id, const UIConstraint& width, const UIConstraint& height) override;
    bool createWindow(QWidget* parentWindow, int id) override;

    // The paint request (UI thread): wakes the render thread and presents the last frame, or
    // black while the widget has no content.
    void draw(UIGr& gr, const UIRect& client) override;
    void applyRect() override;
    void drawIntoDialog(UIGr& gr) override;
    platform::LParam onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam) override;

    // One frame; the render thread runs it on every wake-up.
    void render();
    // Asks the render thread for a frame; any thread.
    void wakeRenderer() { m_thread.wake(); }

    // Frames finished since the widget was made (tests wait on it).
    int framesRendered() const { return m_framesRendered.load(); }
    // The last finished frame (a shared copy).
    QImage lastFrame() const;
    // Makes the next frame end in a recreate of the target.
    void forceRecreate() { m_forceRecreate = true; }

    UID2D& renderer() { return m_renderer; }
    platform::CriticalSection& drawingLock() { return m_lock; }

protected:
    // Draws the frame's content (render thread, under the lock, between begin and end of drawing).
    virtual void onRender(UID2D& renderer) = 0;
    // False: paints show black and frames are not presented.
    virtual bool hasContent() const { return true; }
    virtual void onTargetLost() { }
    virtual void onBeforeTargetRecreate() { }
    virtual void onAfterTargetRecreate() { }

    void onTimer(std::uint32_t id) override;
    // Ends the render thread; a subclass calls it first in its destructor, so that no frame runs
    // its onRender while it is being destroyed.
    void stopRendering();

private:
    void onCreated();
    void recreateTarget();

    platform::CriticalSection m_lock;
    CFThread m_thread;
    UID2D m_renderer;
    std::atomic<bool> m_deviceLost { false };
    std::atomic<bool> m_forceRecreate { false };
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_wantedWidth { 0 };
    std::atomic<int> m_wantedHeight { 0 };
    std::atomic<int> m_framesRendered { 0 };
    mutable std::mutex m_frameLock; // guards only the hand-over of the finished frame
    QImage m_frame;
    bool m_presenting = false;
};
