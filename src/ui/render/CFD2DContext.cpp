/*
 * Holds one window's render target and turns encoded bytes, existing pictures and sizes into
 * premultiplied bitmaps. The bitmap calls need no target, and a picture that can't be made comes
 * back as a null image.
 */
#include "ui/render/CFD2DContext.h"

#include "ui/render/UID2D.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

void CFD2DContext::createFactories()
{
    if (m_factories)
        return;
    m_factories = true;
    ++m_factoryCreations;
}

long CFD2DContext::createRenderTarget(const UIRect& rect)
{
    // The old target goes first, so after a refused size renderTarget() is null, and pointers
    // obtained from it earlier are no longer valid.
    m_target.reset();
    auto target = std::make_unique<UID2DTarget>();
    if (!target->create(rect.right - rect.left, rect.bottom - rect.top))
        return kD2DErrWrongState;
    m_target = std::move(target);
    return 0;
}

QImage CFD2DContext::createBitmapFromMemory(const void* data, std::size_t size) const
{
    if (!data || size == 0 || size > static_cast<std::size_t>(kMaxDecodeMiB) * 1024 * 1024)
        return QImage();
    // The reader works on a view of the caller's bytes: no copy, nothing kept.
    const QByteArray bytes
        = QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kMaxDecodeMiB);
    // The size in the header is checked before any pixels are decoded, so a small file that
    // announces a huge picture is refused early. A format that announces no size is still held by
    // the allocation limit.
    const QSize announced = reader.size();
    if (announced.isValid() && !UID2DTarget::sizeAllowed(announced.width(), announced.height()))
        return QImage();
    QImage picture;
    if (!reader.read(&picture))
        return QImage();
    return toPremultipliedBitmap(picture);
}

std::unique_ptr<QFont> CFD2DContext::createTextFormat(const std::wstring& family, float size)
{
    createFactories();
    UID2D sizing;
    return sizing.createTextFormat(family, size);
}

QImage CFD2DContext::createBitmap(int width, int height) const
{
    return makeTransparentBitmap(width, height);
}

QImage CFD2DContext::createBitmapFromGdiplus(const QImage& bitmap) const
{
    return toPremultipliedBitmap(bitmap);
}
