#pragma once
// The image canvas: one picture (a decoded frame or a still) fitted into the widget, panned and
// zoomed, with annotation shapes drawn over it and edited with the mouse. Its frames are drawn
// by the render thread of UID2DWidget; pictures may arrive from any thread.
//
// Locks: the drawing lock (UID2DWidget) guards the picture, the frame copy and the view (pan,
// shown size, zoom, shape area); shapesLock guards the shape list, the selection, the shapes
// themselves and the pointer state the selection rectangle is drawn from. The order is drawing
// lock, then shapesLock; the UI thread's edits take shapesLock, so the render thread never draws
// a shape half changed. Delegates are called with neither lock held.
#include "core/CFData.h"
#include "platform/CriticalSection.h"
#include "shapes/UIShapeDrawer.h"
#include "shapes/canvas/UIWidgetImageView.h"
#include "ui/render/UID2DWidget.h"

#include <QImage>
#include <QPoint>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class UIWidgetImage;

// The owner's notifications, on the UI thread except onZoomChanged (see there).
class UIWidgetImageDelegate
{
public:
    virtual ~UIWidgetImageDelegate() = default;
    // The canvas set its tool back to 0.
    virtual void onToolChanged(UIWidgetImage* canvas, std::int32_t tool) = 0;
    // The selection changed through the mouse or deleteSelectedShape (empty: cleared).
    virtual void onShapeSelected(UIWidgetImage* canvas, const std::shared_ptr<UIShapeDrawer>& shape) = 0;
    // created: drawn, dropped or opened from a file; otherwise moved, resized, turned or given a vertex.
    virtual void onShapeEdited(UIWidgetImage* canvas, const std::shared_ptr<UIShapeDrawer>& shape, bool created) = 0;
    virtual void onShapeDeleted(UIWidgetImage* canvas, const std::shared_ptr<UIShapeDrawer>& shape) = 0;
    // The fitted zoom changed; on the thread that recomputed the view (a picture's thread too).
    // Called there it must not wait for the UI thread: setDelegate waits for it to return.
    virtual void onZoomChanged(UIWidgetImage* canvas, int pictureWidth, int pictureHeight, float zoom) = 0;
    // After a layout and, unless quiet, after a picture.
    virtual void onZoomValue(UIWidgetImage* canvas, float zoom) = 0;
};

class UIWidgetImage : public UID2DWidget
{
public:
    static constexpr std::uint32_t kTimerButtonHeld = 1;
    static constexpr int kButtonHeldPeriodMs = 10;
    static constexpr std::uint32_t kTimerFileAdded = 2;
    static constexpr int kFileAddedDelayMs = 100;
    static constexpr int kEmptyWidth = 72;
    static constexpr int kEmptyHeight = 48;
    // A release this close to the press (each axis) is a click.
    static constexpr int kClickSlopPixels = 2;
    static constexpr int kMaxFileNameChars = 260;

    UIWidgetImage();
    ~UIWidgetImage() override;

    // UI thread. Returns only once no other thread is still inside a call of the old delegate,
    // so an owner may clear it and go.
    void setDelegate(UIWidgetImageDelegate* d);
    UIWidgetImageDelegate* delegate() const { return m_delegate.load(); }
    void enableShapeEditing(bool enable = true) { editingEnabled = enable; }
    void enablePanning(bool enable = true);
    // The tool the next left press on empty space uses (shape type codes; 0 selects).
    void setTool(std::int32_t tool) { currentTool = tool; }
    void setSelectedShape(const std::shared_ptr<UIShapeDrawer>& shape);
    // The part of the shown area (fractions) that holds the shapes' image rectangle.
    void setShapeArea(float x, float y, float w, float h);

    void addShape(const std::shared_ptr<UIShapeDrawer>& shape);
    bool removeShape(const std::shared_ptr<UIShapeDrawer>& shape);
    bool moveShape(int from, int to);
    void removeAllShapes();
    void deleteSelectedShape();
    void updateShapesGeometry();
    void setZoom(float factor);
    // 32-bit B, G, R, X rows (stride 0: width x 4); any thread.
    void setImage(const std::uint8_t* pixels, int width, int height, int stride = 0, bool quiet = false);
    // The empty 72 x 48 picture; any thread.
    void clearImage();
    // Only the background shows until the next setImage or clearImage (a fetch is running); any thread.
    void setWaiting();
    bool isWaiting() const { return m_waiting; }
    std::shared_ptr<UIShapeDrawer> createShapeForTool();
    std::shared_ptr<UIShapeDrawer> shapeAt(QPoint point);
    // Asks for a picture file and adds it as a bitmap shape at the widget's centre.
    void addBitmapShapeFromFile();
    // Dropped files (client point): one picture file becomes a bitmap shape there.
    void dropFiles(const std::vector<std::wstring>& paths, QPoint point);

    // A consistent copy of the view (under the drawing lock).
    UIWidgetImageView view();
    float zoom();
    // The shapes' image rectangle as shapes get it.
    ShapeCanvas imageGeometry();
    bool hasPicture() const { return m_hasPicture; }
    bool showsNoPicture();

    // --- Input, as the window's handlers call it (client points); tests call them too ---
    void onMouseMove(QPoint point);
    void onLButtonDown(QPoint point);
    void onLButtonUp(QPoint point);
    void onRButtonDown(QPoint point);
    void onRButtonUp(QPoint point);
    void onMButtonDown(QPoint point);
    void onMButtonUp(QPoint point);
    void onShiftKey(bool down);
    void onMouseWheel(int flags, int delta, QPoint point) override;
    void applyRect() override;
    void drawIntoDialog(UIGr& gr) override;

    // --- Public state read by the owners (see the locks above) ---
    bool editingEnabled = false;
    bool panningEnabled = false;
    platform::CriticalSection shapesLock;
    std::vector<std::shared_ptr<UIShapeDrawer>> shapes;
    std::shared_ptr<UIShapeDrawer> selectedShape;
    std::atomic<std::int32_t> currentTool { 5 };
    // Keep a copy of each picture and feed the shapes' mosaic, blur and magnifier fills from it.
    std::atomic<bool> keepFrameCopy { false };
    // The pointer's state, UI thread only; lastPointer, pressPoint and leftDown, which the render
    // thread reads for the selection rectangle, change under shapesLock.
    QPoint lastPointer;
    QPoint pressPoint;
    bool leftDown = false;
    bool rightDown = false;
    bool middleDown = false;
    bool edgePress = false;
    bool creating = false;
    bool shiftDown = false;
    // The file dialog of addBitmapShapeFromFile: (owner, initial file) -> chosen file or empty.
    std::function<std::wstring(QWidget*, const std::wstring&)> openFileDialog;

protected:
    // The moment time placeholders of text boxes show (seconds); the plain canvas shows 0.
    virtual std::int64_t placeholderTime() { return 0; }
    // Drawn last over the picture and the shapes (render thread, under the drawing lock).
    virtual void drawOverlay(UID2D& renderer, const D2DRectF& pictureRect);

    void onRender(UID2D& renderer) override;
    bool hasContent() const override { return m_hasPicture; }
    void onTimer(std::uint32_t id) override;
    void onTargetLost() override;
    void onWindowCreated() override;

    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct GeometryUpdate {
        ShapeCanvas canvas { -1, -1, -1, -1, 1.0f };
        bool zoomChanged = false;
        int pictureWidth = 0;
        int pictureHeight = 0;
        float zoom = 1.0f;
    };
    // Recomputes the image geometry (under the drawing lock) and gives it to every shape; the
    // zoom change to announce comes back for the caller to tell without locks.
    GeometryUpdate refreshGeometry();
    void announceZoom(const GeometryUpdate& update);
    void requestRepaint();
    bool isClick(QPoint point) const;
    bool editingAllowed() const { return editingEnabled && !selected; }
    void selectAndAnnounce(const std::shared_ptr<UIShapeDrawer>& shape);
    void resetToolAfterRelease();
    // The bitmap shape of a picture file, selected, placed at point; then timer 2.
    void addPictureShape(const std::wstring& path, QPoint point);
    void drawSelectionRect(UID2D& renderer);
    void prepareShapeFills(UIShapeDrawer& shape);

    ShapeCanvas m_shapeGeometry { -1, -1, -1, -1, 1.0f }; // shapesLock: what shapes get
    UIWidgetImageView m_view;   // drawing lock
    UIWidgetImageView::Area m_shapeArea;
    QImage m_picture;           // drawing lock; Format_RGB32
    bool m_noPicture = true;    // drawing lock
    CFData m_frameCopy;         // drawing lock
    int m_frameCopyWidth = 0;
    int m_frameCopyHeight = 0;
    int m_frameCopyStride = 0;
    std::atomic<UIWidgetImageDelegate*> m_delegate { nullptr };
    std::mutex m_offThreadCall; // held while a thread other than the UI thread calls m_delegate
    std::atomic<bool> m_hasPicture { false };
    std::atomic<bool> m_waiting { false };
};
