// The magnifier fill: the picture region under the shape drawn enlarged into a copy of the
// shape's outline scaled about its centre and shifted by the offset, by interpolation or by a
// super-resolution network (ESPCN through OpenCV's dnn_superres).
#include "shapes/UIShapeDrawer.h"
#include "shapes/UIShapeSuperRes.h"
#include "ui/render/UID2D.h"

#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace
{

bool samePixels(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(a.cols) * a.elemSize();
    for (int row = 0; row < a.rows; ++row)
        if (std::memcmp(a.ptr(row), b.ptr(row), rowBytes) != 0)
            return false;
    return true;
}

// Fills path with the source part of picture stretched into destination (target units, identity
// transform): the picture is drawn into a layer over the path's visible bounds, which then
// textures the path's fill, so the outline keeps its antialiased edge.
void fillPathWithPicture(QPainter& painter, const QPainterPath& path, const QRectF& destination,
    const QImage& picture, const QRectF& source, float opacity)
{
    const QPaintDevice* device = painter.device();
    if (!device)
        return;
    // Bounded by the target (in floating point first: an enlarged view of a large shape may
    // reach far outside it, and a scale read from a record may be anything).
    const QRectF visible = path.boundingRect().intersected(QRectF(0, 0, device->width(), device->height()));
    if (!(visible.width() > 0.0 && visible.height() > 0.0))
        return;
    const QRect layerRect = visible.toAlignedRect();
    QImage layer(layerRect.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.fill(Qt::transparent);
    {
        QPainter onLayer(&layer);
        onLayer.setRenderHint(QPainter::SmoothPixmapTransform, true);
        onLayer.translate(-layerRect.x(), -layerRect.y());
        onLayer.drawImage(destination, picture, source);
    }
    QBrush brush(layer);
    brush.setTransform(QTransform::fromTranslate(layerRect.x(), layerRect.y()));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setOpacity(painter.opacity() * std::clamp(opacity, 0.0f, 1.0f));
    painter.fillPath(path, brush);
    painter.restore();
}

} // namespace

void UIShapeDrawer::updateMagnifiedGeometry()
{
    platform::ScopedLock guard(m_lock);
    const ShapeScreenRect screen = computeScreenRect();
    const double s = magnifierScale;
    const double k = dipScale;
    const QTransform scaled(s, 0.0, 0.0, s, (1.0 - s) * screen.dipCentreX + k * screen.width * magnifierOffsetX,
        (1.0 - s) * screen.dipCentreY + k * screen.height * magnifierOffsetY);
    magnifiedGeometry = scaled.map(shapeGeometry);
    magnifierDestination = magnifiedGeometry.boundingRect();
    magnifierBackdrop = magnifierDestination;
}

void UIShapeDrawer::computeMagnifierSource(const QPainterPath& pictureOutline)
{
    platform::ScopedLock guard(m_lock);
    const QPointF centre(frameWidth * (x + w / 2.0f), frameHeight * (y + h / 2.0f));
    magnifierSource = rotationAbout(QTransform(), centre, rotation).map(pictureOutline).boundingRect();
}

void UIShapeDrawer::clampMagnifierSource()
{
    platform::ScopedLock guard(m_lock);
    if (fillType != kFillMagnifier || frameWidth <= 0 || frameHeight <= 0)
        return;
    const double W = frameWidth;
    const double H = frameHeight;
    const double Wi = m_canvas.width;
    const double Hi = m_canvas.height;
    const double r = static_cast<double>(dipScale) * magnifierScale;
    // The destination is pulled in by the clipped part times the enlargement, so the region
    // left inside the picture stays where it was.
    QRectF& source = magnifierSource;
    QRectF& destination = magnifierDestination;
    if (source.left() < 0.0) {
        destination.setLeft(destination.left() - Wi * source.left() / W * r);
        source.setLeft(0.0);
    }
    if (source.top() < 0.0) {
        destination.setTop(destination.top() - Hi * source.top() / H * r);
        source.setTop(0.0);
    }
    if (source.right() > W) {
        destination.setRight(destination.right() - (source.right() - W) * Wi / W * r);
        source.setRight(W);
    }
    if (source.bottom() > H) {
        destination.setBottom(destination.bottom() - Hi * (source.bottom() - H) / H * r);
        source.setBottom(H);
    }
}

void UIShapeDrawer::rebuildMagnifierGeometry(const QPainterPath& pictureOutline)
{
    platform::ScopedLock guard(m_lock);
    updateMagnifiedGeometry();
    computeMagnifierSource(pictureOutline);
    clampMagnifierSource();
}

void UIShapeDrawer::rebuildTurnedGeometry(const ShapeScreenRect& screen, const QPainterPath& outline,
    const std::function<QPainterPath()>& pictureOutline)
{
    const QTransform turn = rotationTransform(QTransform(), screen);
    {
        platform::ScopedLock guard(m_lock);
        shapeGeometry = turn.map(outline);
        hasShapeGeometry = true;
    }
    if (frameBitmap)
        rebuildMagnifierGeometry(pictureOutline());
}

void UIShapeDrawer::rebuildMagnifierGeometryFromSource(const QRectF& source)
{
    platform::ScopedLock guard(m_lock);
    updateMagnifiedGeometry();
    magnifierSource = source;
    clampMagnifierSource();
}

QSize UIShapeDrawer::superResPictureSize() const
{
    return m_superRes.upsampled.size();
}

struct UIShapeDrawer::SuperResRequest {
    std::mutex lock;
    bool queued = false; // a worker job serves this request
    bool hasInput = false;
    SuperResResult input; // the next run's region, place and scale
    SuperResResult running; // the run under way (its key)
    bool hasResult = false;
    SuperResResult result;
};

void UIShapeDrawer::runSuperRes(ShapeSuperResModels& models, SuperResResult& job)
{
    cv::Mat bgr;
    cv::cvtColor(job.region, bgr, cv::COLOR_BGRA2BGR);
    cv::Mat enlarged;
    job.failed = true;
    if (!models.upsample("ESPCN", job.scale, bgr, enlarged))
        return;
    // The job may bring the last picture's pixels: reused while nothing else holds them.
    QImage& picture = job.upsampled;
    if (picture.size() != QSize(enlarged.cols, enlarged.rows) || picture.format() != QImage::Format_RGB32
        || !picture.isDetached())
        picture = QImage(enlarged.cols, enlarged.rows, QImage::Format_RGB32);
    if (picture.isNull())
        return;
    cv::Mat out(picture.height(), picture.width(), CV_8UC4, picture.bits(),
        static_cast<std::size_t>(picture.bytesPerLine()));
    cv::cvtColor(enlarged, out, cv::COLOR_BGR2BGRA);
    job.failed = false;
}

void UIShapeDrawer::serveSuperRes(
    SuperResRequest& request, ShapeSuperResModels& models, const std::function<void()>& ready)
{
    // Only the newest region asked for is run; older ones are dropped unseen.
    for (;;) {
        SuperResResult job;
        {
            std::lock_guard guard(request.lock);
            if (!request.hasInput) {
                request.queued = false;
                return;
            }
            job = std::move(request.input);
            request.hasInput = false;
            request.running = job;
        }
        runSuperRes(models, job);
        {
            std::lock_guard guard(request.lock);
            request.result = std::move(job);
            request.hasResult = true;
        }
        if (ready)
            ready();
    }
}

const QImage* UIShapeDrawer::upsampledRegion(int left, int top, int width, int height, int scale)
{
    ShapeSuperResModels& models = superResModels ? *superResModels : ShapeSuperResModels::shared();
    // The cache's lock is held through every run: the drawing thread of a canvas never asks for
    // it, the worker finds out (a missing model gives a failed result, drawn interpolated).
    if (!backgroundFills && !models.available("ESPCN", scale))
        return nullptr;
    const cv::Mat frame(frameHeight, frameWidth, CV_8UC4, const_cast<std::uint8_t*>(framePixels),
        static_cast<std::size_t>(frameStride));
    const cv::Mat region = frame(cv::Rect(left, top, width, height));
    const auto matches = [&](const SuperResResult& r) {
        return r.scale == scale && r.left == left && r.top == top && samePixels(region, r.region);
    };
    const auto shown
        = [this]() -> const QImage* { return m_superRes.failed ? nullptr : &m_superRes.upsampled; };
    if (matches(m_superRes))
        return shown();
    SuperResResult next;
    next.left = left;
    next.top = top;
    next.scale = scale;
    if (!backgroundFills) {
        // Drawn here and now: the last result's buffers take the new one.
        next.region = std::move(m_superRes.region);
        next.upsampled = std::move(m_superRes.upsampled);
        region.copyTo(next.region);
        runSuperRes(models, next);
        m_superRes = std::move(next);
        return shown();
    }
    next.region = region.clone();
    if (!m_superResRequest)
        m_superResRequest = std::make_shared<SuperResRequest>();
    const std::shared_ptr<SuperResRequest> request = m_superResRequest;
    std::lock_guard guard(request->lock);
    if (request->hasResult) {
        m_superRes = std::move(request->result);
        request->hasResult = false;
        if (matches(m_superRes))
            return shown();
    }
    // Until the run of this region is done the caller interpolates.
    if ((request->queued && matches(request->running)) || (request->hasInput && matches(request->input)))
        return nullptr;
    request->input = std::move(next);
    request->hasInput = true;
    if (!request->queued) {
        request->queued = true;
        models.worker().post(
            [request, &models, ready = onFillReady] { serveSuperRes(*request, models, ready); });
    }
    return nullptr;
}

void UIShapeDrawer::upsampleRegion(UID2D& renderer, bool editing)
{
    // The view is copied under the lock, so the hit test on the UI thread never waits for the
    // drawing; the canvas runs the network itself on a worker (backgroundFills).
    QPainterPath view;
    QRectF source;
    QRectF destination;
    {
        platform::ScopedLock guard(m_lock);
        view = magnifiedGeometry;
        source = magnifierSource;
        destination = magnifierDestination;
    }
    QPainter* painter = renderer.painter();
    if (!painter || view.isEmpty() || !frameBitmap || frameBitmap->isNull())
        return;
    if (fadeOpacity == 0.0f && editing) {
        renderer.strokeGeometry(view, markerColors[kMarkerHalo], 3.0f);
        renderer.strokeGeometry(view, markerColors[kMarkerLine], 1.0f);
    }
    // The backdrop is the view's bounds; inside the view's outline that is the view itself.
    renderer.fillGeometry(view, { 0.0f, 0.0f, 0.0f, fadeOpacity });

    const QImage* picture = frameBitmap;
    QRectF pictureRect = source;
    bool draw = source.width() > 0.0 && source.height() > 0.0 && destination.width() > 0.0
        && destination.height() > 0.0;
    if (draw && magnifierAlgorithm == 2) {
        draw = framePixels != nullptr;
        const int left = std::clamp(truncToInt(source.left()), 0, frameWidth);
        const int top = std::clamp(truncToInt(source.top()), 0, frameHeight);
        const int width = std::min(truncToInt(source.width()), frameWidth - left);
        const int height = std::min(truncToInt(source.height()), frameHeight - top);
        if (draw && width > 0 && height > 0
            && static_cast<long long>(width) * height <= kMaxSuperResSourcePixels) {
            if (const QImage* enlarged
                = upsampledRegion(left, top, width, height, ShapeSuperResModels::modelScale(magnifierScale))) {
                picture = enlarged;
                pictureRect = QRectF(enlarged->rect());
            }
        }
    }
    if (draw)
        fillPathWithPicture(*painter, view, destination, *picture, pictureRect, fadeOpacity);
    renderer.strokeGeometry(view, strokeColor.d2d, m_canvas.scale * strokeWidth);
}
