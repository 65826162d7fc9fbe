// TEMPORARY: see TemporaryAdapters.h.
#include "ui/TemporaryAdapters.h"

#include "platform/KnownFolders.h"

#include <QDateTime>
#include <QLinearGradient>
#include <QSettings>

#include <cmath>
#include <thread>

namespace {
std::uint32_t knownColor(std::string_view name)
{
    static const std::map<std::string, std::uint32_t, std::less<>> colors {
        { "SUBDLG_TITLE_BG", 0xFF2A3140 }, { "SUBDLG_BODY_BG", 0xFF1E232D },
        { "SUBDLG_BORDER_MAIN", 0xFF12151B }, { "SUBDLG_BORDER_SECONDARY", 0xFF3C4658 },
        { "SUBDLG_TITLE_TEXT", 0xFFE6E9EF }, { "SUBDLG_BODY_TEXT", 0xFFD0D4DC },
        { "DLG_DRAG_HANDLE", 0xFF8A94A8 }, { "CONTEXT_MENU_BG_DARK", 0xFF262C38 },
        { "CONTEXT_MENU_BG_LIGHT", 0xFF3A4252 },
    };
    auto it = colors.find(name);
    return it == colors.end() ? 0xFF000000 : it->second;
}
QImage boxImage(int state, int w, int h, const QString& text)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fills[4] = { QColor(0x34, 0x3C, 0x4C), QColor(0x44, 0x4E, 0x62), QColor(0x28, 0x2E, 0x3A),
                              QColor(0x2E, 0x6C, 0xB0) };
    p.setBrush(fills[state & 3]);
    p.setPen(QColor(0x50, 0x5A, 0x6E));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
    p.setPen(QColor(0xE6, 0xE9, 0xEF));
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, text);
    return img;
}
} // namespace

UIResourceManager* UIResourceManager::instance()
{
    static UIResourceManager registry;
    return &registry;
}

std::uint32_t UIResourceManager::color(std::string_view name)
{
    return knownColor(name);
}

const QBrush* UIResourceManager::brush(std::string_view name)
{
    return brushForArgb(color(name));
}

const QBrush* UIResourceManager::brushForArgb(std::uint32_t argb)
{
    auto& b = m_brushes[std::to_string(argb)];
    if (!b)
        b = std::make_unique<QBrush>(QColor::fromRgba(argb));
    return b.get();
}

const QBrush* UIResourceManager::gradientBrush(std::uint32_t a, std::uint32_t c, int mode)
{
    auto& b = m_brushes[std::to_string(a) + "-" + std::to_string(c) + "-" + std::to_string(mode)];
    if (!b) {
        QLinearGradient g(0, 0, mode == 0 ? 1 : 0, mode == 0 ? 0 : 1);
        g.setColorAt(0, QColor::fromRgba(a));
        g.setColorAt(1, QColor::fromRgba(c));
        b = std::make_unique<QBrush>(g);
    }
    return b.get();
}

const QPen* UIResourceManager::pen(std::uint32_t argb, float width)
{
    auto& p = m_pens[std::to_string(argb) + "-" + std::to_string(width)];
    if (!p)
        p = std::make_unique<QPen>(QBrush(QColor::fromRgba(argb)), width);
    return p.get();
}

const QFont* UIResourceManager::font(int role, float size, int style)
{
    auto& f = m_fonts[std::to_string(role) + "-" + std::to_string(size) + "-" + std::to_string(style)];
    if (!f) {
        f = std::make_unique<QFont>(QStringLiteral("DejaVu Sans"));
        f->setPixelSize(std::max(1, static_cast<int>(size * m_scale)));
        f->setBold(style & kStyleBold);
    }
    return f.get();
}

const QImage* UIResourceManager::scaledImage(std::string_view name)
{
    auto& img = m_images[std::string(name) + "|img"];
    if (!img) {
        int s = scaled(12);
        img = std::make_unique<QImage>(s, s, QImage::Format_ARGB32_Premultiplied);
        img->fill(Qt::transparent);
        QPainter p(img.get());
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0xE0, 0xB0, 0x40));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(0, 0, s, s));
    }
    return img.get();
}

const QImage* UIResourceManager::buttonTextImage(std::string_view name, int state, int w, int h,
                                                 std::wstring_view text, std::string_view, int)
{
    auto& img = m_images[std::string(name) + std::to_string(state) + "|" + std::to_string(w) + "x"
                         + std::to_string(h) + QString::fromStdWString(std::wstring(text)).toStdString()];
    if (!img)
        img = std::make_unique<QImage>(boxImage(state, w, h, QString::fromStdWString(std::wstring(text))));
    return img.get();
}

const QImage* UIResourceManager::flexBoxStateIconImage(std::string_view name, int state, int w, int h,
                                                       std::string_view icon, float, int)
{
    return buttonTextImage(name, state, w, h, QString::fromUtf8(icon.data(), icon.size()).left(1).toStdWString(),
                           icon, 0);
}

const QImage* UIResourceManager::flexBoxIconTextImage(std::string_view name, int state, int w, int h,
                                                      std::string_view, std::wstring_view text,
                                                      std::string_view key, int set)
{
    return buttonTextImage(name, state, w, h, text, key, set);
}

UIGr::UIGr(QImage* bitmap)
    : m_own(std::make_unique<QPainter>(bitmap)), m_painter(m_own.get()), m_width(bitmap->width()),
      m_height(bitmap->height())
{
    m_painter->setRenderHint(QPainter::Antialiasing);
}

UIGr::~UIGr() = default;

void UIGr::fillRect(const QBrush* brush, const QRectF& rect)
{
    if (brush)
        m_painter->fillRect(rect, *brush);
}

void UIGr::fillRect(std::uint32_t argb, const QRectF& rect)
{
    m_painter->fillRect(rect, QColor::fromRgba(argb));
}

void UIGr::drawLine(std::uint32_t argb, float x1, float y1, float x2, float y2)
{
    m_painter->setPen(QPen(QColor::fromRgba(argb), 1.0));
    m_painter->drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void UIGr::drawImageCentered(const QImage* image, float cx, float cy)
{
    if (image)
        m_painter->drawImage(QPointF(cx - image->width() * 0.5, cy - image->height() * 0.5), *image);
}

void UIGr::drawImageRect(const QImage* image, const QRectF& target, const QRectF& source)
{
    if (image)
        m_painter->drawImage(target, *image, source);
}

void UIGr::drawText(std::wstring_view text, float x, float y, float w, float h, int ha, int va, const QFont* font,
                    const QBrush* brush)
{
    if (font)
        m_painter->setFont(*font);
    m_painter->setPen(QPen(brush ? *brush : (m_defaultBrush ? *m_defaultBrush : QBrush(Qt::black)), 1));
    int flags = (ha == 1 ? Qt::AlignLeft : ha == 3 ? Qt::AlignRight : Qt::AlignHCenter)
        | (va == 1 ? Qt::AlignTop : va == 3 ? Qt::AlignBottom : Qt::AlignVCenter);
    m_painter->drawText(QRectF(x, y, w, h), flags, QString::fromStdWString(std::wstring(text)));
}

QSizeF UIGr::measureText(std::wstring_view text, const QFont* font) const
{
    QFontMetricsF fm(font ? *font : m_painter->font());
    return { fm.horizontalAdvance(QString::fromStdWString(std::wstring(text))), fm.height() };
}

void UIGr::drawTextAt(std::wstring_view text, float x, float y, const QFont* font, const QBrush* brush)
{
    QSizeF size = measureText(text, font);
    drawText(text, x, y, size.width() + 1, size.height(), 1, 1, font, brush);
}

void addRoundRectPath(QPainterPath& path, float x, float y, float w, float h, float r)
{
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
}

void UIGrDrawerSpinner::restart()
{
    m_startMs = QDateTime::currentMSecsSinceEpoch();
}

void UIGrDrawerSpinner::draw(UIGr& gr)
{
    const double t1 = 0.886226925452758, period = 2 * t1, a = 8.0;
    double e = (QDateTime::currentMSecsSinceEpoch() - m_startMs) / 1000.0;
    QPainter* p = gr.graphics();
    p->setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) {
            double l = std::fmod(e - 0.01 * j + 0.1 * i, period);
            double ang = l < t1 ? a / 2 * l * l - M_PI / 2 : a * 2 * t1 * l - a / 2 * l * l - 2.5 * M_PI;
            lastAngle = ang;
            if (mode != 1 || l >= 1.9 * t1)
                continue;
            double s = (largestDot - smallestDot) * i / 4 + smallestDot;
            s -= s / 3 * j;
            p->setBrush(QColor(red, green, blue, 255 - 80 * j));
            p->drawEllipse(QPointF(centerX + radius * std::cos(ang), centerY + radius * std::sin(ang)), s / 2, s / 2);
        }
}

int tmpProfileInt(const std::wstring& section, const std::wstring& key, int def)
{
    QSettings s(QString::fromStdWString(platform::joinPath(platform::userFolder(), L"profile.ini")),
                QSettings::IniFormat);
    return s.value(QString::fromStdWString(section + L"/" + key), def).toInt();
}

void tmpSetProfileInt(const std::wstring& section, const std::wstring& key, int value)
{
    QSettings s(QString::fromStdWString(platform::joinPath(platform::userFolder(), L"profile.ini")),
                QSettings::IniFormat);
    s.setValue(QString::fromStdWString(section + L"/" + key), value);
}

CFSharedThread* CFSharedThread::instance()
{
    static CFSharedThread t;
    return &t;
}

void CFSharedThread::postJob(std::function<void()> job)
{
    std::thread(std::move(job)).detach();
}

void drainUiJobs(platform::WindowHandle) {}
