/*
 * Keeps a normal and a hover bitmap and paints one of them into the third block's rectangle.
 * setImages() also stores the context, and that choice steers draw(): with a context it paints
 * through the target's painter, otherwise through the renderer.
 */
#include "ui/render/CFD2DImageButton.h"

#include "ui/render/CFD2DContext.h"
#include "ui/render/UID2D.h"
#include "ui/theme/UIResourceManager.h"

#include <QPainter>

namespace
{

QImage registryBitmap(CFD2DContext* context, std::string_view name)
{
    const QImage* image = RES->image(name, 0);
    if (!image || !context)
        return QImage();
    return context->createBitmapFromGdiplus(*image);
}

} // namespace

void CFD2DImageButton::setImages(
    CFD2DContext* ctx, std::string_view normalImageName, std::string_view hoverImageName)
{
    context = ctx;
    // An empty name keeps the bitmap, but a name with no image, or a null context, replaces it
    // with a null one that draw() skips.
    if (!normalImageName.empty())
        normalBitmap = registryBitmap(ctx, normalImageName);
    if (!hoverImageName.empty())
        hoverBitmap = registryBitmap(ctx, hoverImageName);
}

void CFD2DImageButton::setBitmaps(const QImage& normal, const QImage& hover)
{
    normalBitmap = normal;
    hoverBitmap = hover;
}

D2DRectF CFD2DImageButton::destination() const
{
    const UIRect& r = blocks[2].rect;
    // A scale of 0 counts as 1 to avoid dividing by zero. With 1.5, edges at 30 and 60 become 20
    // and 40.
    const float s = scale != 0.0f ? scale : 1.0f;
    return { r.left / s, r.top / s, r.right / s, r.bottom / s };
}

void CFD2DImageButton::draw(bool hovered)
{
    D2DRectF dest = destination();
    const QImage& bitmap = hovered ? hoverBitmap : normalBitmap;
    const float opacity = hovered ? 1.0f : 0.5f;
    if (bitmap.isNull())
        return;
    if (context) {
        UID2DTarget* target = context->renderTarget();
        QPainter* p = target ? target->painter() : nullptr;
        // A context without an active painter draws nothing; it doesn't fall back to the renderer.
        if (!p)
            return;
        const qreal before = p->opacity();
        p->setOpacity(before * opacity);
        p->drawImage(QRectF(QPointF(dest.left, dest.top), QPointF(dest.right, dest.bottom)), bitmap);
        p->setOpacity(before);
        return;
    }
    if (!renderer)
        return;
    const float rs = renderer->scale();
    // drawBitmap() doesn't scale its destination, so the renderer's scale is applied here.
    if (rs != 1.0f)
        dest = { dest.left * rs, dest.top * rs, dest.right * rs, dest.bottom * rs };
    D2DRectF source = hovered ? hoverSource : normalSource;
    // A source never set means the whole bitmap.
    if (source.width() <= 0.0f || source.height() <= 0.0f)
        source = { 0.0f, 0.0f, static_cast<float>(bitmap.width()), static_cast<float>(bitmap.height()) };
    renderer->drawBitmap(bitmap, dest, opacity, source);
}
