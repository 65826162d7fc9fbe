/*
 * Runs one frame per wake-up on the render thread and passes the result to the UI thread by posted
 * message. A paint request wakes the thread; render() draws under m_lock, stores the image under
 * m_frameLock and posts kMsgFrameReady, whose repaint shows it. Size changes are only recorded,
 * and the next frame applies them. A recreate goes from the render thread to the UI thread as a
 * message and then a timer.
 */
#include "ui/render/UID2DWidget.h"

#include "ui/draw/UIGr.h"

#include <QPainter>

UID2DWidget::UID2DWidget()
{
    paintsOwnSurface = true;
    m_thread.setJob([this](CFThread::StopFlag*) { render(); });
    // The thread starts in the constructor body, when all the members its job uses have been
    // built.
    m_thread.start(L"UID2DWidget");
}

UID2DWidget::~UID2DWidget()
{
    stopRendering();
}

void UID2DWidget::stopRendering()
{
    // Set before the stop, so a render() that begins from now on returns at once; a frame already
    // past that check still runs to its end.
    m_stopping = true;
    m_thread.stop();
}

bool UID2DWidget::createAt(QWidget* parentWindow, int id, const UIConstraint& left, const UIConstraint& top,
    const UIConstraint& width, const UIConstraint& height)
{
    const bool made = UIWidget::createAt(parentWindow, id, left, top, width, height);
    if (made)
        onCreated();
    return made;
}

bool UID2DWidget::create(QWidget* parentWindow, int id, const UIConstraint& width, const UIConstraint& height)
{
    const bool made = UIWidget::create(parentWindow, id, width, height);
    if (made)
        onCreated();
    return made;
}

bool UID2DWidget::createWindow(QWidget* parentWindow, int id)
{
    const bool made = UIWidget::createWindow(parentWindow, id);
    if (made)
        onCreated();
    return made;
}

void UID2DWidget::onCreated()
{
    // The render thread is already running and uses the renderer under this same lock.
    platform::ScopedLock guard(m_lock);
    m_renderer.createFactories();
    m_wantedWidth = width();
    m_wantedHeight = height();
    // A window of no size yet gets its target with its first real size.
    m_renderer.createWindowTarget(width(), height());
}

void UID2DWidget::render()
{
    if (m_deviceLost || m_stopping)
        return;
    bool recreate = false;
    {
        platform::ScopedLock guard(m_lock);
        // The image follows the window's size before the frame, so a resize never waits here.
        const int w = m_wantedWidth;
        const int h = m_wantedHeight;
        if (m_renderer.hasFactories()
            && (w != m_renderer.width() || h != m_renderer.height() || !m_renderer.hasTarget())) {
            if (m_renderer.hasTarget())
                m_renderer.resizeWindowTarget(w, h);
            else
                m_renderer.createWindowTarget(w, h);
        }
        // Without a target there is no frame: nothing is counted and no message is posted.
        if (!m_renderer.beginDraw())
            return;
        onRender(m_renderer);
        const long status = m_renderer.endDraw();
        if (status == kD2DErrRecreateTarget || m_forceRecreate) {
            m_deviceLost = true;
            m_forceRecreate = false;
            onTargetLost();
            recreate = true;
            m_deviceLost = false;
        }
        {
            // m_frameLock is held just for this assignment, so lastFrame() never waits for
            // onRender. The QImage copy shares its pixels, and the next painting on the target
            // detaches from them, leaving the handed-over frame unchanged.
            std::lock_guard<std::mutex> frameGuard(m_frameLock);
            m_frame = m_renderer.pixels();
        }
        ++m_framesRendered;
    }
    // The timer belongs to the UI thread: ask it to start one.
    if (recreate)
        postMessage(kMsgRecreateLater);
    if (hasContent())
        postMessage(kMsgFrameReady);
}

platform::LParam UID2DWidget::onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam)
{
    if (id == kMsgRecreateLater) {
        setTimer(kRecreateTimerId, kRecreateDelayMs);
        return 0;
    }
    if (id == kMsgFrameReady) {
        // Presenting a finished frame must not ask for another one.
        m_presenting = true;
        // repaint() paints before it returns, so draw() still sees m_presenting set. A deferred
        // update would run after the flag is cleared, wake the thread and so produce frame after
        // frame without end.
        repaint();
        m_presenting = false;
        return 0;
    }
    return UIWidget::onMessage(id, wparam, lparam);
}

void UID2DWidget::onTimer(std::uint32_t id)
{
    if (id != kRecreateTimerId) {
        UIWidget::onTimer(id);
        return;
    }
    // Killed first, so the timer acts once for each time it is set.
    killTimer(kRecreateTimerId);
    // A frame in progress holds the lock: try again shortly instead of blocking the UI thread.
    if (!m_lock.tryEnter()) {
        setTimer(kRecreateTimerId, 10);
        return;
    }
    recreateTarget();
    m_lock.leave();
}

// The caller holds m_lock, so no frame is being drawn while the hooks and the new target change
// the renderer.
void UID2DWidget::recreateTarget()
{
    onBeforeTargetRecreate();
    m_renderer.createWindowTarget(width(), height());
    onAfterTargetRecreate();
}

QImage UID2DWidget::lastFrame() const
{
    std::lock_guard<std::mutex> guard(m_frameLock);
    return m_frame;
}

void UID2DWidget::draw(UIGr&, const UIRect& client)
{
    if (!m_presenting)
        m_thread.wake();
    QPainter painter(this);
    if (!hasContent()) {
        painter.fillRect(client.toQRect(), Qt::black);
        return;
    }
    const QImage frame = lastFrame();
    if (frame.isNull()) {
        painter.fillRect(client.toQRect(), Qt::black);
        return;
    }
    // Source mode overwrites what was there with solid black; the frame is then blended over it,
    // so its transparent parts show black.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(client.toQRect(), Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, frame);
}

void UID2DWidget::applyRect()
{
    UIWidget::applyRect();
    // With redraw off, the wanted size stays as it was until an applyRect call with redraw on.
    if (!redrawEnabled)
        return;
    m_wantedWidth = nodeWidth;
    m_wantedHeight = nodeHeight;
    m_thread.wake();
}

void UID2DWidget::drawIntoDialog(UIGr& gr)
{
    const float left = static_cast<float>(nodeRect.left);
    const float top = static_cast<float>(nodeRect.top);
    // The grey lies under the black and shows as a border: for left 10 and width 100 it starts at
    // 8 and is 103 wide, while the black starts at 10 and is 99 wide.
    gr.fillRect(0xFF808080u, left - 2.0f, top - 2.0f, nodeWidth + 3.0f, nodeHeight + 3.0f);
    gr.fillRect(0xFF000000u, left, top, nodeWidth - 1.0f, nodeHeight - 1.0f);
}
