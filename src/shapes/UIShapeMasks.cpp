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
#include <cstring>

namespace
{

int roundToInt(double v)
{
    // Halves go away from zero on both sides: 2.5 becomes 3.0 and gives 3, -2.5 becomes -3.0 and
    // gives -3, while 2.4 becomes 2.9 and gives 2.
    return truncToInt(v < 0.0 ? v - 0.5 : v + 0.5);
}

} // namespace

// The base shape has no outline. createMask, createMaskMat and clipImage take an empty path as
// "nothing to cut" and return an empty result, so a shape class must override this to take part in
// them.
QPainterPath UIShapeDrawer::regionOutline(const QRectF&) const
{
    return {};
}

// --- Masks ---

std::shared_ptr<UIShapeDrawer::Mask> UIShapeDrawer::createMask(int width, int height) const
{
    if (width <= 0 || height <= 0)
        return nullptr;
    // x, y, w and h are fractions of the picture, so the same shape fits any size: x = 0.25 on a
    // width of 640 starts at pixel 160.
    const QRectF box(width * x, height * y, width * w, height * h);
    const QPainterPath outline = regionOutline(box);
    if (outline.isEmpty())
        return nullptr;
    UIGr surface(width, height);
    QPainter* painter = surface.graphics();
    if (!painter)
        return nullptr;
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The turn is about the centre of the box, in pixels, so it must be built from the scaled box
    // and not from the fractions.
    painter->setTransform(rotationAbout(QTransform(), box.center(), rotation));
    painter->fillPath(outline, Qt::white);
    painter->resetTransform();
    return createMaskFromBitmap(width, height, surface.takeBitmap());
}

std::shared_ptr<UIShapeDrawer::Mask> UIShapeDrawer::createMaskFromBitmap(
    int width, int height, const QImage& bitmap) const
{
    // The scan below reads whole 32-bit words up to width and height, so another depth or a
    // smaller bitmap is refused. A larger bitmap is accepted and its surplus is ignored.
    if (bitmap.isNull() || bitmap.depth() != 32 || bitmap.width() < width || bitmap.height() < height)
        return nullptr;
    // Only the shape's bounds are scanned, with one pixel more on each side for the antialiased
    // edge, and cut to the picture. With r.x = 10.4 and r.w = 20 the columns run from 9 up to, but
    // not including, 31.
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
            // Any non-zero word counts, so a faintly covered edge pixel belongs to the mask as
            // fully as an inner one.
            const bool set = line[column] != 0;
            if (set && start < 0)
                start = column;
            if (!set && start >= 0) {
                // A run holds its first column, its row and its last column, the last one
                // included: columns 5, 6 and 7 set with 8 clear give { 5, row, 7, 0 }.
                mask->append({ start, row, column - 1, 0 });
                start = -1;
            }
        }
        // A run that touches the right limit meets no clear pixel to end it, so it is closed here;
        // without this the shape would lose that part of the row.
        if (start >= 0)
            mask->append({ start, row, right - 1, 0 });
    }
    // When no pixel is set the result is a mask without runs, not null; null is kept for a bitmap
    // that can't be read.
    return mask;
}

// Draws the outline in white and turns it to one grey channel. With crop the matrix covers only
// the part of the picture under the shape's bounds, so its (0, 0) is that part's corner. An empty
// matrix means there was nothing to draw.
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
        // The origin is held at 0 but the end is counted from the unclamped start, so the part
        // left of the picture is cut off and not shifted in: px = -10 with a width of 50 gives
        // columns 0 to 39.
        originX = std::max(px, 0);
        originY = std::max(py, 0);
        // Far-off bounds are held near the integer limits: their sum is taken in 64 bits.
        endX = int(std::min<std::int64_t>(std::int64_t(px) + roundToInt(r.w), width));
        endY = int(std::min<std::int64_t>(std::int64_t(py) + roundToInt(r.h), height));
    }
    // Bounds wholly outside the picture end up here with the end at or before the origin; a
    // surface of that size could not be made.
    if (endX <= originX || endY <= originY)
        return {};
    // The box is moved back by the crop's origin, because the surface starts there and not at the
    // picture's corner. Position and size are cut to whole pixels first, unlike in createMask,
    // which keeps the fractions.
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
    // The header below assumes four bytes a pixel, so any other depth is turned away.
    if (bitmap.isNull() || bitmap.depth() != 32)
        return {};
    // This matrix is only a view of the bitmap's memory, and it needs the real row length as its
    // step. The bitmap must stay alive and unchanged until the conversion is done.
    const cv::Mat rgba(bitmap.height(), bitmap.width(), CV_8UC4, bitmap.bits(),
        static_cast<std::size_t>(bitmap.bytesPerLine()));
    cv::Mat grey;
    // The result gets storage of its own, so it may outlive the bitmap. A pixel whose three colour
    // channels are equal, as in a white fill, keeps that value as its grey.
    cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
    return grey;
}

// Returns an image of the picture's full size in which only the pixels inside the outline are
// painted, so positions in it match those in the picture.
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
    // The clip has to be set before the image is drawn, since it limits only what is painted after
    // it.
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
    // The blocks are kept until something marks them stale, so repeated calls return at once. For
    // another fill type the flag is left as it is, and the work is done when the shape next has a
    // mosaic fill.
    if (!mosaicStale || fillType != kFillMosaic)
        return;
    // The block edge never exceeds the picture, so a huge effect size from a record stays cheap.
    const double b = std::clamp(static_cast<double>(effectSize) * fadeOpacity, 1.0,
        std::max(1.0, static_cast<double>(std::max(width, height))));
    const ShapePixelRect r = pixelBounds(static_cast<float>(width), static_cast<float>(height), 0.0f);
    // Only blocks that meet the picture are walked (a shape far outside costs nothing).
    const int lastInPictureX = width > 0 ? truncToInt((width - 1) / b) : -1;
    // An empty picture gives -1, which puts the last index before the first and leaves no blocks
    // to walk.
    const int lastInPictureY = height > 0 ? truncToInt((height - 1) / b) : -1;
    // Pixel bounds become block indexes, both ends included. With b = 16, r.x = 40 and r.w = 50
    // the columns are 2 (40 / 16 = 2.5) to 5 (90 / 16 = 5.6); in a picture 640 wide the last
    // possible one is 39.
    computeMosaicBlocks(pixels, width, height, stride, std::max(0, truncToInt(r.x / b)),
        std::max(0, truncToInt(r.y / b)), std::min(lastInPictureX, truncToInt((r.x + r.w) / b)),
        std::min(lastInPictureY, truncToInt((r.y + r.h) / b)));
    mosaicStale = false;
}

// Averages each block into four bytes, stored row after row: the picture's first three channels in
// their own order, then a zero. drawMosaicFill relies on this layout and on the first column and
// row kept here to place the blocks.
void UIShapeDrawer::computeMosaicBlocks(const std::uint8_t* pixels, int width, int height, int stride,
    int firstColumn, int firstRow, int lastColumn, int lastRow)
{
    mosaicBlocks.clear();
    // Both indexes are inclusive, hence the + 1; a last index before the first gives a count of 0.
    mosaicColumns = std::max(0, lastColumn - firstColumn + 1);
    mosaicRows = std::max(0, lastRow - firstRow + 1);
    mosaicFirstColumn = firstColumn;
    mosaicFirstRow = firstRow;
    // On unusable input the counts go back to 0 with the list already cleared, so drawMosaicFill
    // finds it empty and paints nothing. A row must hold at least four bytes a pixel, or the reads
    // below would leave it.
    if (!pixels || width <= 0 || height <= 0 || stride < 4 * width || mosaicColumns == 0 || mosaicRows == 0) {
        mosaicColumns = mosaicRows = 0;
        return;
    }
    mosaicBlocks.assign(static_cast<std::size_t>(mosaicColumns) * mosaicRows * 4, 0);
    // This must stay the same formula as in prepareMosaic: the indexes passed in were divided by
    // that edge, and another one would move the blocks off the shape.
    const double b = std::clamp(static_cast<double>(effectSize) * fadeOpacity, 1.0,
        std::max(1.0, static_cast<double>(std::max(width, height))));
    mosaicEdge = b;
    // Blocks start at multiples of the exact edge but average a whole number of pixels: with b =
    // 10.5 they start at 0, 10, 21 and 31 and take 10 pixels each. Using the exact edge for the
    // starts keeps the error from adding up across the picture.
    const int edge = truncToInt(b);
    std::uint8_t* out = mosaicBlocks.data();
    for (int r = firstRow; r <= lastRow; ++r) {
        const int y0 = truncToInt(r * b);
        // The last block may hang over the picture's end; it then averages only the rows that
        // exist.
        const int y1 = std::min(y0 + edge, height);
        for (int c = firstColumn; c <= lastColumn; ++c, out += 4) {
            const int x0 = truncToInt(c * b);
            const int x1 = std::min(x0 + edge, width);
            // A block can be as large as the picture, and 255 times some 17 million pixels already
            // overflows 32 bits, so the sums have 64.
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
            // A block without pixels keeps the zeros it was assigned, and the division by zero is
            // avoided.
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
    // The entries are read in the order computeMosaicBlocks wrote them, so the row and column
    // loops must keep the same nesting. Bytes 2, 1 and 0 go to red, green and blue.
    const std::uint8_t* entry = mosaicBlocks.data();
    for (int r = 0; r < mosaicRows; ++r) {
        auto* line = reinterpret_cast<QRgb*>(blocks.scanLine(r));
        for (int c = 0; c < mosaicColumns; ++c, entry += 4)
            line[c] = qRgb(entry[2], entry[1], entry[0]); // opaque: a fade shrinks blocks instead
    }
    // The size of a block on the canvas: an edge of 16 at a scale of 0.5 gives 8. The same value
    // places the image, so if its first column is 2 it starts 16 to the right of the canvas's
    // edge.
    const double c = mosaicEdge * m_canvas.scale;
    fillShapeWithPicture(
        *painter, blocks, m_canvas.x + mosaicFirstColumn * c, m_canvas.y + mosaicFirstRow * c, c, c, false);
}

QRectF UIShapeDrawer::pictureClip(
    const QSizeF& picture, double left, double top, double scaleX, double scaleY, QTransform* place) const
{
    // Canvas pixels to renderer units, as the shape geometry is.
    QTransform t;
    // Each call is applied to a point before the ones written above it, so the order matters: a
    // picture position p lands at dipScale * (left + scaleX * p). With dipScale 2, left 10 and
    // scaleX 3, position 4 goes to 2 * (10 + 12) = 44.
    t.scale(dipScale, dipScale);
    t.translate(left, top);
    t.scale(scaleX, scaleY);
    // The direct blur needs only the clip and passes null here; the brush fill needs the transform
    // as well.
    if (place)
        *place = t;
    const QRectF placed = t.mapRect(QRectF(QPointF(0, 0), picture));
    const QRectF shown(
        m_canvas.x * dipScale, m_canvas.y * dipScale, m_canvas.width * dipScale, m_canvas.height * dipScale);
    // Only where the placed picture and the canvas overlap may anything be painted; without
    // overlap the rectangle is empty.
    return placed.intersected(shown);
}

void UIShapeDrawer::fillShapeWithPicture(QPainter& painter, const QImage& picture, double left, double top,
    double scaleX, double scaleY, bool smooth)
{
    QTransform place;
    // A brush repeats its picture: where the outline leaves the picture (letterbox, a panned
    // canvas) nothing is drawn.
    const QRectF clip = pictureClip(picture.size(), left, top, scaleX, scaleY, &place);
    QBrush brush(picture);
    // The brush gets the same transform the clip was computed with, so its first copy lies exactly
    // in the clip and the repeats fall outside.
    brush.setTransform(place);
    QPainterPath geometry;
    {
        // The path is copied under the lock and filled after it is released, so a slow fill
        // doesn't hold up other users of the geometry. Qt shares the path's data, which makes the
        // copy cheap.
        platform::ScopedLock guard(m_lock);
        geometry = shapeGeometry;
    }
    painter.save();
    // Intersecting keeps a clip the caller has already set; replacing it would let the fill paint
    // outside it.
    painter.setClipRect(clip, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Without smoothing the mosaic's single pixels grow into blocks with sharp edges; the blur
    // asks for smoothing so that its enlarged pixels don't show.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.fillPath(geometry, brush);
    painter.restore();
}

namespace
{

// The painter's image when it draws on one without transform, clip, opacity or blending mode,
// in a 32-bit format an opaque pixel is written to as it stands; null otherwise.
QImage* plainImageTarget(QPainter& painter)
{
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    // The cast is valid only because the device type has just been checked.
    auto* image = static_cast<QImage*>(device);
    // The image must be the only owner of its pixels: taking writable bits from a shared one makes
    // a copy first, and the writes would part from the memory the painter works on. A pixel ratio
    // other than 1 would make painter units differ from pixels.
    if ((image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32)
        || image->devicePixelRatio() != 1.0 || !image->isDetached())
        return nullptr;
    // With no transform the geometry's coordinates are the image's pixels. A clip, an opacity or
    // another blending mode would be ignored by direct writes, so such painters are left to the
    // brush fill.
    if (!painter.transform().isIdentity() || painter.hasClipping() || painter.opacity() != 1.0
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    return image;
}

// An opaque source over a premultiplied pixel by coverage, as the toolkit blends an antialiased
// edge (two channels at a time).
std::uint32_t blendByCoverage(std::uint32_t source, std::uint32_t target, std::uint32_t coverage)
{
    const std::uint32_t rest = 255 - coverage;
    // Red and blue sit in separate 16-bit lanes. The two weights add up to 255, so a lane reaches
    // at most 255 * 255 = 65025 and can't carry into its neighbour.
    std::uint32_t rb = (source & 0xFF00FFu) * coverage + (target & 0xFF00FFu) * rest;
    // Divides both lanes by 255 with rounding, without a division. Source 200 over target 100 at
    // coverage 128 gives 25600 + 12700 = 38300; adding 149 and 128 makes 38577, and the shift
    // leaves 150.
    rb = ((rb + ((rb >> 8) & 0xFF00FFu) + 0x800080u) >> 8) & 0xFF00FFu;
    std::uint32_t ag = ((source >> 8) & 0xFF00FFu) * coverage + ((target >> 8) & 0xFF00FFu) * rest;
    // Alpha and green were shifted down for the multiplication; their result is already in the
    // upper byte of each lane, where they belong, so it is masked and not shifted.
    ag = (ag + ((ag >> 8) & 0xFF00FFu) + 0x800080u) & 0xFF00FF00u;
    return rb | ag;
}

// The span widened to whole multiples of step inside 0..limit (kept when the picture is too
// small).
std::pair<int, int> wholeSteps(int start, int length, int step, int limit)
{
    // How much is missing to the next multiple: a length of 50 with step 8 needs 56, so 6. The
    // span is expected to lie inside 0..limit already.
    int missing = (length + step - 1) / step * step - length;
    // Room after the span is used first, then room before it. With a limit of 640, start 100 gives
    // { 100, 56 }, while start 590 ends at the limit and gives { 584, 56 }.
    const int after = std::min(missing, limit - (start + length));
    missing -= after;
    const int before = std::min(missing, start);
    if (missing - before > 0)
        return { start, length };
    return { start - before, length + after + before };
}

// The axes are widened independently. With whole blocks each reduced pixel stands for exactly
// reduction by reduction picture pixels, which lets the enlargement use a whole factor.
QRect wholeBlocks(const QRect& source, int reduction, QSize picture)
{
    const auto [x, width] = wholeSteps(source.x(), source.width(), reduction, picture.width());
    const auto [y, height] = wholeSteps(source.y(), source.height(), reduction, picture.height());
    return QRect(x, y, width, height);
}

bool isWhole(double v)
{
    // The small tolerance lets through values such as 3.9999999999 that are whole but for rounding
    // in the divisions before.
    return std::abs(v - std::round(v)) < 1e-6;
}

} // namespace

// Writes the blurred picture straight into the painter's image. True means the fill is done, also
// when nothing was visible; false is returned only before the first pixel is written, so
// drawBlurFill can then paint the whole fill with the brush.
bool UIShapeDrawer::fillShapeWithBlurDirect(QPainter& painter, double left, double top, double scaleX, double scaleY)
{
    QImage* target = plainImageTarget(painter);
    BlurCache& cache = m_blurCache;
    if (!target || cache.blurred.empty() || cache.blurred.type() != CV_8UC4)
        return false;
    const QRectF clip = pictureClip(QSizeF(cache.blurred.cols, cache.blurred.rows), left, top, scaleX, scaleY, nullptr);
    QPainterPath geometry;
    {
        platform::ScopedLock guard(m_lock);
        geometry = shapeGeometry;
    }
    // Grown to whole pixels so that partly covered edges are included, then cut to the target. The
    // writes below have no bounds check of their own and rely on this cut.
    const QRect box = clip.intersected(geometry.boundingRect()).toAlignedRect().intersected(target->rect());
    if (box.isEmpty())
        return true;

    // The outline's coverage, as the toolkit's antialiased fill under the same clip makes it.
    if (cache.coverageBox != box || cache.coverageClip != clip || cache.coverageGeometry != geometry) {
        QImage mask(box.size(), QImage::Format_Alpha8);
        if (mask.isNull())
            return false;
        // A new QImage holds undefined bytes, and the fill touches only the pixels under the path.
        mask.fill(0);
        {
            // The inner scope ends the painter before the mask is read.
            QPainter p(&mask);
            // The shift comes before the clip and the path, so both can be given in the target's
            // coordinates although the mask begins at the box's corner.
            p.translate(-box.x(), -box.y());
            p.setClipRect(clip);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.fillPath(geometry, Qt::white);
        }
        cache.coverage.clear();
        for (int row = 0; row < mask.height(); ++row) {
            const uchar* line = mask.constScanLine(row);
            for (int column = 0; column < mask.width();) {
                const uchar value = line[column];
                int end = column + 1;
                // Equal neighbours are joined into one run and zeros are dropped: 0 0 128 255 255
                // 255 becomes a run of length 1 at column 2 with 128 and one of length 3 at column
                // 3 with 255.
                while (end < mask.width() && line[end] == value)
                    ++end;
                if (value != 0)
                    cache.coverage.push_back({ box.y() + row, box.x() + column, end - column, value });
                column = end;
            }
        }
        cache.coverageBox = box;
        cache.coverageClip = clip;
        cache.coverageGeometry = geometry;
    }

    // The blurred pixels at the device pixels' centres (bilinear), as the smoothed brush reads
    // them: a plain resize when each blurred pixel covers whole device pixels, else an affine
    // warp of the box.
    const BlurCache::Placement placement { dipScale * scaleX, dipScale * scaleY, dipScale * left, dipScale * top, box };
    // A new blur clears enlargedFresh, and the placement includes the box, so either a new picture
    // or a move makes the samples anew.
    if (!cache.enlargedFresh || !(cache.enlargedFor == placement)) {
        cache.enlargedIsBlurred = false;
        if (isWhole(placement.scaleX) && isWhole(placement.scaleY) && placement.scaleX >= 1.0
            && placement.scaleY >= 1.0 && isWhole(placement.left) && isWhole(placement.top)) {
            const int kx = int(std::lround(placement.scaleX));
            const int ky = int(std::lround(placement.scaleY));
            const int ox = int(std::lround(placement.left));
            const int oy = int(std::lround(placement.top));
            // At one to one the blurred matrix serves as it is, without a copy; enlargedIsBlurred
            // then selects it below.
            if (kx == 1 && ky == 1) {
                cache.enlargedIsBlurred = true;
                cache.enlargedOrigin = QPoint(ox, oy);
            } else {
                // Only the blurred pixels under the box, and one more each side so that the
                // interpolation at the box's edges reads what it would in the whole.
                const int c0 = std::max(0, int(std::floor(double(box.x() - ox) / kx)) - 1);
                // The end is exclusive, while box.right() is the last pixel inside. With kx = 4,
                // ox = 0 and a box from 10 to 21, c0 is 2 - 1 = 1 and c1 is 5 + 2 = 7, so columns
                // 1 to 6 are read.
                const int c1 = std::min(cache.blurred.cols, int(std::floor(double(box.right() - ox) / kx)) + 2);
                const int r0 = std::max(0, int(std::floor(double(box.y() - oy) / ky)) - 1);
                const int r1 = std::min(cache.blurred.rows, int(std::floor(double(box.bottom() - oy) / ky)) + 2);
                if (c1 <= c0 || r1 <= r0)
                    return false;
                cv::resize(cache.blurred(cv::Range(r0, r1), cv::Range(c0, c1)), cache.enlarged,
                    cv::Size((c1 - c0) * kx, (r1 - r0) * ky), 0.0, 0.0, cv::INTER_LINEAR);
                // The columns and rows left out must be counted in, or the picture would shift: c0
                // = 1 with kx = 4 moves the origin right by 4.
                cache.enlargedOrigin = QPoint(ox + c0 * kx, oy + r0 * ky);
            }
        } else {
            cache.enlargedOrigin = box.topLeft();
            // Maps an output pixel's centre to a position in the blurred picture; the halves
            // convert between pixel indexes and centres. With a scale of 2.5, left 10 and box.x()
            // 20, the first column reads at (20.5 - 10) / 2.5 - 0.5 = 3.7.
            const cv::Matx23d toBlurred(1.0 / placement.scaleX, 0.0,
                (box.x() + 0.5 - placement.left) / placement.scaleX - 0.5, 0.0, 1.0 / placement.scaleY,
                (box.y() + 0.5 - placement.top) / placement.scaleY - 0.5);
            // The matrix already leads from output to source, which the inverse flag tells OpenCV;
            // without it the matrix would be inverted. Replicating the border keeps black from
            // mixing into the edge pixels.
            cv::warpAffine(cache.blurred, cache.enlarged, toBlurred, cv::Size(box.width(), box.height()),
                cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
        }
        cache.enlargedFor = placement;
        cache.enlargedFresh = true;
    }
    const cv::Mat& samples = cache.enlargedIsBlurred ? cache.blurred : cache.enlarged;
    const QRect covered(cache.enlargedOrigin, QSize(samples.cols, samples.rows));
    // The runs index the samples unchecked, so each pixel of the box must have one.
    if (!covered.contains(box))
        return false;

    uchar* bits = target->bits();
    const qsizetype stride = target->bytesPerLine();
    for (const BlurCache::CoverageRun& run : cache.coverage) {
        // The target is addressed in its own coordinates, the samples relative to their origin.
        auto* out = reinterpret_cast<std::uint32_t*>(bits + run.y * stride) + run.x;
        const auto* in
            = samples.ptr<std::uint32_t>(run.y - covered.y()) + (run.x - covered.x());
        if (run.coverage == 255) {
            // Eight pixels a step in the compiler's vectors: this copy is most of the fill's
            // own work.
            using Pixels = std::uint32_t __attribute__((vector_size(32)));
            int i = 0;
            // A run of 19 takes two steps of eight and leaves three pixels to the loop after this
            // one. The memcpy calls are needed because a run may start at an address that isn't
            // aligned for a vector.
            for (; i + 8 <= run.length; i += 8) {
                Pixels v;
                std::memcpy(&v, in + i, sizeof v);
                v |= 0xFF000000u;
                std::memcpy(out + i, &v, sizeof v);
            }
            for (; i < run.length; ++i)
                out[i] = in[i] | 0xFF000000u;
        } else {
            for (int i = 0; i < run.length; ++i)
                out[i] = blendByCoverage(in[i] | 0xFF000000u, out[i], run.coverage);
        }
    }
    return true;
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
    // Sigma 4 gives a margin of 12, so columns 100 to 199 become 88 to 211. At the frame's border
    // the margin is cut to what exists.
    plan.source = region.adjusted(-margin, -margin, margin, margin).intersected(QRect(QPoint(0, 0), frame));
    plan.reducedSource = plan.reduction > 1 ? wholeBlocks(plan.source, plan.reduction, frame) : plan.source;
    return plan;
}

void UIShapeDrawer::drawBlurFill(UID2D& renderer)
{
    QPainter* painter = renderer.painter();
    if (!painter || !frameBitmap || frameBitmap->isNull() || !hasShapeGeometry || frameWidth <= 0
        || frameHeight <= 0)
        return;
    // The frame's stated size may differ from the bitmap's; the smaller is used so that the source
    // rectangle can't leave the bitmap.
    const int fw = std::min(frameWidth, frameBitmap->width());
    const int fh = std::min(frameHeight, frameBitmap->height());
    const ShapePixelRect r = pixelBounds(static_cast<float>(fw), static_cast<float>(fh), 0.0f);
    const int left = std::clamp(truncToInt(r.x), 0, fw);
    const int top = std::clamp(truncToInt(r.y), 0, fh);
    // The far edges are rounded up and the near ones down, so partly touched pixels are included:
    // 10.3 to 20.2 gives 10 up to 21.
    const int right = std::clamp(truncToInt(std::ceil(static_cast<double>(r.x) + r.w)), 0, fw);
    const int bottom = std::clamp(truncToInt(std::ceil(static_cast<double>(r.y) + r.h)), 0, fh);
    if (right <= left || bottom <= top)
        return;
    const QRect region(left, top, right - left, bottom - top);
    // A fade weakens the blur itself and leaves the fill opaque.
    const BlurPlan plan = planBlur(static_cast<double>(effectSize) * fadeOpacity, region, QSize(fw, fh));
    // A paused picture is repainted often: the last blur is kept while its input stays the same.
    BlurCache& cache = m_blurCache;
    // Position and scale on the canvas aren't part of the key: zooming or panning reuses the blur
    // and only places it anew.
    if (cache.blurred.empty() || cache.frameKey != frameBitmap->cacheKey() || cache.region != region
        || cache.sigma != plan.sigma || cache.frameSize != QSize(fw, fh)) {
        // This copy shares the pixels and keeps them alive while the matrices below, which are
        // mere views, point into them.
        QImage frame = *frameBitmap;
        if (frame.format() != QImage::Format_RGB32 && frame.format() != QImage::Format_ARGB32
            && frame.format() != QImage::Format_ARGB32_Premultiplied)
            frame = frame.convertToFormat(QImage::Format_RGB32);
        const cv::Mat whole(fh, fw, CV_8UC4, const_cast<uchar*>(frame.constBits()),
            static_cast<std::size_t>(frame.bytesPerLine()));
        const QRect& s = plan.reducedSource;
        cv::Mat source = whole(cv::Rect(s.x(), s.y(), s.width(), s.height()));
        // The blurred source, then where its pixel (0, 0) lies and how many picture pixels each
        // of its pixels covers.
        cv::Mat& blurred = cache.blurred;
        cache.origin = s.topLeft();
        cache.pixelSize = QSizeF(1.0, 1.0);
        if (plan.reduction > 1) {
            // Rounded up, so a remainder gets a pixel too: 56 by 8 gives 7. If the source couldn't
            // be widened, 50 also gives 7, and pixelSize below becomes about 7.14 instead of 8.
            const int sw = std::max(1, (s.width() + plan.reduction - 1) / plan.reduction);
            const int sh = std::max(1, (s.height() + plan.reduction - 1) / plan.reduction);
            cv::Mat& reduced = cache.reduced;
            cv::resize(source, reduced, cv::Size(sw, sh), 0.0, 0.0, cv::INTER_AREA);
            cache.pixelSize
                = QSizeF(s.width() / static_cast<double>(sw), s.height() / static_cast<double>(sh));
            // Sigma is converted to reduced pixels: 40 picture pixels at a pixel size of 8 are 5.
            // Each axis has its own value because the sizes may differ.
            const double sigmaX = plan.sigma / cache.pixelSize.width();
            const double sigmaY = plan.sigma / cache.pixelSize.height();
            cv::GaussianBlur(reduced, blurred, cv::Size(0, 0), sigmaX, sigmaY, cv::BORDER_REFLECT_101);
        } else if (plan.sigma > 0.0) {
            cv::GaussianBlur(source, blurred, cv::Size(0, 0), plan.sigma, plan.sigma, cv::BORDER_REFLECT_101);
        } else {
            source.copyTo(blurred); // kept past this picture
        }
        // The enlarged samples were made from the previous blur; with an unchanged placement they
        // would otherwise be shown again.
        cache.enlargedFresh = false;
        // The key comes from the bitmap itself and not from the local frame, since a converted
        // copy has a new key each time and the cache would never match.
        cache.frameKey = frameBitmap->cacheKey();
        cache.region = region;
        cache.sigma = plan.sigma;
        cache.frameSize = QSize(fw, fh);
        lastBlur.sigma = plan.sigma;
        lastBlur.reduction = plan.reduction;
        lastBlur.blurredSize = QSize(blurred.cols, blurred.rows);
        ++lastBlur.runs;
    }
    // Picture pixels to target units through the canvas.
    const double sx = m_canvas.width / static_cast<double>(frameWidth);
    const double sy = m_canvas.height / static_cast<double>(frameHeight);
    // The blurred picture starts at its source's corner, margin included: an origin of 88 at sx =
    // 0.5 on a canvas at 20 lands at 64.
    const double placeX = m_canvas.x + cache.origin.x() * sx;
    const double placeY = m_canvas.y + cache.origin.y() * sy;
    // A reduced pixel covers several picture pixels, so the scale grows with it: sx = 0.5 and a
    // pixel size of 8 give 4.
    const double scaleX = sx * cache.pixelSize.width();
    const double scaleY = sy * cache.pixelSize.height();
    lastBlur.direct = fillShapeWithBlurDirect(*painter, placeX, placeY, scaleX, scaleY);
    if (lastBlur.direct)
        return;
    // The image borrows the cache's memory without copying, so the blurred matrix must not change
    // until the fill is done. RGB32 ignores the fourth byte.
    const QImage picture(cache.blurred.data, cache.blurred.cols, cache.blurred.rows,
        static_cast<qsizetype>(cache.blurred.step), QImage::Format_RGB32);
    fillShapeWithPicture(*painter, picture, placeX, placeY, scaleX, scaleY, true);
}
