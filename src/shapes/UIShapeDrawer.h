#pragma once
// The base of every annotation shape: a box in coordinates normalised to the picture (0..1) with
// a clockwise rotation about its centre, fill and stroke, keyframes in time, and the geometry of
// the canvas it is drawn on. Classes draw it with the renderer and with UIGr for previews, answer
// hit tests and drags, and write and read the one-line text record.
//
// Shapes are held by shared pointers. A shape is edited on the UI thread and drawn on one
// drawing thread at a time; the screen rectangle of a drawing is returned by value and the drag
// state lives in the shape, so a drawing and a drag never share scratch values.
#include "core/CFProperties.h"
#include "platform/CriticalSection.h"
#include "shapes/UIShapeColor.h"
#include "ui/UIRect.h"
#include "ui/render/UID2DTarget.h"

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QTransform>

#include <opencv2/core/mat.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPen;
class ShapeSuperResModels;
class UID2D;
class UIGr;

// One moment of a timed shape's box: milliseconds after the base time, and the box.
struct ShapeKeyframe {
    std::int32_t offsetMs = 0;
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    bool operator==(const ShapeKeyframe&) const = default;
};

// The canvas a shape is drawn on: its image rectangle in pixels and its zoom.
struct ShapeCanvas {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    float scale = 1.0f;
    bool operator==(const ShapeCanvas&) const = default;
};

// A shape's box in canvas pixels (unrotated), with the centre in renderer units.
struct ShapeScreenRect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float dipCentreX = 0.0f;
    float dipCentreY = 0.0f;
    D2DRectF rect() const { return { left, top, right, bottom }; }
};

// A rectangle {x, y, w, h} in pixels.
struct ShapePixelRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};

class UIShapeDrawer
{
public:
    enum Type : std::int32_t {
        kTypeNone = 0,
        kTypePoint = 1,
        kTypeLine = 2,
        kTypeRect = 3,
        kTypeOval = 4,
        kTypePoly = 5,
        kTypeText = 6,
        kTypeArrow = 7,
        kTypeBitmap = 8,
    };
    enum Fill : std::int32_t {
        kFillNone = 0,
        kFillColor = 1,
        kFillBlur = 2,
        kFillMosaic = 3,
        kFillMagnifier = 4
    };
    enum Stroke : std::int32_t { kStrokeNone = 0, kStrokeLine = 1 };
    // Hovered parts: corners 0..3 (top-left, top-right, bottom-right, bottom-left of the
    // unrotated box) and these.
    enum Part : std::int32_t {
        kPartNone = -999,
        kPartBody = -1,
        kPartPolygonBox = -2,
        kPartKnob = -3,
        kPartMagnifier = -4,
        kPartArrowHead = -5,
    };
    enum Marker : int { kMarkerLine = 0, kMarkerHalo = 1, kMarkerLineDimmed = 2, kMarkerHaloDimmed = 3 };

    // Horizontal pixel runs of the area a shape covers, in pages of 1000 records so that
    // appending never moves earlier ones.
    class Mask
    {
    public:
        struct Data {
            std::int32_t firstColumn = 0;
            std::int32_t row = 0;
            std::int32_t lastColumn = 0;
            std::int32_t reserved = 0;
        };
        static constexpr int kPageRecords = 1000;

        Mask();
        void append(const Data& record);
        // Calls callback for records 0, 1, 2, ... until it answers false.
        void forEach(const std::function<bool(const Data*)>& callback) const;
        std::size_t count() const { return m_count; }
        std::size_t pageCount() const { return m_pages.size(); }

    private:
        struct Page {
            std::vector<Data> records;
            std::size_t used = 0;
        };
        std::vector<Page> m_pages;
        std::size_t m_currentPage = 0;
        std::size_t m_count = 0;
    };

    using DrawCallback = std::function<void(UID2D& renderer, const D2DRectF& rect)>;

    UIShapeDrawer();
    virtual ~UIShapeDrawer();
    UIShapeDrawer(const UIShapeDrawer&) = delete;
    UIShapeDrawer& operator=(const UIShapeDrawer&) = delete;

    // --- Keyframes and timed positions ---
    virtual void shiftTime(std::int32_t seconds, std::int32_t milliseconds);
    virtual std::int64_t keyframeCount() const;
    virtual std::int32_t firstKeyframeTime() const;
    virtual std::int32_t lastKeyframeTime() const;
    virtual std::int32_t keyframeTime(std::int64_t index) const;
    virtual void setFirstKeyframeTime(std::int32_t ms);
    virtual void setLastKeyframeTime(std::int32_t ms);
    virtual void setKeyframeTime(std::int64_t index, std::int32_t ms);
    virtual void removeKeyframe(std::int64_t index);
    virtual void setOpacity(float opacity);
    virtual bool coversTime(std::int32_t ms) const;
    virtual std::int32_t keyframeIndexAt(std::int32_t ms) const;
    virtual void makeMovable(std::uint64_t baseTimeSeconds);
    virtual void appendKeyframe(std::int32_t ms);
    virtual void addKeyframe(std::int64_t seconds, std::uint16_t milliseconds);
    virtual void setTime(std::int64_t seconds, std::uint16_t milliseconds);
    virtual void makeStatic();
    virtual void appendKeyframesOf(std::shared_ptr<UIShapeDrawer> other);

    // --- Place and editing ---
    virtual void setBounds(float x, float y, float w, float h);
    virtual void setBoundsInPixels(int x, int y, int width, int height);
    virtual void beginCreate(QPoint point);
    virtual void beginDrag(QPoint point);
    virtual void dragTo(QPoint point);
    virtual void endDrag(QPoint point);
    virtual void normalizeBounds();
    virtual void releaseDeviceResources();
    virtual void rotateBy(float degrees);
    virtual void setRotation(float degrees);
    virtual bool hitTest(QPoint point, bool selected, bool* changed);

    // --- Drawing ---
    // Outline preview into imageRect with the pen.
    virtual void drawGdiplus(UIGr& gr, const UIRect& imageRect, const QPen& pen) = 0;
    // The shape over the picture; returns its screen rectangle.
    virtual ShapeScreenRect drawD2D(UID2D& renderer, bool editing, bool callbackAllowed) = 0;
    // Frame and handles with GDI+ pens.
    virtual void drawHandles(UIGr& gr, bool editing) = 0;
    virtual void removeVertexAt(QPoint point);
    virtual bool insertVertexAt(QPoint point);
    virtual bool updateHoverEdge(QPoint point);

    // --- Record ---
    virtual std::wstring toRecordString();
    virtual std::wstring timedPositionsString() const;
    virtual void parseRecord(const std::wstring& line, const std::vector<std::wstring>& lines) = 0;

    // --- Masks ---
    virtual std::shared_ptr<Mask> createMask(int width, int height) const;
    // The shape white on black at width x height (grey, 8 bits), cropped to its pixel bounds
    // when asked; empty for a class without a region.
    virtual cv::Mat createMaskMat(int width, int height, bool crop) const;
    // The part of the picture inside the (unrotated) shape, transparent elsewhere; null for a
    // class without a region.
    virtual QImage clipImage(const QImage& picture) const;
    // Averages the picture's blocks under the shape while the mosaic is stale (MOSAIC only).
    virtual void prepareMosaic(const std::uint8_t* pixels, int width, int height, int stride);
    virtual ShapePixelRect pixelBounds(float width, float height, float extraDegrees) const;
    virtual void drawContentD2D(UID2D& renderer);
    virtual void drawContentGdiplus(UIGr& gr, const QRectF& rect);

    // --- Non-virtual ---
    void setCanvasGeometry(int x, int y, int width, int height, float scale);
    void setCanvasGeometry(const ShapeCanvas& canvas);
    const ShapeCanvas& canvas() const { return m_canvas; }
    // Places the canvas so the normalised bounds follow a picture shown through a zoom rectangle.
    void fitToPicture(const D2DRectF& pictureRect, const D2DRectF& zoomRect);
    void setDrawCallback(DrawCallback callback);
    bool hasDrawCallback() const { return static_cast<bool>(m_drawCallback); }
    ShapeScreenRect computeScreenRect() const;
    QPointF toShapeSpace(QPoint point) const;
    void insertKeyframe(std::int64_t seconds, std::uint16_t milliseconds, float x, float y, float w, float h);
    void clampFades();
    void markStale();
    void setMarkerColors(
        const D2DColor& line, const D2DColor& halo, const D2DColor& lineDimmed, const D2DColor& haloDimmed);
    void resetMarkerColors();
    // The handles are dimmed while a timed shape stands between keyframes.
    bool handlesDimmed() const { return timed && currentKeyframe < 0; }
    bool isEditable() const;

    // Handle drawing with the renderer (canvas pixels) and with UIGr.
    void drawSelectionD2D(UID2D& renderer, const ShapeScreenRect& screen);
    void drawHandleD2D(UID2D& renderer, float x, float y, bool hovered, bool dimmed);
    void drawKnobD2D(UID2D& renderer, float x, float y, bool hovered, bool dimmed);
    void drawMarkerRectD2D(UID2D& renderer, const D2DRectF& rect, float width);
    void drawMarkerLineD2D(UID2D& renderer, float x1, float y1, float x2, float y2, float width);
    void drawHandleGdiplus(UIGr& gr, float x, float y, bool hovered);
    void drawMarkerLineGdiplus(UIGr& gr, int x1, int y1, int x2, int y2);
    void drawMarkerRectGdiplus(UIGr& gr, int x, int y, int width, int height);

    // The picture under the shape, set by the caller before drawing fills (none owned); rows of
    // pixels are stride bytes apart (0: width x 4).
    void setFrameSource(
        const std::uint8_t* pixels, const QImage* bitmap, int width, int height, int stride = 0);
    // The size of the last super-resolution picture (empty before the first); drawing thread.
    QSize superResPictureSize() const;
    // Larger picture regions are enlarged by interpolation: the network needs seconds and
    // gigabytes for a whole frame.
    static constexpr int kMaxSuperResSourcePixels = 640 * 480;

    // The blur's work: sigma at most the region's larger side; above kBlurDirectSigma the blur
    // runs over a copy reduced by `reduction`, so its cost is bounded by the source's pixels.
    static constexpr double kBlurDirectSigma = 4.0;
    struct BlurPlan {
        double sigma = 0.0;
        int reduction = 1;
        QRect source; // the region widened by 3 sigma, inside the picture
        // What the reduction reads: the source widened to whole multiples of the reduction
        // where the picture allows (whole blocks take OpenCV's fast area reduction).
        QRect reducedSource;
    };
    static BlurPlan planBlur(double sigma, QRect region, QSize frame);
    // What the last blur run did (drawing thread); runs counts blurs made, not repaints.
    struct BlurWork {
        double sigma = 0.0;
        int reduction = 1;
        QSize blurredSize;
        std::uint64_t runs = 0;
        bool direct = false; // the last paint wrote straight into the target's pixels
    };
    BlurWork lastBlur;

    // The runs of the non-zero pixels of a shape filled on a transparent bitmap; null for a
    // bitmap that is not 32-bit.
    std::shared_ptr<Mask> createMaskFromBitmap(int width, int height, const QImage& bitmap) const;
    // The fill type's label in the user's language; "NA" for an unknown type.
    std::wstring fillTypeLabel() const;
    void computeMosaicBlocks(const std::uint8_t* pixels, int width, int height, int stride, int firstColumn,
        int firstRow, int lastColumn, int lastRow);

    static std::shared_ptr<UIShapeDrawer> create(
        const std::wstring& line, const std::vector<std::wstring>& lines);
    static const wchar_t* typeName(std::int32_t type);
    // A new shape of the class of a type code; null for a code without a class.
    static std::shared_ptr<UIShapeDrawer> createOfType(std::int32_t type);

    // --- The shape's model, read and set directly by its owners ---
    std::int32_t type = kTypeNone;
    CFProperties properties;
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    float rotation = 0.0f;
    bool hidden = false;
    float fadeOpacity = 1.0f;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    std::int32_t strokeType = kStrokeNone;
    float strokeWidth = 0.0f;
    UIShapeColor strokeColor;
    std::int32_t fillType = kFillNone;
    UIShapeColor fillColor;
    float effectSize = 10.0f;
    float magnifierScale = 2.0f;
    std::int32_t magnifierAlgorithm = 1;
    float magnifierOffsetX = 0.0f;
    float magnifierOffsetY = 0.0f;
    // 96 / the screen's DPI; the screen here has 96, tests set others.
    float dipScale = 1.0f;
    std::int32_t hoveredPart = kPartNone;
    QPoint dragReference;
    bool dragging = false;
    bool constrain = false;
    bool maskStale = true;
    bool geometryStale = true;
    bool gdiPathStale = true;
    bool mosaicStale = true;
    float handleSize = 10.0f;
    float handleHalfSize = 5.0f;
    std::uint32_t handleColors[2] = { 0xFFFFFFFFu, 0xFF808080u };
    bool timed = false;
    std::uint64_t baseTime = 0;
    std::vector<ShapeKeyframe> keyframes;
    std::int64_t currentKeyframe = -1;
    std::array<D2DColor, 4> markerColors;

    // The renderer's outline of the class (rotated, renderer units) and what the fills keep.
    QPainterPath shapeGeometry;
    bool hasShapeGeometry = false;
    // Under the shape's lock: the magnified view in renderer units (the shape geometry scaled
    // about the centre and shifted by the offset), which the fill draws and the hit test reads;
    // where the picture region is drawn (its bounds, pulled in where the source leaves the
    // picture) and the unclamped bounds filled black behind it; the picture region under the
    // rotated shape, picture pixels.
    QPainterPath magnifiedGeometry;
    QRectF magnifierDestination;
    QRectF magnifierBackdrop;
    QRectF magnifierSource;
    // The super-resolution networks the magnifier runs; null: the process-wide ones.
    ShapeSuperResModels* superResModels = nullptr;
    // Slow work of a drawing (a super-resolution run, decoding a picture file) goes to a worker
    // and the shape draws what it has meanwhile (the interpolated region, the crossed box);
    // onFillReady is then called on the worker. Off, the drawing call does the work (exports).
    bool backgroundFills = false;
    std::function<void()> onFillReady;
    const QImage* frameBitmap = nullptr;
    int frameWidth = 0;
    int frameHeight = 0;
    const std::uint8_t* framePixels = nullptr;
    int frameStride = 0; // bytes from one row of framePixels to the next
    // Mosaic: B, G, R, 0 per block, rows of blocks top to bottom; the block range they cover.
    std::vector<std::uint8_t> mosaicBlocks;
    int mosaicFirstColumn = 0;
    int mosaicFirstRow = 0;
    int mosaicColumns = 0;
    int mosaicRows = 0;
    double mosaicEdge = 1.0; // block edge in picture pixels

protected:
    // Runs the blur, mosaic or magnifier fill of drawD2D with the identity transform and puts
    // the shape's rotation back afterwards.
    void drawRegionFillD2D(UID2D& renderer, bool editing, const QTransform& rotationTransform);
    // The fills themselves.
    void drawBlurFill(UID2D& renderer);
    void drawMosaicFill(UID2D& renderer);
    // The magnifier: backdrop, then the picture region enlarged into the magnified view (by
    // interpolation, or by the super-resolution network), then the view's outline.
    void upsampleRegion(UID2D& renderer, bool editing);
    // Fills the shape geometry with picture, its pixel (0, 0) at (left, top) canvas pixels and
    // each pixel scaleX x scaleY canvas pixels.
    void fillShapeWithPicture(QPainter& painter, const QImage& picture, double left, double top,
        double scaleX, double scaleY, bool smooth);
    // The same fill for the blur, written straight into the painter's image (the outline's
    // coverage kept from frame to frame); false when the painter's state needs the general path.
    bool fillShapeWithBlurDirect(QPainter& painter, double left, double top, double scaleX, double scaleY);
    // The device rectangle a picture placed so may cover, and its placing transform.
    QRectF pictureClip(const QSizeF& picture, double left, double top, double scaleX, double scaleY,
        QTransform* place) const;
    // The class's region outline over box (pixels, unrotated); empty for a class without one.
    virtual QPainterPath regionOutline(const QRectF& box) const;
    // Rebuilds the magnified view and its rectangles while a frame bitmap is set, from the
    // class's outline in picture pixels (unrotated; it is turned about its box's centre here) or,
    // for a class that knows it (the polygon), from the source rectangle itself.
    void rebuildMagnifierGeometry(const QPainterPath& pictureOutline);
    // The geometry rebuild of a class turned about its centre: the shape geometry is outline
    // (renderer units, unturned) turned, and while a frame bitmap is set the magnifier's view is
    // rebuilt from pictureOutline (the same outline in picture pixels, unturned).
    void rebuildTurnedGeometry(const ShapeScreenRect& screen, const QPainterPath& outline,
        const std::function<QPainterPath()>& pictureOutline);
    void rebuildMagnifierGeometryFromSource(const QRectF& source);
    // The steps of the rebuild, under the shape's lock.
    void updateMagnifiedGeometry();
    void computeMagnifierSource(const QPainterPath& pictureOutline);
    void clampMagnifierSource();

    // The shared parts of the classes' drawD2D.
    QTransform rotationTransform(const QTransform& base, const ShapeScreenRect& screen) const;
    void drawPlaceholderRect(UID2D& renderer, const ShapeScreenRect& screen, float radius);
    // An outline in renderer units, grey 3 pixels wide under white 1 pixel wide, each width
    // times widthScale.
    void drawPlaceholderPath(UID2D& renderer, const QPainterPath& path, float widthScale = 1.0f);
    // The line widths of an outline's look: the stroke over a colour fill and otherwise, and the
    // factor of the placeholder's widths. The rectangle and the ellipse scale some of them by
    // the renderer's scale, the path classes none.
    struct OutlineWidths {
        float stroke = 0.0f;
        float strokeOverColour = 0.0f;
        float placeholder = 1.0f;
    };
    // The stroke width at canvas scale, unscaled everywhere.
    OutlineWidths plainOutlineWidths() const;
    // A class outline (renderer units) with its fill and stroke, or its placeholder without
    // either (also while edited and faded out); transform is put back after a region fill.
    void drawPathLook(UID2D& renderer, const QPainterPath& path, bool editing, const QTransform& transform);
    void drawPathLook(UID2D& renderer, const QPainterPath& path, const OutlineWidths& widths, bool editing,
        const QTransform& transform);
    void callDrawCallback(UID2D& renderer, const ShapeScreenRect& screen);
    // The end of a turned class's drawing: the transform from before the turn back, then the
    // draw callback where allowed.
    void endTurnedDraw(
        UID2D& renderer, const ShapeScreenRect& screen, const QTransform& before, bool callbackAllowed);
    // The four corner handles of an integer pixel box, each lit when hovered.
    void drawCornerHandlesGdiplus(UIGr& gr, int left, int top, int width, int height);
    // The integer pixel box of the bounds at canvas size (each value truncated, unrotated).
    QRect canvasPixelBox() const;
    // A preview's rotation about the centre of box, over the painter's transform.
    QTransform previewRotation(const QTransform& base, const QRectF& box) const;
    // Clips the preview to the image rectangle and gives the pixel box it shows (the first
    // keyframe's for a timed shape with keyframes); false without a painter.
    bool beginPreview(UIGr& gr, const UIRect& imageRect, QRectF& box);
    // The bounds a preview shows: the first keyframe's for a timed shape with keyframes.
    ShapeKeyframe previewBounds();
    // Box pixel bounds (point, rectangle classes).
    ShapePixelRect boxPixelBounds(float width, float height, float extraDegrees) const;
    // A 32-bit mask bitmap as an 8-bit grey matrix (white 255); empty for another depth.
    static cv::Mat greyMatFromBitmap(QImage& bitmap);

    // Record pieces: a value stripped of its parentheses and split at commas; a number as "%f",
    // or "=" when it equals the previous one exactly.
    static std::vector<std::wstring> recordPieces(const std::wstring& value);
    static std::wstring recordNumber(float value, const float* previous);
    // TIMED_POSITION=(count, base time, fade in, fade out): makes the shape timed and answers how
    // many keyframes to make room for (the count only as far as the record has entries), or -1
    // for an entry too short to read, which changes nothing.
    static std::int64_t readTimedPosition(
        UIShapeDrawer& shape, const std::wstring& value, std::size_t entries);
    // The TIMED_POSITION continuation line for a number of keyframes; the base time goes out
    // signed, as readTimedPosition reads it.
    std::wstring timedPositionLine(std::size_t keyframeCount) const;

    // Where the current drag started (canvas pixels).
    QPoint dragStart() const { return m_dragStart; }
    // Under the shape's lock: the magnified view of a magnifier fill contains the point (hovered
    // part -4 then).
    bool hitMagnifierView(QPoint point);

    // The common reader with the class's handler for the keys it does not take itself.
    using KeyHandler = std::function<void(const std::wstring& key, const std::wstring& value)>;
    static void parseRecordWith(UIShapeDrawer& shape, const std::wstring& line,
        const std::vector<std::wstring>& lines, KeyHandler handler);
    // The base first line (colours' opacities reset to 1 first).
    std::wstring baseRecordLine();
    // A text entry's value with line breaks as spaces, so the record stays one record in a file.
    static std::wstring oneLineValue(const std::wstring& value);

    ShapeCanvas m_canvas;
    platform::CriticalSection m_lock; // guards only the magnifier's geometry

private:
    void storeBoxInCurrentKeyframe();
    void rotateByKnob(QPoint point);
    QPoint projectOnDiagonal(QPoint point) const;
    QPointF centreInPixels() const;
    void drawSquare(UID2D& renderer, float x, float y, float half, bool ellipse, bool hovered, bool dimmed);
    void setBoxFromCorners();

    // The last super-resolution result, reused while the picture region, its rectangle and the
    // network's scale stay the same (a paused picture repainted every 10 ms runs it once). Used
    // by the drawing thread only.
    struct SuperResResult {
        cv::Mat region; // the BGRA source pixels it was made from
        int left = 0;
        int top = 0;
        int scale = 0;
        QImage upsampled;
        bool failed = false; // the network could not run: interpolate
    };
    // The network's run, shared with the worker while one is asked for or under way.
    struct SuperResRequest;
    const QImage* upsampledRegion(int left, int top, int width, int height, int scale);
    static void runSuperRes(ShapeSuperResModels& models, SuperResResult& job);
    static void serveSuperRes(
        SuperResRequest& request, ShapeSuperResModels& models, const std::function<void()>& ready);
    std::shared_ptr<SuperResRequest> m_superResRequest;

    SuperResResult m_superRes;
    // The last blurred source, kept while the picture, the region and sigma stay the same.
    struct BlurCache {
        qint64 frameKey = 0;
        QSize frameSize;
        QRect region;
        double sigma = -1.0;
        cv::Mat blurred; // B, G, R, A (A not read: the blur is opaque)
        cv::Mat reduced;
        QPoint origin; // picture pixel of blurred's (0, 0)
        QSizeF pixelSize; // picture pixels per blurred pixel
        // The blurred source enlarged to the device pixels it covers, for a placement.
        struct Placement {
            double scaleX = 0, scaleY = 0, left = 0, top = 0;
            QRect box;
            bool operator==(const Placement&) const = default;
        };
        bool enlargedFresh = false;
        Placement enlargedFor;
        cv::Mat enlarged;
        QPoint enlargedOrigin; // device pixel of enlarged's (0, 0)
        bool enlargedIsBlurred = false; // no enlargement needed: read blurred itself
        // The outline's coverage of device pixels as runs of one value, for a geometry and clip.
        struct CoverageRun {
            int y = 0, x = 0, length = 0;
            std::uint8_t coverage = 0;
        };
        QPainterPath coverageGeometry;
        QRectF coverageClip;
        QRect coverageBox;
        std::vector<CoverageRun> coverage;
    };
    BlurCache m_blurCache;
    DrawCallback m_drawCallback;
    // The drag of this shape: start point, start and current corners, diagonal, saved offsets.
    QPoint m_dragStart;
    std::array<QPointF, 4> m_startCorners;
    std::array<QPointF, 4> m_corners;
    QPointF m_diagonalA;
    QPointF m_diagonalB;
    float m_savedMagnifierX = 0.0f;
    float m_savedMagnifierY = 0.0f;
};

// v truncated towards zero, held within +-2e9 (NaN gives 0): bounds and vertices read from a
// record may be any number, and the cast of one out of range is undefined.
int truncToInt(double v);
// base, then a turn by degrees (clockwise on the screen) about centre.
QTransform rotationAbout(const QTransform& base, QPointF centre, float degrees);
// Rotates p by degrees (clockwise on the screen) about centre.
QPointF rotatePoint(QPointF p, QPointF centre, float degrees);
// The axis-aligned box of the points turned by degrees about centre.
ShapePixelRect turnedBoundingRect(const QPointF* points, std::size_t count, QPointF centre, float degrees);
// The closed figure through the points in order.
QPainterPath closedPath(const QPointF* points, std::size_t count);
