#pragma once
// The display's view: tile geometry for every layout code, pages and the featured tile, the
// e-map of a group, layout transitions, which tiles decode at what size, the single view's zoom,
// and the painting of tiles and their overlays into the display's back buffer (a QImage kept
// between passes, so a partial pass repaints only the tiles that changed).
//
// Layout operations run on the UI thread under the control's lock; painting runs on the render
// thread under the same lock.
#include "platform/CriticalSection.h"
#include "server/MTVideoAnalyzer.h"
#include "video/display/DisplayNeighbours.h"
#include "video/display/DisplayTypes.h"

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPainterPath>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class CSetupData;
class CSetupDeviceGroup;
class CSetupEmapItem;
class QPainter;
class VideoDisplayItem;
struct VideoFrameBitmaps;

// The control's state that painting reads (written by the UI thread).
struct DisplayViewState {
    std::atomic<int> hoverCode { -1 };
    std::atomic<int> audioChannel { -1 };
    std::atomic<int> ptzOpenChannel { -1 };
    std::atomic<bool> iFrameOnlyLive { false };
    std::atomic<bool> fullFrameActive { false };
    std::atomic<bool> audioAllowed { true };
    std::atomic<bool> connected { true }; // a server is connected (the live page's state)
    std::optional<DisplaySearchOverlay> searchOverlay;
};

// Layout tables: {x, y, width, height} fractions of the view per slot.
const std::vector<DisplayRect>& layoutRects(int code);
int layoutTileCount(int code);

// Where a picture of the given aspect goes inside a box (Algorithms of the painting).
// mode 0 stretches; 1 the stream's ratio; 2 4:3; 3 16:9; others the bitmap's ratio.
D2DRectF fitPictureRect(const D2DRectF& box, int rotation, int aspectMode, int streamWidth,
    int streamHeight, int bitmapWidth, int bitmapHeight, bool hasBitmap);

// The buttons of a tile's column, top row first (1 audio or full frames, 2 PTZ, 3 preview,
// 4 analyser settings); painting and hit-testing share it.
std::vector<int> tileButtonRows(
    bool singleView, bool live, bool ptzCapable, bool analyserSettings, bool audioAllowed);

class CVideoDisplayRenderer
{
public:
    using Tiles = std::vector<std::unique_ptr<VideoDisplayItem>>;

    CVideoDisplayRenderer();
    ~CVideoDisplayRenderer();

    // Size, view units, overlay resources and the featured-slot tables; after each device reset.
    void create(int pixelWidth, int pixelHeight, std::shared_ptr<const CSetupData> setup);
    void setSetup(std::shared_ptr<const CSetupData> setup);
    const CSetupData* setup() const { return m_setup.get(); }
    void setPixelSize(int pixelWidth, int pixelHeight, float dpi);

    // Geometry.
    int tileAt(float pixelX, float pixelY, D2DRectF* outRect = nullptr) const;
    DisplayRect tileRect(int slot, int firstPosition, const std::vector<DisplayRect>& table, int count,
        bool layoutChanged) const;
    int slotOfPosition(int layout, int position) const;
    int positionOfSlot(int slot) const;
    int pagePositionOfSlot(int slotInPage) const;
    bool applyLayout(Tiles& tiles, int layout, int first, int group, int featured);
    void updateDecodeSizes(Tiles& tiles);
    void startAnimation(int kind);
    void setEmapGroup(int group);
    D2DRectF emapRectToView(const DisplayRect& rect) const;
    DisplayRect emapItemRect(const CSetupEmapItem& item) const; // the item's video window, view units

    // Zoom of the single view.
    void rotatePoint(const VideoDisplayItem* tile, int& x, int& y) const;
    void normalisedPicturePoint(
        const VideoDisplayItem* tile, float pixelX, float pixelY, float& nx, float& ny) const;
    void beginZoomPan(const VideoDisplayItem* tile, bool panning, float pixelX, float pixelY);
    bool updateZoomSelection(VideoDisplayItem* tile, float pixelX, float pixelY);
    void wheelZoom(const VideoDisplayItem* tile, float pixelX, float pixelY, int wheelDelta);
    void zoomTo(const D2DRectF& rect);
    void setZoomRect(const D2DRectF& rect);
    void resetZoom();

    // Overlay resources (built on the UI thread; swapped in under the control's lock).
    void rebuildOverlayBitmaps();
    void buildEmapGeometry(int group, float dipScale, float zoom);
    void releaseDeviceResources();
    float titleBoxHeight() const { return m_titleBoxHeight; }
    int maxTitleHeight() const { return m_maxTitleHeight; }
    const QImage* titleBitmap(int channel) const;
    const QImage* motionIcon() const { return &m_motionIcon; }
    const QImage* presetTitleBitmap(int channel, int preset);
    // Forgets the preset titles (the PTZ tool renamed presets); under the control's lock.
    void clearPresetTitles() { m_presetTitles.clear(); }
    QImage makeOutlinedTextBitmap(const QString& text) const;
    static QImage makeMessageBitmap(const QString& text, float s);
    const QImage& eventIcon(int kind);
    const QFont& overlayTextFormat();
    // The text format, sizes and icons an analyser's overlay draws with.
    MTOverlayTools overlayTools();
    void drawEventIcon(QPainter& p, const D2DRectF& rect, float px, float py, int kind);
    void drawNoVideoSign(QPainter& p, const D2DRectF& rect);
    bool hasCone(int channel) const;

    // Painting (render thread). The control chooses the operation by state.
    void paintPass(QPainter& p, Tiles& tiles, const int* positionToChannel, VideoDisplayItem* selected,
        bool redrawAll, const QImage* kind2Message);
    D2DRectF pictureRect(
        const VideoDisplayItem& tile, const VideoFrameBitmaps* frames, const D2DRectF& box) const;
    bool drawPicture(
        QPainter& p, VideoDisplayItem& tile, const D2DRectF& box, const D2DRectF& zoom, float opacity);
    void drawSingle(QPainter& p, VideoDisplayItem* tile, bool redrawAll);
    void drawGrid(QPainter& p, Tiles& tiles, const int* positionToChannel, bool redrawAll);
    void drawEmap(QPainter& p, Tiles& tiles);
    void drawLayoutAnimation(QPainter& p, Tiles& tiles);
    void drawAnimatedTile(QPainter& p, VideoDisplayItem& tile);
    void drawMessage(QPainter& p, const QImage& bitmap, const D2DRectF& box);
    void drawTileOverlay(QPainter& p, VideoDisplayItem& tile, bool highlighted, int slot,
        const D2DRectF& box, bool withShapes);
    void drawEmapLabel(QPainter& p, VideoDisplayItem& tile, bool highlighted, const D2DRectF& box);
    void drawBackground(QPainter& p, const D2DRectF& box);

    // Fields (see the class comment for who writes them).
    float dpiScale = 1.0f;
    float uiFactor = 1.0f;
    float emapLabelAlphaFrom = 0.0f, emapLabelAlphaTo = 0.0f;
    bool showFps = false;
    int pixelWidth = 0, pixelHeight = 0;
    float viewWidth = 0.0f, viewHeight = 0.0f;
    bool animating = false;
    int animationKind = 0;
    float animationDuration = 0.5f;
    std::int64_t animationStartUs = 0;
    float animationProgress = 0.0f;
    bool autoSwitchActive = false;
    bool zoomed = false, zoomSelecting = false, zoomPanning = false;
    bool pictureRectValid = false;
    std::uint8_t aspectRatioMode = 0;
    int layoutCode = 2, previousLayoutCode = 2, first = 0;
    float selectionAnchorX = 0.0f, selectionAnchorY = 0.0f;
    D2DRectF selectionRect;
    D2DRectF zoomRect = kWholePicture;
    D2DRectF previousZoomRect = kWholePicture;
    D2DRectF panStartZoomRect = kWholePicture;
    int panStartX = 0, panStartY = 0;
    std::map<int, std::vector<int>> featuredPositions; // layouts 7 to 10, one entry per page
    D2DRectF pictureRectSingle; // the single view's picture rectangle
    bool isLive = true;
    bool showNoVideoSign = false;
    VideoDisplayItem* transitionTile = nullptr;
    int group = -1, previousGroup = -1;
    DisplayRect emapView;
    float emapZoom = 1.0f;
    DisplayRect previousEmapView;
    float previousEmapZoom = 1.0f;
    D2DRectF lastPictureRect;
    int displayMode = 0;
    std::int64_t emapClockStartUs = 0;
    const DisplayViewState* view = nullptr;

private:
    bool horizontalPaging(bool layoutChanged) const;
    int highestChannelNumber() const;
    const CSetupDeviceGroup* groupAt(int index) const;
    const QImage* emapImage(int index) const;
    DisplayRect wholeView() const { return { 0.0f, 0.0f, viewWidth, viewHeight }; }
    int featuredOf(int layout, int page) const;
    void drawBitmap(
        QPainter& p, const QImage& image, const QRectF& target, const QRectF& source, float opacity);
    void drawButtons(QPainter& p, VideoDisplayItem& tile, int slot, const D2DRectF& box);

    std::shared_ptr<const CSetupData> m_setup;
    // Overlay resources.
    QImage m_backgroundBitmap;
    std::array<QImage, 10> m_buttonBitmaps;
    QImage m_motionIcon;
    std::array<QImage, 2> m_videoIcons;
    float m_titleBoxHeight = 24.0f;
    std::vector<QImage> m_titleBitmaps;
    std::vector<QImage> m_emapImages;
    mutable platform::CriticalSection m_conesLock;
    std::unordered_map<int, QPainterPath> m_emapCones;
    std::map<int, QImage> m_eventIcons;
    QImage m_fullFrameMessage, m_noChannelMessage;
    std::vector<QBrush> m_coneBrushes;
    std::optional<QFont> m_overlayTextFormat;
    std::optional<QFont> m_rateTextFormat;
    int m_emapGroup = -1;
    std::map<int, QImage> m_presetTitles;
    int m_maxTitleHeight = 0;
    std::vector<DisplayRect> m_emptyTable;
};
