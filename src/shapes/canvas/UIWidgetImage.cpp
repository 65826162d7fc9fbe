/*
 * Shows a picture with shapes over it, drawn by a render thread while other threads change both.
 * setImage copies the pixels into m_picture, refreshGeometry works out where the picture lies and
 * tells each shape, and onRender draws black, picture, shapes, selection rectangle and overlay in
 * that order. The drawing lock guards picture and view; shapesLock guards the list and
 * m_shapeGeometry. Where both are held, the drawing lock is taken first. The delegate is called
 * after a method has released its own hold on these two locks.
 */
#include "shapes/canvas/UIWidgetImage.h"

#include "core/CFSharedThread.h"
#include "platform/FilePicker.h"
#include "shapes/UIShapeDrawerTextBox.h"
#include "ui/draw/UIGr.h"
#include "ui/render/UID2D.h"

#include <QThread>

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{

const D2DColor kBlack { 0.0f, 0.0f, 0.0f, 1.0f };

} // namespace

UIWidgetImage::UIWidgetImage()
{
    // A press gives the canvas the keyboard, so Shift reaches it during a drag.
    setFocusPolicy(Qt::ClickFocus);
    // Hover shows handles and edges before any button is pressed.
    setMouseTracking(true);
    openFileDialog = [](QWidget* owner, const std::wstring& initial) {
        return platform::pickOpenFile(owner, initial,
            L"Image (*.BMP *.GIF *.PNG *.JPG *.bmp *.gif *.png *.jpg);;All Files(*.*) (*)");
    };
}

UIWidgetImage::~UIWidgetImage()
{
    // Rendering ends before the lock is taken: a frame still in onRender needs shapesLock and the
    // members that are about to go.
    stopRendering();
    platform::ScopedLock guard(shapesLock);
    // The shapes may live on with other owners: nothing of this canvas stays in them.
    for (const auto& shape : shapes)
        shape->releaseDeviceResources();
    shapes.clear();
    selectedShape.reset();
}

void UIWidgetImage::onWindowCreated()
{
    clearImage();
}

void UIWidgetImage::enablePanning(bool enable)
{
    panningEnabled = enable;
    receivesWheel = enable;
}

void UIWidgetImage::setSelectedShape(const std::shared_ptr<UIShapeDrawer>& shape)
{
    {
        platform::ScopedLock guard(shapesLock);
        selectedShape = shape;
    }
    requestRepaint();
}

void UIWidgetImage::setShapeArea(float x, float y, float w, float h)
{
    {
        platform::ScopedLock guard(drawingLock());
        m_shapeArea = { x, y, w, h };
    }
    updateShapesGeometry();
}

// --- Shape list ---

void UIWidgetImage::addShape(const std::shared_ptr<UIShapeDrawer>& shape)
{
    if (!shape)
        return;
    {
        platform::ScopedLock guard(shapesLock);
        // Geometry and list change under one lock, so a frame cannot draw the shape before it
        // knows where the picture lies.
        shape->setCanvasGeometry(m_shapeGeometry);
        shapes.push_back(shape);
        selectedShape.reset();
    }
    requestRepaint();
}

bool UIWidgetImage::removeShape(const std::shared_ptr<UIShapeDrawer>& shape)
{
    {
        platform::ScopedLock guard(shapesLock);
        const auto it = std::find(shapes.begin(), shapes.end(), shape);
        if (it == shapes.end())
            return false;
        // The frame source points into this canvas's picture.
        (*it)->setFrameSource(nullptr, nullptr, 0, 0);
        shapes.erase(it);
    }
    requestRepaint();
    return true;
}

bool UIWidgetImage::moveShape(int from, int to)
{
    {
        platform::ScopedLock guard(shapesLock);
        const int count = static_cast<int>(shapes.size());
        if (from < 0 || from >= count || to < 0 || to >= count)
            return false;
        auto shape = shapes[from];
        // The index "to" counts in the finished list: A B C D moved from 0 to 2 becomes B C D and
        // then B C A D. After the erase it is at most the new size, so inserting at the end is
        // valid too.
        shapes.erase(shapes.begin() + from);
        shapes.insert(shapes.begin() + to, shape);
    }
    requestRepaint();
    return true;
}

void UIWidgetImage::removeAllShapes()
{
    {
        platform::ScopedLock guard(shapesLock);
        for (const auto& shape : shapes)
            shape->setFrameSource(nullptr, nullptr, 0, 0);
        shapes.clear();
    }
    requestRepaint();
}

void UIWidgetImage::deleteSelectedShape()
{
    // This copy keeps the shape alive for onShapeDeleted after the list has let go of it. The
    // selection is cleared only after that call.
    const std::shared_ptr<UIShapeDrawer> shape = selectedShape;
    if (!shape || !removeShape(shape))
        return;
    if (delegate())
        delegate()->onShapeDeleted(this, shape);
    {
        platform::ScopedLock guard(shapesLock);
        selectedShape.reset();
    }
    if (delegate())
        delegate()->onShapeSelected(this, nullptr);
}

std::shared_ptr<UIShapeDrawer> UIWidgetImage::createShapeForTool()
{
    // A tool's number is the type of the shape it draws; one outside the list gives null. Unlike
    // addShape, this neither clears the selection nor asks for a repaint.
    const std::int32_t tool = currentTool;
    switch (tool) {
    case UIShapeDrawer::kTypePoint:
    case UIShapeDrawer::kTypeRect:
    case UIShapeDrawer::kTypeOval:
    case UIShapeDrawer::kTypePoly:
    case UIShapeDrawer::kTypeText:
    case UIShapeDrawer::kTypeArrow:
    case UIShapeDrawer::kTypeBitmap:
        break;
    default:
        return nullptr;
    }
    std::shared_ptr<UIShapeDrawer> shape = UIShapeDrawer::createOfType(tool);
    if (!shape)
        return nullptr;
    platform::ScopedLock guard(shapesLock);
    shape->setCanvasGeometry(m_shapeGeometry);
    shapes.push_back(shape);
    return shape;
}

std::shared_ptr<UIShapeDrawer> UIWidgetImage::shapeAt(QPoint point)
{
    platform::ScopedLock guard(shapesLock);
    // Backwards, because onRender draws the list from first to last: of overlapping shapes, the
    // one on top is hit.
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
        if ((*it)->hitTest(point, false, nullptr))
            return *it;
    return nullptr;
}

// --- View and geometry ---

UIWidgetImage::GeometryUpdate UIWidgetImage::refreshGeometry()
{
    GeometryUpdate update;
    // The results are copied into update, so announceZoom can use them without either lock.
    platform::ScopedLock drawing(drawingLock());
    update.canvas = m_view.imageGeometry(m_shapeArea, m_picture.width(), m_picture.height());
    update.pictureWidth = m_picture.width();
    update.pictureHeight = m_picture.height();
    // When imageGeometry gives another scale than the view's zoom, it is written back so that view
    // and shapes agree: zoom 1 and scale 0.5 make the zoom 0.5 and mark it changed. Without a
    // picture the zoom stays.
    if (!m_picture.isNull() && update.canvas.scale != m_view.zoom) {
        m_view.zoom = update.canvas.scale;
        update.zoomChanged = true;
    }
    update.zoom = m_view.zoom;
    platform::ScopedLock guard(shapesLock);
    m_shapeGeometry = update.canvas;
    for (const auto& shape : shapes)
        shape->setCanvasGeometry(update.canvas);
    return update;
}

void UIWidgetImage::setDelegate(UIWidgetImageDelegate* d)
{
    // Waits for a zoom announcement still running on another thread, so the old delegate gets no
    // more of them once this returns. Calling it from inside such an announcement would deadlock,
    // as the mutex is not recursive.
    std::lock_guard<std::mutex> guard(m_offThreadCall);
    m_delegate = d;
}

void UIWidgetImage::announceZoom(const GeometryUpdate& update)
{
    if (!update.zoomChanged)
        return;
    // The UI thread alone changes the delegate, so its own calls need no lock; and a delegate that
    // moves the zoom again from this call would find the lock taken.
    if (QThread::currentThread() == thread()) {
        if (UIWidgetImageDelegate* d = delegate())
            d->onZoomChanged(this, update.pictureWidth, update.pictureHeight, update.zoom);
        return;
    }
    // Held through the call, so setDelegate cannot return while the old delegate is in use here.
    std::lock_guard<std::mutex> guard(m_offThreadCall);
    if (UIWidgetImageDelegate* d = delegate())
        d->onZoomChanged(this, update.pictureWidth, update.pictureHeight, update.zoom);
}

void UIWidgetImage::updateShapesGeometry()
{
    announceZoom(refreshGeometry());
    requestRepaint();
}

void UIWidgetImage::setZoom(float factor)
{
    {
        platform::ScopedLock drawing(drawingLock());
        if (m_picture.isNull())
            return;
        m_view.zoomTo(factor);
    }
    updateShapesGeometry();
}

void UIWidgetImage::onMouseWheel(int, int delta, QPoint point)
{
    {
        platform::ScopedLock drawing(drawingLock());
        if (!m_view.wheel(delta, point))
            return;
    }
    updateShapesGeometry();
}

void UIWidgetImage::applyRect()
{
    UID2DWidget::applyRect();
    {
        platform::ScopedLock drawing(drawingLock());
        m_view.widget = QSize(nodeWidth, nodeHeight);
        m_view.fitToWidget();
    }
    const GeometryUpdate update = refreshGeometry();
    announceZoom(update);
    // Sent even when the zoom did not change, unlike onZoomChanged.
    if (delegate())
        delegate()->onZoomValue(this, update.zoom);
    requestRepaint();
}

UIWidgetImageView UIWidgetImage::view()
{
    platform::ScopedLock drawing(drawingLock());
    return m_view;
}

float UIWidgetImage::zoom()
{
    return view().zoom;
}

ShapeCanvas UIWidgetImage::imageGeometry()
{
    platform::ScopedLock guard(shapesLock);
    return m_shapeGeometry;
}

bool UIWidgetImage::showsNoPicture()
{
    platform::ScopedLock drawing(drawingLock());
    return m_noPicture || m_picture.isNull();
}

void UIWidgetImage::requestRepaint()
{
    // QWidget::update may only be called on the widget's own thread; others wake the renderer
    // directly.
    if (QThread::currentThread() == thread())
        update();
    else
        wakeRenderer();
}

// --- Pictures ---

void UIWidgetImage::setImage(const std::uint8_t* pixels, int width, int height, int stride, bool quiet)
{
    GeometryUpdate update;
    {
        platform::ScopedLock drawing(drawingLock());
        // Computed in 64 bits so that the size does not wrap before the test against INT_MAX; the
        // frame copy takes a 32-bit length. At 1920 by 1080 a row has 7680 bytes and the picture
        // 8294400.
        const std::int64_t rowBytes = static_cast<std::int64_t>(width) * 4;
        // A stride of 0 means rows without padding. A negative one fails the test against
        // rowBytes, so bottom-up pictures are refused.
        const std::int64_t step = stride == 0 ? rowBytes : stride;
        // A picture the bitmap could not hold, or rows shorter than the picture, show nothing.
        const bool valid = pixels && width > 0 && height > 0 && UID2DTarget::sizeAllowed(width, height)
            && step >= rowBytes && step * height <= INT_MAX;
        // An invalid picture must not shrink the view: its size is no limit.
        m_view.minimumShownSize = valid ? QSize(width, height) : QSize(0, 0);
        if (valid) {
            bool resized = false;
            // Frames of the same size reuse the buffer and skip the geometry, which depends on the
            // size but not on the pixels.
            if (m_picture.isNull() || m_picture.width() != width || m_picture.height() != height) {
                m_picture = QImage(width, height, QImage::Format_RGB32);
                resized = true;
            }
            for (int y = 0; y < height; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(m_picture.scanLine(y));
                std::memcpy(row, pixels + step * y, static_cast<std::size_t>(rowBytes));
                // The fourth byte of a decoded picture is padding; the bitmap is opaque.
                for (int x = 0; x < width; ++x)
                    row[x] |= 0xFF000000u;
            }
            if (keepFrameCopy) {
                {
                    platform::ScopedLock guard(shapesLock);
                    for (const auto& shape : shapes)
                        if (shape->fillType == UIShapeDrawer::kFillMosaic)
                            shape->markStale();
                }
                // The copy keeps the caller's bytes and stride, padding included. The drawing lock
                // keeps onRender from reading it while it is replaced.
                m_frameCopy.set(pixels, static_cast<std::int32_t>(step * height));
                m_frameCopyWidth = width;
                m_frameCopyHeight = height;
                m_frameCopyStride = static_cast<int>(step);
            }
            m_noPicture = false;
            m_hasPicture = true;
            // refreshGeometry takes the drawing lock again, so that lock has to be re-entrant.
            if (resized)
                update = refreshGeometry();
        } else {
            // The old pixels stay, but onRender stops after the black background, before picture
            // and shapes.
            m_noPicture = true;
        }
        m_waiting = false;
    }
    announceZoom(update);
    // The posted call reports the zoom as it is by the time it runs, even when the size is
    // unchanged. A quiet picture skips this, yet a zoom change from a new size is still announced
    // above.
    if (!quiet) {
        CFSharedThread::instance().postToUiThread(handle(), [this] {
            const GeometryUpdate update = refreshGeometry();
            announceZoom(update);
            if (delegate())
                delegate()->onZoomValue(this, update.zoom);
        });
    }
    wakeRenderer();
}

void UIWidgetImage::clearImage()
{
    GeometryUpdate update;
    {
        platform::ScopedLock drawing(drawingLock());
        m_view.minimumShownSize = QSize(0, 0);
        if (m_picture.width() != kEmptyWidth || m_picture.height() != kEmptyHeight) {
            m_picture = QImage(kEmptyWidth, kEmptyHeight, QImage::Format_RGB32);
            m_picture.fill(Qt::black);
            m_hasPicture = true;
            update = refreshGeometry();
        }
        // The black picture counts as a real one, so shapes are still drawn over it; m_noPicture
        // would suppress them.
        m_noPicture = false;
        m_waiting = false;
    }
    announceZoom(update);
    wakeRenderer();
}

void UIWidgetImage::setWaiting()
{
    m_waiting = true;
    wakeRenderer();
}

// --- Drawing (render thread, under the drawing lock) ---

void UIWidgetImage::onRender(UID2D& renderer)
{
    renderer.clear(kBlack);
    if (m_waiting || m_noPicture || m_picture.isNull())
        return;
    const float k = renderer.scale();
    D2DRectF shown = m_view.pictureRect(m_picture.width(), m_picture.height());
    if (k != 1.0f)
        shown = { shown.left * k, shown.top * k, shown.right * k, shown.bottom * k };
    // Only the part of the picture inside the target is drawn, however far the view is zoomed.
    const double left = std::max<double>(shown.left, 0.0);
    const double top = std::max<double>(shown.top, 0.0);
    const double right = std::min<double>(shown.right, renderer.width());
    const double bottom = std::min<double>(shown.bottom, renderer.height());
    if (right > left && bottom > top && shown.width() > 0.0f && shown.height() > 0.0f) {
        const double sx = m_picture.width() / static_cast<double>(shown.width());
        const double sy = m_picture.height() / static_cast<double>(shown.height());
        // The visible part is turned back into picture pixels. A 1920 wide picture shown from -960
        // to 2880 on a target 1920 wide has sx 0.5, so the columns from 480 to 1440 fill the
        // target.
        const D2DRectF source { static_cast<float>((left - shown.left) * sx), static_cast<float>((top - shown.top) * sy),
            static_cast<float>((right - shown.left) * sx), static_cast<float>((bottom - shown.top) * sy) };
        renderer.drawBitmap(m_picture,
            { static_cast<float>(left), static_cast<float>(top), static_cast<float>(right), static_cast<float>(bottom) },
            1.0f, source);
    }

    // Read once, so the text boxes of one frame show the same time.
    const std::int64_t moment = placeholderTime();
    {
        platform::ScopedLock guard(shapesLock);
        for (const auto& shape : shapes) {
            if (auto* text = dynamic_cast<UIShapeDrawerTextBox*>(shape.get()))
                text->applyTimePlaceholders(moment);
            prepareShapeFills(*shape);
            shape->drawD2D(renderer, shape == selectedShape, true);
        }
        drawSelectionRect(renderer);
    }
    drawOverlay(renderer, shown);
}

void UIWidgetImage::prepareShapeFills(UIShapeDrawer& shape)
{
    // Networks and picture files are worked on beside the drawing; a result repaints.
    shape.backgroundFills = true;
    // Set once per shape. The callback may come from a worker, so it only posts; the UI thread
    // then wakes the renderer.
    if (!shape.onFillReady)
        shape.onFillReady = [window = handle(), this] {
            CFSharedThread::instance().postToUiThread(window, [this] { wakeRenderer(); });
        };
    if (!keepFrameCopy || m_frameCopy.length() == 0) {
        // Without a copy of this picture there is nothing to fill from.
        shape.setFrameSource(nullptr, nullptr, 0, 0);
        return;
    }
    // Passed again for each frame, because data, size and stride can change with each setImage.
    if (shape.fillType == UIShapeDrawer::kFillMosaic)
        shape.prepareMosaic(m_frameCopy.data(), m_frameCopyWidth, m_frameCopyHeight, m_frameCopyStride);
    else if (shape.fillType == UIShapeDrawer::kFillBlur || shape.fillType == UIShapeDrawer::kFillMagnifier)
        shape.setFrameSource(
            m_frameCopy.data(), &m_picture, m_frameCopyWidth, m_frameCopyHeight, m_frameCopyStride);
}

void UIWidgetImage::drawSelectionRect(UID2D& renderer)
{
    if (!leftDown || currentTool != 0)
        return;
    // With a hovered part the drag belongs to the selected shape, not to a selection rectangle.
    if (selectedShape && selectedShape->hoveredPart != UIShapeDrawer::kPartNone)
        return;
    const float k = renderer.scale();
    // The drag can go in any direction; min and max put the corners in order. A press at (200,
    // 150) with the pointer at (80, 300) gives left 80, top 150, right 200, bottom 300.
    const D2DRectF rect { static_cast<float>(std::min(pressPoint.x(), lastPointer.x())),
        static_cast<float>(std::min(pressPoint.y(), lastPointer.y())),
        static_cast<float>(std::max(pressPoint.x(), lastPointer.x())),
        static_cast<float>(std::max(pressPoint.y(), lastPointer.y())) };
    renderer.fillRect({ rect.left * k, rect.top * k, rect.right * k, rect.bottom * k }, { 1.0f, 1.0f, 1.0f, 0.5f });
    renderer.drawRect(rect, { 0.50196f, 0.50196f, 0.50196f, 0.7f }, 3.0f * k);
    renderer.drawRect(rect, { 1.0f, 1.0f, 1.0f, 1.0f }, 1.0f * k);
}

// Nothing is drawn here; onRender calls it last, with its shapesLock released and the picture's
// rectangle already in target coordinates.
void UIWidgetImage::drawOverlay(UID2D&, const D2DRectF&) { }

void UIWidgetImage::onTargetLost()
{
    // The shapes' cached objects belong to the old target; the next frame makes them again.
    platform::ScopedLock guard(shapesLock);
    for (const auto& shape : shapes)
        shape->releaseDeviceResources();
}

void UIWidgetImage::drawIntoDialog(UIGr& gr)
{
    // Opaque black, the colour onRender clears to; picture and shapes are not drawn through gr.
    gr.fillRect(0xFF000000u, static_cast<float>(nodeRect.left), static_cast<float>(nodeRect.top),
        static_cast<float>(nodeWidth), static_cast<float>(nodeHeight));
}
