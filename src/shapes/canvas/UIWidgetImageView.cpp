/*
 * Keeps the size and offset of the shown area in step while it is zoomed, and derives rectangles
 * from them. wheel and zoomTo work out a wanted size and pass it to setShownSize, which applies
 * the lower limits and may replace the offset. pictureRect and imageGeometry only read the result.
 * Nothing here locks, so a caller sharing a view between threads must guard it.
 */
#include "shapes/canvas/UIWidgetImageView.h"

#include "ui/render/UID2D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

void UIWidgetImageView::setShownSize(int width, int height)
{
    shownSize = QSize(width, height);
    const QSize& minimum = minimumShownSize;
    // The picture's own size is the limit only if it is smaller than the widget on both axes. In
    // an 800 x 600 widget with a minimum of 200 x 150, a request for 180 x 140 gives 200 x 150 at
    // (300, 225). With a minimum of 1000 x 700, a request for 700 x 525 gives 800 x 600 at (0, 0).
    if (minimum.width() != 0 && minimum.width() < widget.width() && minimum.height() < widget.height()) {
        if (width < minimum.width() || height < minimum.height()) {
            shownSize = minimum;
            panOffset = QPoint((widget.width() - minimum.width()) / 2, (widget.height() - minimum.height()) / 2);
        }
    } else if (width < widget.width() || height < widget.height()) {
        shownSize = widget;
        panOffset = QPoint(0, 0);
    }
}

void UIWidgetImageView::fitToWidget()
{
    shownSize = widget;
    panOffset = QPoint(0, 0);
}

bool UIWidgetImageView::wheel(int delta, QPoint point)
{
    const std::int64_t width = shownSize.width();
    const std::int64_t height = shownSize.height();
    if (width <= 0 || height <= 0)
        return false;
    const std::int64_t newWidth = delta <= 0 ? width - width / 10 : width + width / 10;
    const std::int64_t newHeight = delta <= 0 ? height - height / 10 : height + height / 10;
    if (newWidth > kMaxShownSidePixels || newHeight > kMaxShownSidePixels)
        return false;
    const std::int64_t x = panOffset.x();
    const std::int64_t y = panOffset.y();
    // Worked example: width 1000, offset 0, pointer at 400. One step up gives 1100 and an offset
    // of -40, and the pointer is still at 440 / 1100 = 0.4 of the width. The 64-bit values keep
    // the product from overflowing. setShownSize follows because its limits may override this
    // offset.
    panOffset = QPoint(static_cast<int>(x - (point.x() - x) * (newWidth - width) / width),
        static_cast<int>(y - (point.y() - y) * (newHeight - height) / height));
    setShownSize(static_cast<int>(newWidth), static_cast<int>(newHeight));
    return true;
}

void UIWidgetImageView::zoomTo(float factor)
{
    // Written as negated comparisons so that NaN is refused along with zero and negative values.
    if (!(factor > 0.0f) || !std::isfinite(factor) || !(zoom > 0.0f))
        return;
    // A shown width of 800 at zoom 0.5 becomes 1600 for factor 1. zoom is not updated here, so it
    // must be refreshed before the next call.
    double width = static_cast<double>(shownSize.width()) * factor / zoom;
    double height = static_cast<double>(shownSize.height()) * factor / zoom;
    const double over = std::max(width, height) / kMaxShownSidePixels;
    if (over > 1.0) {
        // Both sides shrink by the same ratio, which keeps the proportions.
        width /= over;
        height /= over;
    }
    setShownSize(static_cast<int>(width), static_cast<int>(height));
    panOffset = QPoint((widget.width() - shownSize.width()) / 2, (widget.height() - shownSize.height()) / 2);
}

D2DRectF UIWidgetImageView::pictureRect(int pictureWidth, int pictureHeight) const
{
    const D2DRectF shown { static_cast<float>(panOffset.x()), static_cast<float>(panOffset.y()),
        static_cast<float>(panOffset.x() + shownSize.width()), static_cast<float>(panOffset.y() + shownSize.height()) };
    return fitRectToBitmap(static_cast<float>(pictureWidth), static_cast<float>(pictureHeight), shown);
}

ShapeCanvas UIWidgetImageView::imageGeometry(const Area& area, int pictureWidth, int pictureHeight) const
{
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return { -1, -1, -1, -1, 1.0f };
    const float left = panOffset.x() + shownSize.width() * area.x;
    const float top = panOffset.y() + shownSize.height() * area.y;
    const D2DRectF fitted = fitRectToBitmap(static_cast<float>(pictureWidth), static_cast<float>(pictureHeight),
        { left, top, left + shownSize.width() * area.w, top + shownSize.height() * area.h });
    return { static_cast<int>(fitted.left), static_cast<int>(fitted.top), static_cast<int>(fitted.width()),
        static_cast<int>(fitted.height()), fitted.width() / pictureWidth };
}
