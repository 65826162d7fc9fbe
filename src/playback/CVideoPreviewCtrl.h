#pragma once
// The thumbnail preview of the playback page: side x side recorded pictures of one channel,
// interval seconds apart from a start time, fetched by the "Preview" worker with one request 50
// per page (request 48 for the full frame of the single view and the image export). Pictures are
// painted with QPainter into the render target on the UI thread only: the worker decodes into
// the items under the lock and posts the redraw, so the view state needs no lock of its own.
#include "core/CFStopwatch.h"
#include "core/CFThread.h"
#include "playback/PreviewGeometry.h"
#include "ui/UIWidget.h"
#include "ui/render/CFD2DContext.h"
#include "video/display/CD2DBitmapPool.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CFSocket;
class MTTimebelt;
struct PlaybackExport;

class CVideoPreviewCtrlDelegate
{
public:
    virtual ~CVideoPreviewCtrlDelegate() = default;
    // Play from the belt's preview focus time with this zoom window (fractions of the picture).
    virtual void onPreviewPlay(const preview_geometry::ZoomWindow& zoomRect) = 0;
    // 0 stretch, 2 4:3, 3 16:9, any other the picture's own.
    virtual int aspectRatioMode() = 0;
    // The current server's host, port and session byte.
    virtual void serverEndpoint(int index, std::string& host, int& port, int& sessionIndex) = 0;
};

class CVideoPreviewCtrl : public UIWidget
{
public:
    static constexpr std::uint32_t kTimerRedraw = 1;
    static constexpr std::uint32_t kTimerAnimation = 2;
    static constexpr std::uint32_t kTimerPage = 3;
    static constexpr std::uint32_t kTimerReset = 4;
    static constexpr int kMaxCount = 100;
    static constexpr int kThumbnailWidth = 320;

    // One cell's picture slot.
    struct Item {
        QImage* bitmap = nullptr; // from the pool; kept when the item is recycled
        std::uint8_t ready = 0;
        std::uint8_t empty = 0; // the server has no picture at this time
        std::uint8_t rotation = 0;
        std::int64_t time = 0;
        std::wstring key;
    };

    CVideoPreviewCtrl();
    ~CVideoPreviewCtrl() override;

    // --- The page's operations ---
    // Interval and count from the profile ("PreviewInterval_1", "PreviewCount_1"), clamped to
    // at least 1 s and 1..100 cells; starts the worker.
    void loadSettings();
    void setPreview(int newSourceIndex, int newChannel, std::int64_t start, int newInterval, int newCount, bool fitZoom);
    // Enters the preview of a tile: the tile's zoom window for every picture, its current
    // picture (BGRX, stride width x 4) shrinking into the centre cell.
    void openPreview(int newChannel, std::int64_t time, const preview_geometry::ZoomWindow& zoom, int rotation,
        const std::uint8_t* pixels, int width, int height);
    void setPreviewLayout(int newInterval, int newCount, std::int64_t time);
    void centerOn(std::int64_t time);
    void step(int direction);
    // Cuts the worker's reply off and returns once it is idle.
    void stopFetch();
    // Ends the worker for good: the owner that answers its calls is going.
    void stopWorker();
    // Returns once the worker is idle (its reply cut off), then gives every bitmap back.
    void releasePictures();
    void clearItems();
    void updateSize();
    void render();
    // The worker is fetching.
    bool isBusy() const { return m_worker.isBusy(); }

    // --- Single view (zoom, animations) ---
    void openSingle(std::int64_t time, bool animated, bool playAfter);
    // The image export of a time: the worker fetches its full frame and hands it to the export.
    void requestImageExport(std::int64_t time);
    void backToGrid();
    void startAnimation(int kind, double duration);
    // The reset that a lost device would start (timer 4); the test hook.
    void resetDevice();

    // --- Geometry ---
    QRectF cellRectDip(int n) const;
    int cellAtPoint(QPoint p) const;
    std::int64_t cellTime(int n) const { return startTime + static_cast<std::int64_t>(n) * interval; }
    bool cellReady(int n);
    QPointF pictureCoord(QPointF point) const;

    // --- Input (client points) ---
    void onMouseMove(QPoint p);
    void onMouseLeave();
    void onLButtonDown(QPoint p);
    void onLButtonUp(QPoint p);
    void onRButtonUp(QPoint p);
    // A release on the overlay element that was pressed (ids of PreviewGeometry's overlay).
    void overlayClicked(int id);
    void onMouseWheel(int flags, int delta, QPoint point) override;

    void draw(UIGr& gr, const UIRect& client) override;

    // Items of the page by time key (tests read them under the lock).
    Item* itemAt(std::int64_t time);

    CFD2DContext context;
    std::atomic<bool> abortFetch { false };
    platform::CriticalSection lock;
    int sourceIndex = -1;
    int channel = -1;
    std::int64_t startTime = 0;
    std::int64_t previousStart = 0;
    int interval = 1;
    int count = 36;
    int gridSide = 6;
    int viewMode = 0;
    MTTimebelt* timeBelt = nullptr;
    int pageDirection = 0, pagedCells = 0, pageTarget = 0;
    float animationDuration = 0.5f;
    std::wstring markLetters = L"AB";
    std::uint8_t aspectMode = 0;
    int profileIndex = 1;
    std::vector<std::int32_t> missingOffsets;
    std::map<std::wstring, std::unique_ptr<Item>> items;
    std::deque<std::unique_ptr<Item>> freeItems;
    std::unique_ptr<CD2DBitmapPool> bitmapPool;
    bool exportImageRequested = false;
    QImage* largeBitmap = nullptr;
    bool largeReady = false;
    std::uint8_t largeRotation = 0;
    std::int64_t largeTime = 0;
    Item* largeItem = nullptr;
    int selectedIndex = -1;
    bool redrawPending = false;
    bool drawSuspended = false;
    int hoverId = -1, pressedId = -1;
    bool dragging = false;
    bool hoverValid = false;
    std::int64_t dragTime = 0;
    QPoint pressPoint;
    bool menuOpen = false;
    int animKind = 0;
    CFStopwatch stopwatch;
    double animProgress = 0;
    double animDuration = 0;
    bool zoomed = false;
    bool selecting = false;
    bool panning = false;
    QRectF animFrom, animTo;
    QPointF selectionAnchor;
    preview_geometry::ZoomWindow selection { 0, 0, 0, 0 };
    preview_geometry::ZoomWindow zoomRect;
    preview_geometry::ZoomWindow zoomStart;
    preview_geometry::ZoomWindow panStartZoom;
    QPointF panAnchor;
    QRectF pictureRect;
    bool playAfterOpen = false;
    float widthDip = 0, heightDip = 0, dpiScale = 1;
    CVideoPreviewCtrlDelegate* delegate = nullptr;
    const PlaybackExport* exportCalls = nullptr; // the image export; none: the item does nothing
    // The last picture painted, shown by draw() (guarded by m_frameMutex).
    QImage presented;
    // Renders finished (tests wait on it).
    std::atomic<int> renderCount { 0 };

    // --- The worker's steps (Part of the fetch) ---
    void runFetch();
    void syncItems();
    void ensureItem(int n);
    void recycleItem(std::unique_ptr<Item> item);
    void releaseAll();
    void fetchGrid();
    void fetchSingle();

protected:
    void onTimer(std::uint32_t id) override;
    void onWindowCreated() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void createDeviceResources();
    void requestRedraw();
    void pageMove();
    bool drawGrid(QPainter& painter);
    void drawItem(QPainter& painter, const Item& item, const QRectF& cell);
    void drawPicture(QPainter& painter, const QImage* bitmap, const QRectF& rect, const preview_geometry::ZoomWindow& window,
        bool minimap, int rotation);
    void drawSingle(QPainter& painter, const QImage* bitmap, int rotation);
    // The pointer mapped through the full frame's rotation, and whether that frame is there
    // (both written by the worker).
    QPointF unrotated(QPoint p);
    bool fullFrameReady();
    // Export and back buttons and the control panel, while the pointer is inside.
    void drawOverlay(QPainter& painter);
    void finishAnimation();
    void runMenu(int mode, const QRect& anchor, int side, std::int64_t time);
    // The worker's connection to the server: registered so that an abort can cut it off.
    bool openSocket(CFSocket& socket, int& sessionIndex);
    void endSocket();
    void postToUiThread(std::function<void()> job);

    CFThread m_worker;
    std::mutex m_renderMutex; // one render at a time
    std::mutex m_frameMutex;
    std::mutex m_socketMutex;
    CFSocket* m_socket = nullptr; // the worker's open socket, for the abort's shutdown
    std::atomic<bool> m_renderAgain { false };
};
