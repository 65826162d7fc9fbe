// Masks (pixel runs and grey matrices) and the region fills that read the picture under a shape:
// mosaic blocks averaged on the CPU, Gaussian blur by OpenCV. Both fills paint the shape's
// outline with a brush textured by their picture, which keeps the antialiased edge.
#include "core/CFLanguage.h"
#include "shapes/UIShapeDrawer.h"
#include "ui/draw/UIGr.h"
#include "ui/render/UID2D.h"

#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace
{

int roundToInt(double v)
{
    return truncToInt(v < 0.0 ? v - 0.5 : v + 0.5);
}

} // namespace

QPainterPath UIShapeDrawer::regionOutline(const QRectF&) const
{
    return {};
}

// --- Masks ---

std::shared_ptr<UIShapeDrawer::Mask> UIShapeDrawer::createMask(int width, int height) const
{
    if (width <= 0 || height <= 0)
        return nullptr;
    const QRectF box(width * x, height * y, width * w, height * h);
    const QPainterPath outline = regionOutline(box);
    if (outline.isEmpty())
        return nullptr;
    UIGr surface(width, height);
    QPainter* painter = surface.graphics();
    if (!painter)
        return nullptr;
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setTransform(rotationAbout(QTransform(), box.center(), rotation));
    painter->fillPath(outline, Qt::white);
    painter->resetTransform();
    return createMaskFromBitmap(width, height, surface.takeBitmap());
}

std::shared_ptr<UIShapeDrawer::Mask> UIShapeDrawer::createMaskFromBitmap(
    int width, int height, const QImage& bitmap) const
{
    if (bitmap.isNull() || bitmap.depth() != 32 || bitmap.width() < width || bitmap.height() < height)
        return nullptr;
    const ShapePixelRect r = pixelBounds(static_cast<float>(width), static_cast<float>(height), 0.0f);
    const int left = std::max(0, truncToInt(r.x - 1.0));
    const int right = std::min(width, truncToInt(static_cast<double>(r.x) + r.w + 1.0));
    const int top = std::max(0, truncToInt(r.y - 1.0));
    const int bottom = std::min(height, truncToInt(static_cast<double>(r.y) + r.h + 1.0));
    auto mask = std::make_shared<Mask>();
    for (int row = top; row < bottom; ++row) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(bitmap.constScanLine(row));
        int start = -1;
        for (int column = left; column < right; ++column) {
            const bool set = line[column] != 0;
            if (set && start < 0)
                start = column;
            if (!set && start >= 0) {
                mask->append({ start, row, column - 1, 0 });
                start = -1;
            }
        }
        if (start >= 0)
            mask->append({ start, row, right - 1, 0 });
    }
    return mask;
}

cv::Mat UIShapeDrawer::createMaskMat(int width, int height, bool crop) const
{
    if (width <= 0 || height <= 0)
        return {};
    int originX = 0;
    int originY = 0;
    int endX = width;
    int endY = height;
    if (crop) {
        const ShapePixelRect r = pixelBounds(static_cast<float>(width), static_cast<float>(height), 0.0f);
        const int px = roundToInt(r.x);
        const int py = roundToInt(r.y);
        originX = std::max(px, 0);
        originY = std::max(py, 0);
        endX = std::min(px + roundToInt(r.w), width);
        endY = std::min(py + roundToInt(r.h), height);
    }
    if (endX <= originX || endY <= originY)
        return {};
    const QRectF box(truncToInt(width * x) - originX, truncToInt(height * y) - originY, truncToInt(width * w),
        truncToInt(height * h));
    const QPainterPath outline = regionOutline(box);
    if (outline.isEmpty())
        return {};
    UIGr surface(endX - originX, endY - originY);
    QPainter* painter = surface.graphics();
    if (!painter)
        return {};
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setTransform(rotationAbout(QTransform(), box.center(), rotation));
    painter->fillPath(outline, Qt::white);
    QImage bitmap = surface.takeBitmap();
    return greyMatFromBitmap(bitmap);
}

cv::Mat UIShapeDrawer::greyMatFromBitmap(QImage& bitmap)
{
    if (bitmap.isNull() || bitmap.depth() != 32)
        return {};
    const cv::Mat rgba(bitmap.height(), bitmap.width(), CV_8UC4, bitmap.bits(),
        static_cast<std::size_t>(bitmap.bytesPerLine()));
    cv::Mat grey;
    cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
    return grey;
}

QImage UIShapeDrawer::clipImage(const QImage& picture) const
{
    if (picture.isNull())
        return {};
    const int pw = picture.width();
    const int ph = picture.height();
    const QPainterPath outline = regionOutline(QRectF(pw * x, ph * y, pw * w, ph * h));
    if (outline.isEmpty())
        return {};
    UIGr surface(pw, ph);
    QPainter* painter = surface.graphics();
    if (!painter)
        return {};
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setClipPath(outline);
    painter->drawImage(QRect(0, 0, pw, ph), picture);
    return surface.takeBitmap();
}

std::wstring UIShapeDrawer::fillTypeLabel() const
{
    const CFLanguage& language = CFLanguage::instance();
    switch (fillType) {
    case kFillNone:
        return language.textByKey("VEP_FillTypeNone");
    case kFillColor:
        return language.textByKey("VEP_FillTypeColor");
    case kFillBlur:
        return language.textByKey("VEP_FillTypeBlur");
    case kFillMosaic:
        return language.textByKey("VEP_FillTypeMosaic");
    case kFillMagnifier:
        return language.textByKey("VEP_FillTypeMagnifier");
    default:
        return L"NA";
    }
}

// --- Mosaic ---

void UIShapeDrawer::prepareMosaic(const std::uint8_t* pixels, int width, int height, int stride)
{
    if (!mosaicStale || fillType != kFillMosaic)
        return;
    // The block edge never exceeds the picture, so a huge effect size from a record stays cheap.
    const double b = std::clamp(static_cast<double>(effectSize) * fadeOpacity, 1.0,
        std::max(1.0, static_cast<double>(std::max(width, height))));
    const ShapePixelRect r = pixelBounds(static_cast<float>(width), static_cast<float>(height), 0.0f);
    // Only blocks that meet the picture are walked (a shape far outside costs nothing).
    const int lastInPictureX = width > 0 ? truncToInt((width - 1) / b) : -1;
    const int lastInPictureY = height > 0 ? truncToInt((height - 1) / b) : -1;
    computeMosaicBlocks(pixels, width, height, stride, std::max(0, truncToInt(r.x / b)),
        std::max(0, truncToInt(r.y / b)), std::min(lastInPictureX, truncToInt((r.x + r.w) / b)),
        std::min(lastInPictureY, truncToInt((r.y + r.h) / b)));
    mosaicStale = false;
}

void UIShapeDrawer::computeMosaicBlocks(const std::uint8_t* pixels, int width, int height, int stride,
    int firstColumn, int firstRow, int lastColumn, int lastRow)
{
    mosaicBlocks.clear();
    mosaicColumns = std::max(0, lastColumn - firstColumn + 1);
    mosaicRows = std::max(0, lastRow - firstRow + 1);
    mosaicFirstColumn = firstColumn;
    mosaicFirstRow = firstRow;
    if (!pixels || width <= 0 || height <= 0 || stride < 4 * width || mosaicColumns == 0 || mosaicRows == 0) {
        mosaicColumns = mosaicRows = 0;
        return;
    }
    mosaicBlocks.assign(static_cast<std::size_t>(mosaicColumns) * mosaicRows * 4, 0);
    const double b = std::clamp(static_cast<double>(effectSize) * fadeOpacity, 1.0,
        std::max(1.0, static_cast<double>(std::max(width, height))));
    mosaicEdge = b;
    const int edge = truncToInt(b);
    std::uint8_t* out = mosaicBlocks.data();
    for (int r = firstRow; r <= lastRow; ++r) {
        const int y0 = truncToInt(r * b);
        const int y1 = std::min(y0 + edge, height);
        for (int c = firstColumn; c <= lastColumn; ++c, out += 4) {
            const int x0 = truncToInt(c * b);
            const int x1 = std::min(x0 + edge, width);
            std::uint64_t sb = 0, sg = 0, sr = 0, n = 0;
            for (int py = std::max(y0, 0); py < y1; ++py) {
                const std::uint8_t* row = pixels + static_cast<std::size_t>(py) * stride;
                for (int px = std::max(x0, 0); px < x1; ++px) {
                    sb += row[4 * px];
                    sg += row[4 * px + 1];
                    sr += row[4 * px + 2];
                    ++n;
                }
            }
            if (n > 0) {
                out[0] = static_cast<std::uint8_t>(sb / n);
                out[1] = static_cast<std::uint8_t>(sg / n);
                out[2] = static_cast<std::uint8_t>(sr / n);
            }
        }
    }
}

void UIShapeDrawer::drawMosaicFill(UID2D& renderer)
{
    QPainter* painter = renderer.painter();
    if (!painter || mosaicBlocks.empty() || !hasShapeGeometry)
        return;
    // One pixel per block, enlarged without smoothing: a block per rectangle, cut by the outline.
    QImage blocks(mosaicColumns, mosaicRows, QImage::Format_RGB32);
    if (blocks.isNull())
        return;
    const std::uint8_t* entry = mosaicBlocks.data();
    for (int r = 0; r < mosaicRows; ++r) {
        auto* line = reinterpret_cast<QRgb*>(blocks.scanLine(r));
        for (int c = 0; c < mosaicColumns; ++c, entry += 4)
            line[c] = qRgb(entry[2], entry[1], entry[0]); // opaque: a fade shrinks blocks instead
    }
    const double c = mosaicEdge * m_canvas.scale;
    fillShapeWithPicture(
        *painter, blocks, m_canvas.x + mosaicFirstColumn * c, m_canvas.y + mosaicFirstRow * c, c, c, false);
}

void UIShapeDrawer::fillShapeWithPicture(QPainter& painter, const QImage& picture, double left, double top,
    double scaleX, double scaleY, bool smooth)
{
    // Canvas pixels to renderer units, as the shape geometry is.
    QTransform place;
    place.scale(dipScale, dipScale);
    place.translate(left, top);
    place.scale(scaleX, scaleY);
    QBrush brush(picture);
    brush.setTransform(place);
    QPainterPath geometry;
    {
        platform::ScopedLock guard(m_lock);
        geometry = shapeGeometry;
    }
    // A brush repeats its picture: where the outline leaves the picture (letterbox, a panned
    // canvas) nothing is drawn.
    const QRectF placed = place.mapRect(QRectF(0, 0, picture.width(), picture.height()));
    const QRectF shown(
        m_canvas.x * dipScale, m_canvas.y * dipScale, m_canvas.width * dipScale, m_canvas.height * dipScale);
    painter.save();
    painter.setClipRect(placed.intersected(shown), Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.fillPath(geometry, brush);
    painter.restore();
}

// --- Blur ---

UIShapeDrawer::BlurPlan UIShapeDrawer::planBlur(double sigma, QRect region, QSize frame)
{
    BlurPlan plan;
    // Sigma is bounded by the region (a wider blur only averages it further).
    plan.sigma = std::clamp(
        std::isnan(sigma) ? 0.0 : sigma, 0.0, static_cast<double>(std::max(region.width(), region.height())));
    // A wide blur runs over a copy reduced so that its sigma stays small: the cost is bounded by
    // the source's pixels whatever strength a record asks.
    plan.reduction = std::max(1, truncToInt(std::ceil(plan.sigma / kBlurDirectSigma)));
    // The source is widened by 3 sigma of real picture, so the edges look as in a blur of the
    // whole frame.
    const int margin = truncToInt(std::ceil(3.0 * plan.sigma));
    plan.source = region.adjusted(-margin, -margin, margin, margin).intersected(QRect(QPoint(0, 0), frame));
    return plan;
}

void UIShapeDrawer::drawBlurFill(UID2D& renderer)
{
    QPainter* painter = renderer.painter();
    if (!painter || !frameBitmap || frameBitmap->isNull() || !hasShapeGeometry || frameWidth <= 0
        || frameHeight <= 0)
        return;
    const int fw = std::min(frameWidth, frameBitmap->width());
    const int fh = std::min(frameHeight, frameBitmap->height());
    const ShapePixelRect r = pixelBounds(static_cast<float>(fw), static_cast<float>(fh), 0.0f);
    const int left = std::clamp(truncToInt(r.x), 0, fw);
    const int top = std::clamp(truncToInt(r.y), 0, fh);
    const int right = std::clamp(truncToInt(std::ceil(static_cast<double>(r.x) + r.w)), 0, fw);
    const int bottom = std::clamp(truncToInt(std::ceil(static_cast<double>(r.y) + r.h)), 0, fh);
    if (right <= left || bottom <= top)
        return;
    const QRect region(left, top, right - left, bottom - top);
    const BlurPlan plan = planBlur(static_cast<double>(effectSize) * fadeOpacity, region, QSize(fw, fh));
    // A paused picture is repainted often: the last blur is kept while its input stays the same.
    BlurCache& cache = m_blurCache;
    if (cache.blurred.isNull() || cache.frameKey != frameBitmap->cacheKey() || cache.region != region
        || cache.sigma != plan.sigma || cache.frameSize != QSize(fw, fh)) {
        QImage frame = *frameBitmap;
        if (frame.format() != QImage::Format_RGB32 && frame.format() != QImage::Format_ARGB32
            && frame.format() != QImage::Format_ARGB32_Premultiplied)
            frame = frame.convertToFormat(QImage::Format_RGB32);
        const cv::Mat whole(fh, fw, CV_8UC4, const_cast<uchar*>(frame.constBits()),
            static_cast<std::size_t>(frame.bytesPerLine()));
        const QRect& s = plan.source;
        cv::Mat source = whole(cv::Rect(s.x(), s.y(), s.width(), s.height()));
        // The blurred source, then where its pixel (0, 0) lies and how many picture pixels each
        // of its pixels covers.
        cv::Mat blurred;
        cache.origin = s.topLeft();
        cache.pixelSize = QSizeF(1.0, 1.0);
        if (plan.reduction > 1) {
            const int sw = std::max(1, (s.width() + plan.reduction - 1) / plan.reduction);
            const int sh = std::max(1, (s.height() + plan.reduction - 1) / plan.reduction);
            cv::Mat reduced;
            cv::resize(source, reduced, cv::Size(sw, sh), 0.0, 0.0, cv::INTER_AREA);
            cache.pixelSize
                = QSizeF(s.width() / static_cast<double>(sw), s.height() / static_cast<double>(sh));
            const double sigmaX = plan.sigma / cache.pixelSize.width();
            const double sigmaY = plan.sigma / cache.pixelSize.height();
            cv::GaussianBlur(reduced, blurred, cv::Size(0, 0), sigmaX, sigmaY, cv::BORDER_REFLECT_101);
        } else if (plan.sigma > 0.0) {
            cv::GaussianBlur(source, blurred, cv::Size(0, 0), plan.sigma, plan.sigma, cv::BORDER_REFLECT_101);
        } else {
            blurred = source;
        }
        QImage picture(blurred.cols, blurred.rows, QImage::Format_RGB32);
        if (picture.isNull())
            return;
        cv::Mat out(picture.height(), picture.width(), CV_8UC4, picture.bits(),
            static_cast<std::size_t>(picture.bytesPerLine()));
        blurred.copyTo(out);
        cache.blurred = std::move(picture);
        cache.frameKey = frameBitmap->cacheKey();
        cache.region = region;
        cache.sigma = plan.sigma;
        cache.frameSize = QSize(fw, fh);
        lastBlur.sigma = plan.sigma;
        lastBlur.reduction = plan.reduction;
        lastBlur.blurredSize = cache.blurred.size();
        ++lastBlur.runs;
    }
    // Picture pixels to target units through the canvas.
    const double sx = m_canvas.width / static_cast<double>(frameWidth);
    const double sy = m_canvas.height / static_cast<double>(frameHeight);
    fillShapeWithPicture(*painter, cache.blurred, m_canvas.x + cache.origin.x() * sx,
        m_canvas.y + cache.origin.y() * sy, sx * cache.pixelSize.width(), sy * cache.pixelSize.height(),
        true);
}
