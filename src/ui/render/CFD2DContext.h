#pragma once
// What a window needs to draw with the renderer: its render target and the conversions into
// bitmaps and text formats. The owner draws between its own begin and end of drawing on the
// target, and serialises drawing against recreation; the holder takes no lock.
#include "platform/WindowMessages.h"
#include "ui/UIRect.h"
#include "ui/render/UID2DTarget.h"

#include <QFont>
#include <QImage>

#include <cstddef>
#include <memory>
#include <string>

class CFD2DContext
{
public:
    // Largest decoded picture from memory, in MiB, and its largest side.
    static constexpr int kMaxDecodeMiB = 256;

    CFD2DContext() = default;
    ~CFD2DContext() = default;
    CFD2DContext(const CFD2DContext&) = delete;
    CFD2DContext& operator=(const CFD2DContext&) = delete;

    platform::WindowHandle window = 0;

    // Once per holder; later calls change nothing.
    void createFactories();
    bool hasFactories() const { return m_factories; }
    int factoryCreations() const { return m_factoryCreations; }
    // A new target of the rectangle's size; 0, or an error status for a refused size.
    long createRenderTarget(const UIRect& rect);
    UID2DTarget* renderTarget() const { return m_target.get(); }

    // An encoded picture (PNG, JPEG, BMP, ...) decoded to a premultiplied bitmap; null when the
    // bytes are no picture or it would be too large.
    QImage createBitmapFromMemory(const void* data, std::size_t size) const;
    // Semi-bold family at size (pixels), leading and vertically centred; null on failure.
    std::unique_ptr<QFont> createTextFormat(const std::wstring& family, float size);
    // A transparent premultiplied bitmap; null for a refused size.
    QImage createBitmap(int width, int height) const;
    // A premultiplied copy of a 32-bit picture (straight alpha converted).
    QImage createBitmapFromGdiplus(const QImage& bitmap) const;

    // Desktop DPI / 96; the DPI is 96 here and tests set others.
    float dpiScale() const { return m_desktopDpi / 96.0f; }
    void setDesktopDpi(float dpi) { m_desktopDpi = dpi > 0.0f ? dpi : 96.0f; }

private:
    std::unique_ptr<UID2DTarget> m_target;
    bool m_factories = false;
    int m_factoryCreations = 0;
    float m_desktopDpi = 96.0f;
};
