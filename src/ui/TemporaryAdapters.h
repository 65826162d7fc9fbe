#pragma once
// TEMPORARY: stand-ins for the theme registry, the drawing helper, the spinner, the profile and
// the job queues while those land on main. Same names and signatures as the real ones, so that
// this file is deleted and the includes switched when they arrive.
#include "platform/WindowMessages.h"

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#define RES (UIResourceManager::instance())

enum UIFontRole : int { kFontTitle = 0, kFontBody = 1, kFontButtonTitle = 2, kFontAlphabet = 3, kFontNumber = 5 };
enum UIFontStyle : int { kStyleRegular = 0, kStyleBold = 1 };
enum UIAlign : int { kAlignStart = 1, kAlignCenter = 2, kAlignEnd = 3 };

class UIResourceManager {
public:
    static UIResourceManager* instance();
    float scale() const { return m_scale; }
    void setScale(float s) { m_scale = s; }
    int scaled(int n) const { return static_cast<int>(static_cast<float>(n) * m_scale); }
    std::uint32_t color(std::string_view name);
    const QBrush* brush(std::string_view name);
    const QBrush* brushForArgb(std::uint32_t argb);
    const QBrush* gradientBrush(std::uint32_t a, std::uint32_t b, int mode);
    const QPen* pen(std::uint32_t argb, float width);
    const QPen* penByName(std::string_view name, float width) { return pen(color(name), width); }
    const QFont* font(int role, float size, int style);
    const QFont* defaultFont() { return font(kFontButtonTitle, 14, kStyleBold); }
    int intValue(std::string_view, int def) { return def; }
    const QImage* scaledImage(std::string_view name);
    const QImage* buttonTextImage(std::string_view name, int state, int width, int height, std::wstring_view text,
                                  std::string_view textKey, int setIndex);
    const QImage* flexBoxStateIconImage(std::string_view name, int state, int width, int height,
                                        std::string_view icon, float factor, int setIndex);
    const QImage* flexBoxIconTextImage(std::string_view name, int state, int width, int height,
                                       std::string_view icon, std::wstring_view text, std::string_view textKey,
                                       int setIndex);
    void setBuildingButtonTextColor(std::string_view, std::string_view) {}
    const QFont* buildingFont = nullptr;

private:
    float m_scale = 1.0f;
    std::map<std::string, std::unique_ptr<QBrush>> m_brushes;
    std::map<std::string, std::unique_ptr<QPen>> m_pens;
    std::map<std::string, std::unique_ptr<QFont>> m_fonts;
    std::map<std::string, std::unique_ptr<QImage>> m_images;
};

class UIGr {
public:
    explicit UIGr(QImage* bitmap);
    UIGr(QPainter* painter, int width, int height) : m_painter(painter), m_width(width), m_height(height) {}
    ~UIGr();
    QPainter* graphics() const { return m_painter; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    void setDefaultBrush(const QBrush* b) { m_defaultBrush = b; }
    void fillRect(const QBrush* brush, const QRectF& rect);
    void fillRect(std::uint32_t argb, const QRectF& rect);
    void drawLine(std::uint32_t argb, float x1, float y1, float x2, float y2);
    void drawImageCentered(const QImage* image, float cx, float cy);
    void drawImageRect(const QImage* image, const QRectF& target, const QRectF& source);
    void drawText(std::wstring_view text, float x, float y, float width, float height, int ha, int va,
                  const QFont* font = nullptr, const QBrush* brush = nullptr);
    QSizeF measureText(std::wstring_view text, const QFont* font = nullptr) const;
    void drawTextAt(std::wstring_view text, float x, float y, const QFont* font = nullptr,
                    const QBrush* brush = nullptr);

private:
    std::unique_ptr<QPainter> m_own;
    QPainter* m_painter = nullptr;
    int m_width = 0, m_height = 0;
    const QBrush* m_defaultBrush = nullptr;
};

void addRoundRectPath(QPainterPath& path, float x, float y, float width, float height, float radius);

class UIGrDrawerSpinner {
public:
    void restart();
    void draw(UIGr& gr);
    float radius = 50, largestDot = 10, smallestDot = 10;
    int centerX = 0, centerY = 0;
    std::uint8_t red = 255, green = 255, blue = 255;
    int mode = 0;
    double lastAngle = 0;

private:
    std::int64_t m_startMs = 0;
};

int tmpProfileInt(const std::wstring& section, const std::wstring& key, int def);
void tmpSetProfileInt(const std::wstring& section, const std::wstring& key, int value);

class CFSharedThread {
public:
    static CFSharedThread* instance();
    void postJob(std::function<void()> job);
};
void drainUiJobs(platform::WindowHandle handle);
