// The renderer's prepared overlay pictures: titles, preset names, icons, messages, e-map pictures
// and camera cones. Built on the UI thread and read by the render thread under the control's lock.
#include "video/display/CVideoDisplayRenderer.h"

#include "core/CFAppFolders.h"
#include "core/CFData.h"
#include "core/CFLanguage.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/CSetupDeviceGroup.h"
#include "ui/theme/UIResourceManager.h"
#include "video/display/VideoDisplayItem.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace
{
// E-map pictures larger than this are not decoded (a server could send anything).
constexpr int kEmapAllocationLimitMb = 64;

// Keys come in pairs, the plain picture at the even index and its _ON form at the odd one after
// it. The index is also the one used in m_buttonBitmaps.
const char* const kButtonThemeKeys[10] = { "IMG_VIDEO_AUDIO", "IMG_VIDEO_AUDIO_ON", "IMG_VIDEO_PTZ",
    "IMG_VIDEO_PTZ_ON", "IMG_VIDEO_PLAY", "IMG_VIDEO_PLAY_ON", "IMG_VIDEO_PREVIEW", "IMG_VIDEO_PREVIEW_ON",
    "IMG_VIDEO_CONFIG", "IMG_VIDEO_CONFIG_ON" };

// Ties an event kind to its theme image and to the area that image may fill inside the 18 by 18
// icon.
struct EventIconSpec {
    int kind;
    const char* image;
    QRectF rect;
};
const char* const kEventIconThemeKeys[5]
    = { "ICON_MOTION_SMALL", "ICON_THERMOMETER", "ICON_ALERT", "ICON_LEAK", "ICON_IMAGE" };
const EventIconSpec kEventIcons[5] = { { 1, kEventIconThemeKeys[0], { 2.5, 1.5, 15, 15 } },
    { 10, kEventIconThemeKeys[1], { 0, 0, 18, 18 } }, { 11, kEventIconThemeKeys[2], { 0, 0, 18, 18 } },
    { 12, kEventIconThemeKeys[3], { 0, 0, 18, 18 } }, { 255, kEventIconThemeKeys[4], { 0, 0, 18, 18 } } };

// Falls back to 1 when the resource manager has no usable scale; a zero would shrink fonts and
// margins to nothing.
float uiScale()
{
    return RES->scale() > 0.0f ? RES->scale() : 1.0f;
}

// Rounds to whole pixels and never goes below 1, because QFont does not accept a pixel size of
// zero or less.
QFont titleFont(float pixelSize)
{
    QFont f(QString::fromStdWString(RES->fontFamilyName(kFontTitle)));
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    return f;
}

// Makes a deep copy that no longer depends on the resource manager's image; null gives a null
// image.
QImage copyOf(const QImage* image)
{
    return image ? image->copy() : QImage();
}
} // namespace

// Null means there is nothing to draw. The pointer refers to an element of m_titleBitmaps and is
// valid only until the titles are rebuilt or released, so it should not be kept between frames.
const QImage* CVideoDisplayRenderer::titleBitmap(int channel) const
{
    if (channel < 0 || channel >= int(m_titleBitmaps.size()) || m_titleBitmaps[channel].isNull())
        return nullptr;
    return &m_titleBitmaps[channel];
}

// The index is the group's index in the setup, which holds because the rebuild adds one entry per
// group, even for a group without a picture.
const QImage* CVideoDisplayRenderer::emapImage(int index) const
{
    if (index < 0 || index >= int(m_emapImages.size()) || m_emapImages[index].isNull())
        return nullptr;
    return &m_emapImages[index];
}

// Draws white text with a black outline on a transparent image. The height comes from
// m_maxTitleHeight and not from this text, so all titles are equally tall; that field must be set
// first. With scale 1, text 100 wide and a tallest title of 18, the image is 104 by 22.
QImage CVideoDisplayRenderer::makeOutlinedTextBitmap(const QString& text) const
{
    const float s = uiScale();
    const float size = m_setup ? m_setup->settings.osdFontSize : 20.0f;
    QPainterPath path;
    const QFont font = titleFont(size * s);
    path.addText(0, 0, font, text);
    const QRectF b = path.boundingRect();
    // From the pen's start to its advance, so leading and trailing blanks keep their room (the
    // preset's " / " follows the title with a blank before the slash).
    const double left = std::min(b.left(), 0.0);
    const double right = std::max(b.right(), QFontMetricsF(font).horizontalAdvance(text));
    const int w = int(right - left + 4 * s), h = int(float(m_maxTitleHeight) + 4 * s);
    if (w <= 0 || h <= 0)
        return {};
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Centres the text. The path's baseline is at y 0 and its top is negative, so b.y() is
    // subtracted: with h 22 and a text box 14 high starting at -14, the baseline lands at 4 + 14 =
    // 18.
    p.translate((w - (right - left)) / 2 - left, (h - b.height()) / 2 - b.y());
    // The outline is stroked before the fill, which then covers its inner half and leaves about
    // 1.5 * s visible around the letters.
    p.strokePath(path, QPen(Qt::black, 3 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(path, Qt::white);
    return image;
}

// The font is fixed at 30 pixels; s scales only the padding, the corners and the outline. With s
// 1, text measuring 200 by 24 gives an image of 217 by 41.
QImage CVideoDisplayRenderer::makeMessageBitmap(const QString& text, float s)
{
    QFont font(QStringLiteral("Verdana"));
    font.setBold(true);
    font.setPixelSize(30);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF b = path.boundingRect();
    // The path starts at its baseline; lay the bitmap out from the path's top-left, with room
    // around the text for its outline and clear of the box's rounded corners.
    const float w = float(b.width()), h = float(b.height()), pad = 8 * s;
    // The extra 1 makes up for the cut to whole pixels, so the box's right and bottom edges are
    // not clipped.
    QImage image(int(2 * pad + w + 1), int(2 * pad + h + 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(0, 0, w + 2 * pad, h + 2 * pad), 10 * s, 10 * s);
    p.fillPath(box, QColor(0, 0, 255, 100));
    p.translate(pad - b.x(), pad - b.y());
    p.strokePath(path, QPen(Qt::black, 3 * s));
    p.fillPath(path, Qt::white);
    return image;
}

// Titles and e-map pictures are made anew on each call. The icons, messages, buttons and
// background are made only while null, so a new scale, theme or language reaches them only after
// releaseDeviceResources.
void CVideoDisplayRenderer::rebuildOverlayBitmaps()
{
    const float s = uiScale();
    std::vector<QImage> titles;
    int maxHeight = 0;
    const float size = m_setup ? m_setup->settings.osdFontSize : 20.0f;
    if (m_setup) {
        // A first pass finds the tallest title, because makeOutlinedTextBitmap needs that height
        // before the first bitmap is drawn.
        for (const auto& device : m_setup->channels) {
            QPainterPath path;
            path.addText(0, 0, titleFont(size * s), QString::fromStdWString(device->title));
            maxHeight = std::max(maxHeight, int(std::ceil(path.boundingRect().height())));
        }
    }
    m_maxTitleHeight = maxHeight;
    if (m_setup)
        for (const auto& device : m_setup->channels)
            titles.push_back(makeOutlinedTextBitmap(QString::fromStdWString(device->title)));
    m_titleBitmaps = std::move(titles);
    m_titleBoxHeight = size * 1.2f;
    if (m_titleBoxHeight == 0.0f)
        m_titleBoxHeight = 20.0f * s;
    if (m_motionIcon.isNull()) {
        // With a font size of 20 the title box is 24 high, and 24 * 0.7 cut to a whole number
        // gives a 16 pixel icon, which uses the big picture.
        const int n = int(double(m_titleBoxHeight) * 0.7);
        if (n > 0)
            m_motionIcon = RES->stretchedImage(n >= 14 ? "ICON_MOTION_BIG" : "ICON_MOTION_SMALL", n, n);
    }
    if (m_videoIcons[0].isNull()) {
        const QImage* black = RES->tintedImage("ICON_VIDEO", 0xFF000000u);
        // Index 0 gets a light grey halo and index 1 a red one. The halo is four copies shifted
        // one pixel diagonally, with the black picture drawn over them. If the black picture is
        // missing, both icons stay null and the next call tries again.
        for (int i = 0; i < 2 && black; ++i) {
            const QImage* halo = RES->tintedImage("ICON_VIDEO", i == 0 ? 0xFFD3D3D3u : 0xFFFF0000u);
            QImage icon(black->size(), QImage::Format_ARGB32_Premultiplied);
            icon.fill(Qt::transparent);
            QPainter p(&icon);
            for (QPoint o : { QPoint(-1, -1), QPoint(-1, 1), QPoint(1, -1), QPoint(1, 1) })
                if (halo)
                    p.drawImage(o, *halo);
            p.drawImage(0, 0, *black);
            m_videoIcons[i] = icon;
        }
    }
    if (m_fullFrameMessage.isNull())
        m_fullFrameMessage = makeMessageBitmap(QString::fromStdWString(CFLanguage::instance().textByKey(
                                                   "DisplayMessageClientLiveFullFrameMode")),
            s);
    if (m_noChannelMessage.isNull())
        m_noChannelMessage = makeMessageBitmap(
            QString::fromStdWString(CFLanguage::instance().textByKey("DisplayMessageNoChannelSelected")), s);
    for (int i = 0; i < 10; ++i)
        if (m_buttonBitmaps[i].isNull())
            m_buttonBitmaps[i] = copyOf(RES->scaledImage(kButtonThemeKeys[i]));
    if (m_backgroundBitmap.isNull())
        m_backgroundBitmap = QImage(QString::fromStdWString(programFolder() + L"imageChannelBG.png"));

    std::vector<QImage> emaps;
    if (m_setup) {
        for (const auto& g : m_setup->groups) {
            QImage image;
            if (g->emapImage && g->emapImage->length() > 0) {
                QByteArray bytes(reinterpret_cast<const char*>(g->emapImage->data()), g->emapImage->length());
                QBuffer buffer(&bytes);
                QImageReader reader(&buffer);
                reader.setAllocationLimit(kEmapAllocationLimitMb);
                image = reader.read();
            }
            // Added even when the group has no picture or decoding failed, since skipping it would
            // shift the pictures of all later groups.
            emaps.push_back(image);
        }
    }
    m_emapImages = std::move(emaps);
}

// Returns the preset's name as a bitmap to follow the title, made on first use and then kept.
const QImage* CVideoDisplayRenderer::presetTitleBitmap(int channel, int preset)
{
    // Joins both numbers into one key: channel 2 with preset 15 gives 2015. The keys stay distinct
    // as long as presets are between 0 and 999.
    const int key = channel * 1000 + preset;
    auto it = m_presetTitles.find(key);
    if (it != m_presetTitles.end())
        return it->second.isNull() ? nullptr : &it->second;
    auto names = DisplayPresetNames::installed();
    std::wstring name;
    // A missing name is not stored, so the lookup is repeated next time and finds a name that has
    // arrived since.
    if (!names || !names->presetName(channel, preset, name))
        return nullptr;
    QImage image = makeOutlinedTextBitmap(QStringLiteral(" / ") + QString::fromStdWString(name));
    return &(m_presetTitles[key] = image);
}

// Each kind is drawn once and kept. An unknown kind is stored too, as a null image, which
// drawEventIcon skips.
const QImage& CVideoDisplayRenderer::eventIcon(int kind)
{
    auto it = m_eventIcons.find(kind);
    if (it != m_eventIcons.end())
        return it->second;
    QImage icon;
    for (const EventIconSpec& spec : kEventIcons) {
        if (spec.kind != kind)
            continue;
        icon = QImage(18, 18, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath disc;
        // A corner radius of 9 on an 18 pixel square makes a full circle.
        disc.addRoundedRect(QRectF(0, 0, 18, 18), 9, 9);
        p.fillPath(disc, QColor(255, 0, 0));
        if (const QImage* img = RES->tintedScaledImage(spec.image, 0xFFFFFFFFu)) {
            QSizeF sz = img->size();
            // Fits the image into the area without distorting it and centres it there. A 30 by 15
            // image in the motion area becomes 15 by 7.5, centred on (10, 9).
            sz.scale(spec.rect.size(), Qt::KeepAspectRatio);
            const QRectF target(spec.rect.center() - QPointF(sz.width() / 2, sz.height() / 2), sz);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, *img);
        }
    }
    return m_eventIcons[kind] = icon;
}

// The font is kept until releaseDeviceResources, so a changed size or scale has no effect before
// that. The returned reference ends with that call as well.
const QFont& CVideoDisplayRenderer::overlayTextFormat()
{
    if (!m_overlayTextFormat) {
        QFont f(QStringLiteral("Arial"));
        const float info = m_setup ? m_setup->settings.osdInfoFontSize : 12.0f;
        f.setPixelSize(std::max(1, int(std::lround(info * uiScale()))));
        m_overlayTextFormat = f;
    }
    return *m_overlayTextFormat;
}

// The result holds a pointer to the stored font and a callback that uses this renderer, so it must
// not outlive the renderer or be used after releaseDeviceResources.
MTOverlayTools CVideoDisplayRenderer::overlayTools()
{
    MTOverlayTools tools;
    tools.textFormat = &overlayTextFormat();
    tools.textSize = m_setup ? m_setup->settings.osdInfoFontSize : 12.0f;
    tools.uiScale = uiScale();
    tools.drawEventIcon = [this](QPainter& painter, const MTAnalyzerBox& tile, float x, float y, int kind) {
        drawEventIcon(painter, D2DRectF { tile.left, tile.top, tile.right, tile.bottom }, x, y, kind);
    };
    return tools;
}

void CVideoDisplayRenderer::drawEventIcon(QPainter& p, const D2DRectF& rect, float px, float py, int kind)
{
    const QImage& icon = eventIcon(kind);
    if (icon.isNull())
        return;
    // The icon goes 20 units above py but not above the tile's top: with the top at 40, py 100
    // draws at 80 and py 50 draws at 40.
    p.drawImage(QPointF(px, std::max(rect.top, py - 20.0f)), icon);
}

void CVideoDisplayRenderer::drawNoVideoSign(QPainter& p, const D2DRectF& rect)
{
    const QPointF c((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    const qreal r = 0.3 * rect.height(), w = 0.08 * rect.height();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 0, 0), w));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
    p.translate(c);
    p.rotate(45);
    p.drawLine(QPointF(-r, 0), QPointF(r, 0));
    p.restore();
}

// Builds one cone path per camera for the given zoom, measured from the map's top left corner, so
// a pan needs no rebuild while a zoom does. If the group is not found, the cones end up empty.
void CVideoDisplayRenderer::buildEmapGeometry(int g, float dipScale, float zoom)
{
    if (m_coneBrushes.empty()) {
        for (int i = 0; i < 30; ++i) {
            // The thirty phases run from 1/60 to 59/60. The half step keeps the two moving stops
            // off 0 and 1, where they would replace the fixed stops.
            const double d = i / 30.0 + 1.0 / 60.0;
            // Four stops that repeat with period 1: the ring moves outwards with the phase.
            QRadialGradient gradient(0, 0, 1);
            gradient.setSpread(QGradient::RepeatSpread);
            auto at = [](double x) { return x - std::floor(x); };
            QColor faint = QColor::fromRgbF(1, 0.8, 0, 0.2), strong = QColor::fromRgbF(1, 0.8, 0, 0.6);
            gradient.setColorAt(0.0, faint);
            gradient.setColorAt(at(d), strong);
            gradient.setColorAt(at(d + 0.5), faint);
            gradient.setColorAt(1.0, strong);
            m_coneBrushes.emplace_back(gradient);
        }
    }
    m_emapGroup = g;
    std::unordered_map<int, QPainterPath> cones;
    const CSetupDeviceGroup* grp = groupAt(g);
    if (grp) {
        const QImage* image = emapImage(g);
        // Without a picture the map counts as 640 by 480, so cones can still be laid out.
        const float W = image ? float(image->width()) : 640.0f, H = image ? float(image->height()) : 480.0f;
        const float w = W * zoom / dipScale, h = H * zoom / dipScale;
        for (const CSetupEmapItem& item : grp->emapItems) {
            // Paths are stored by channel, so an item without one has no key. If two items share a
            // channel, the later one replaces the earlier.
            if (item.channel == -1)
                continue;
            const QPointF a(w * item.camX, h * item.camY);
            // The range is a fraction of the map's width and serves both axes, which keeps the
            // cone circular on a map that is not square.
            const float R = w * item.camRange;
            // The direction is the cone's middle: direction 90 with a view angle of 60 starts at
            // 60 and ends at 120.
            const float start = item.camDirection - item.camViewAngle / 2;
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            path.moveTo(a);
            // Qt counts angles anticlockwise with y up; the cone's angles run towards +y.
            path.arcTo(QRectF(a.x() - R, a.y() - R, 2 * R, 2 * R), -start, -item.camViewAngle);
            path.closeSubpath();
            cones[item.channel] = path;
        }
    }
    // The paths are built in a local map and the lock is held only for the swap, so a reader sees
    // either the old set or the complete new one.
    platform::ScopedLock guard(m_conesLock);
    m_emapCones = std::move(cones);
}

bool CVideoDisplayRenderer::hasCone(int channel) const
{
    platform::ScopedLock guard(m_conesLock);
    return m_emapCones.count(channel) != 0;
}

// Drops all prepared pictures and fonts, so pointers and references handed out before are no
// longer valid. rebuildOverlayBitmaps restores the bitmaps, but cones and their brushes return
// only with buildEmapGeometry; fonts, preset names and event icons return on their next use.
void CVideoDisplayRenderer::releaseDeviceResources()
{
    m_overlayTextFormat.reset();
    m_rateTextFormat.reset();
    m_backgroundBitmap = {};
    for (auto& b : m_buttonBitmaps)
        b = {};
    m_motionIcon = {};
    for (auto& v : m_videoIcons)
        v = {};
    m_titleBitmaps.clear();
    m_fullFrameMessage = m_noChannelMessage = {};
    m_presetTitles.clear();
    m_emapImages.clear();
    {
        // The cones have their own lock, shared with hasCone and buildEmapGeometry, and it is held
        // only while they are cleared.
        platform::ScopedLock guard(m_conesLock);
        m_emapCones.clear();
    }
    m_coneBrushes.clear();
    m_eventIcons.clear();
    featuredPositions.clear();
}
