#pragma once
// The process-wide theme registry, reached through RES: named colours, brushes, pens, fonts,
// images, stretchable and painted boxes, logos and settings, filled from the theme files at
// start-up, plus every derived drawing object made from them on demand and kept for the run.
// UI thread only. Everything returned as a plain pointer is owned by the registry and lives
// until clear(); button faces are shared (UIImageRef) and live while someone holds them.
#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QBrush;
class QFont;
class QPen;
class UIGr;
class UIFlexBox;
class UIFlexPaintBox;
class UILogo;

#define RES (UIResourceManager::instance())

// Button states shared by the theme, the box images and every button.
enum UIButtonState : int { kStateNormal = 0, kStateRollover = 1, kStateDown = 2, kStateOn = 3 };

// Font roles; each names the language key whose text is the family.
enum UIFontRole : int {
    kFontTitle = 0,
    kFontBody = 1,
    kFontButtonTitle = 2,
    kFontAlphabet = 3,
    kFontAlphabetBold = 4,
    kFontNumber = 5,
    kFontNumberBold = 6,
    kFontEditCtrl = 7,
    kFontToolTip = 8,
};

// Font style bits.
enum UIFontStyle : int { kStyleRegular = 0, kStyleBold = 1, kStyleItalic = 2, kStyleUnderline = 4, kStyleStrikeout = 8 };

// One TEXT_COLOR entry: [0] text, [1] shadow, [2] third colour.
struct UITextColor {
    std::uint32_t text = 0;
    std::uint32_t shadow = 0;
    std::uint32_t third = 0;
};

// One BUTTON_TEXT_COLOR set: an entry per button state; a missing one means the state-0 entry.
struct UIButtonTextColor {
    const UITextColor* states[4] = {nullptr, nullptr, nullptr, nullptr};
    const UITextColor* entry(int state) const;
};

// A button face. Faces carry captions that may change every second (clocks, counters), so the
// registry keeps only the most recently used ones; a widget holding a face keeps it alive.
using UIImageRef = std::shared_ptr<const QImage>;

// n x scale for n = 0..100, and 0.5, 1.5 and 2.5 x scale; filled by UIResourceManager::setScale.
extern float scaledLength[101];
extern float scaledLengthHalf;
extern float scaledLengthOneAndHalf;
extern float scaledLengthTwoAndHalf;

class UIResourceManager {
public:
    static UIResourceManager* instance();

    UIResourceManager(const UIResourceManager&) = delete;
    UIResourceManager& operator=(const UIResourceManager&) = delete;

    // --- Files, scale, lifetime ---
    // Reads one theme file; a file that cannot be opened is skipped silently.
    void loadFile(const std::wstring& path);
    // Frees every cached object and table except the settings and the logo entries.
    void clear();
    float scale() const { return m_scale; }
    // Sets the scale and fills the scaled lengths; done once at start-up.
    void setScale(float scale);
    // n x scale truncated toward zero.
    int scaled(int n) const { return static_cast<int>(static_cast<float>(n) * m_scale); }
    const QFont* defaultFont() const { return m_defaultFont; }
    void setDefaultFont(const QFont* font) { m_defaultFont = font; }

    // --- Colours, brushes, pens ---
    // "$name": pre-colour; "#text": colour text; else the colour table (a miss defines opaque black).
    std::uint32_t color(std::string_view name);
    static std::string argbHex(std::uint32_t argb);
    // The solid brush of a COLOR name; a miss makes an opaque black one under that name.
    const QBrush* brush(std::string_view name);
    const QBrush* brushForColorText(std::string_view text);
    const QBrush* brushForArgb(std::uint32_t argb);
    // Linear gradient over the unit square: mode 0 horizontal, 1 vertical, 2 and 3 diagonals.
    const QBrush* gradientBrush(std::uint32_t argb1, std::uint32_t argb2, int mode);
    // Pens by colour and width; widths that agree to two decimals share a pen.
    const QPen* pen(std::uint32_t argb, float width);
    const QPen* penByName(std::string_view name, float width);

    // --- Fonts ---
    std::wstring fontFamilyName(int role);
    const QFont* fontByFamily(const std::wstring& family, float pixelSize, int style);
    // size is in design pixels and multiplied by the scale.
    const QFont* font(int role, float size, int style);
    const QFont* fontUnscaled(int role, float size, int style);
    // Font for native edit controls: size in points at 96 dpi, never scaled.
    const QFont* gdiFont(int role, float size, int weight);

    // --- Settings (SET lines), unscaled ---
    int intValue(std::string_view name, int defaultValue);
    float floatValue(std::string_view name, float defaultValue);

    // --- Plain images ---
    const QImage* image(std::string_view name, int index);
    const QImage* scaledImage(std::string_view name);
    // A new bitmap owned by the caller; null when name has no cell 0.
    QImage stretchedImage(std::string_view name, int width, int height);
    // A cached transparent canvas per size and purpose; its owner draws into it.
    QImage* blankImage(int width, int height, std::string_view purpose);

    // --- Derived images (cached; keyed by everything that changes their pixels) ---
    const QImage* tintedImage(std::string_view name, std::uint32_t argb);
    const QImage* tintedScaledImage(std::string_view name, std::uint32_t argb, int index = 0);
    const QImage* flexBoxImage(std::string_view name, int state, int width, int height);
    // Button faces: the box of a state with a caption, an icon or a custom drawing on it.
    UIImageRef flexBoxTextImage(std::string_view name, int width, int height, std::wstring_view text,
                                std::string_view textKey, const QFont* font, std::uint32_t boxTint,
                                std::uint32_t textColor);
    UIImageRef flexBoxIconImage(std::string_view name, int width, int height, std::string_view icon,
                                std::uint32_t boxTint, std::uint32_t iconTint, bool scaleIcon);
    UIImageRef buttonTextImage(std::string_view name, int state, int width, int height, std::wstring_view text,
                               std::string_view textKey, int setIndex);
    UIImageRef flexBoxStateIconImage(std::string_view name, int state, int width, int height,
                                     std::string_view icon, float factor, int setIndex);
    UIImageRef flexBoxIconTextImage(std::string_view name, int state, int width, int height,
                                    std::string_view icon, std::wstring_view text, std::string_view textKey,
                                    int setIndex);
    // The drawer paints over the box: (surface, state, building set 0's entry, width, height).
    using CustomDrawer = std::function<void(UIGr&, int, const UITextColor*, int, int)>;
    UIImageRef flexBoxCustomImage(std::string_view name, int state, int width, int height,
                                  std::string_view textKey, const CustomDrawer& drawer);
    // Faces kept at most; the least recently used one goes first.
    static constexpr std::size_t kFaceCacheCapacity = 4096;
    std::size_t faceCacheSize() const;
    const QImage* colorBoxIconImage(std::uint32_t fill, int width, int height, float radius,
                                    std::string_view icon, std::uint32_t iconTint);

    // --- Direct drawing into a caller's surface (nothing cached) ---
    bool drawFlexBox(UIGr& gr, std::string_view name, int state, float x, float y, float width,
                     float height);
    bool drawFlexBoxStateIcon(UIGr& gr, std::string_view name, int state, int width, int height,
                              std::string_view icon, float factor, int setIndex);
    bool drawFlexBoxIconText(UIGr& gr, std::string_view name, int state, int width, int height,
                             std::string_view icon, std::wstring_view text, int setIndex);
    void drawStateIcon(UIGr& gr, int state, int width, int height, std::string_view icon, float factor,
                       int setIndex);
    // A text starting with "[DOWN]" puts the icon above the rest of the text.
    void drawIconText(UIGr& gr, int state, int width, int height, std::string_view icon,
                      std::wstring_view text, int setIndex);

    // --- Building state of button images ---
    void setBuildingButtonTextColor(std::string_view name1, std::string_view name2);
    const std::string& buildingTextColorName(int setIndex) const { return m_buildingNames[setIndex & 1]; }
    const UIButtonTextColor* buildingTextColorSet(int setIndex) const { return m_buildingSets[setIndex & 1]; }
    // Set and cleared directly by the button that builds its images.
    const QFont* buildingFont = nullptr;
    // Content width (divided by the scale) of the last icon-and-text composition.
    int lastContentWidth = 0;

    // --- Theme objects ---
    const UIFlexBox* flexBox(std::string_view name, int state);
    UIFlexPaintBox* paintBox(std::string_view name);
    const UITextColor* textColor(std::string_view name);
    const UIButtonTextColor* buttonTextColor(std::string_view name);
    const std::vector<std::unique_ptr<UILogo>>& logos() const;

    // The cutting state of the files (cells and stretch margins persist from file to file).
    // Cells are at most this many pixels a side; without a sheet a line cuts at most
    // kMaxCellsWithoutSheet of them.
    static constexpr int kMaxCellSide = 4096;
    static constexpr int kMaxCellsWithoutSheet = 256;
    struct CutState {
        int cellWidth = 0, cellHeight = 0;
        int insetLeft = 0, insetRight = 0, insetTop = 0, insetBottom = 0;
        int marginLeft = 0, marginRight = 0, marginTop = 0, marginBottom = 0;
    };
    const CutState& cutState() const { return m_cut; }

private:
    UIResourceManager();
    ~UIResourceManager();

    struct Tables;
    struct FileState;
    struct DerivedKey;
    struct FaceKey;

    const std::string* intern(std::string_view name);
    // Kept for the run: only for texts of bounded number (families, font descriptions).
    const std::wstring* internText(std::wstring_view text);
    const std::wstring* roleFamily(int role);
    void handleLine(std::wstring line, FileState& file);
    void cut(const std::vector<std::wstring>& fields, bool asFlexBox, FileState& file);
    // A line that would cut cells far outside its sheet, or more than any sheet holds: logged
    // and skipped whole.
    static void refuseLine(const std::vector<std::wstring>& fields);
    const QImage* boxStateImage(const std::string* name, int state, int width, int height);
    // A copy of the state-0 box recoloured with boxTint, then drawn on.
    UIImageRef composeTintedBox(const FaceKey& key, const std::string* name, int width, int height,
                                std::uint32_t boxTint, const std::function<void(UIGr&)>& draw);
    // A copy of the box of that state (or a transparent canvas without one), then drawn on.
    UIImageRef composeOnBox(const FaceKey& key, const std::string* name, int state, int width, int height,
                            const std::function<void(UIGr&)>& draw);
    const UITextColor* buildingEntry(int setIndex, int state) const;
    const QImage* storeCreated(const DerivedKey& key, QImage image);
    const QImage* findCreated(const DerivedKey& key);
    UIImageRef findFace(const FaceKey& key);
    UIImageRef storeFace(const FaceKey& key, QImage image);
    void drawCaption(UIGr& gr, const UITextColor& colors, const QFont* font, std::wstring_view text,
                     int width, int height);
    const QFont* captionFont() const;

    std::unique_ptr<Tables> m_t;
    float m_scale = 1.0f;
    const QFont* m_defaultFont = nullptr;
    CutState m_cut;
    std::string m_buildingNames[2];
    const UIButtonTextColor* m_buildingSets[2] = {nullptr, nullptr};
};

// Colour text of the theme files: RGB, RRGGBB or AARRGGBB (more is ignored); other lengths give 0.
std::uint32_t parseColorText(std::string_view text);
std::uint32_t parseColorText(std::wstring_view text);

// Every pixel of alpha >= 0x1F becomes argb exactly, every other pixel 00000000.
void tintBitmap(QImage* bitmap, std::uint32_t argb);
// Takes argb's colour and keeps each pixel's alpha (or the lesser alpha when argb is translucent).
void tintBitmapKeepAlpha(QImage* bitmap, std::uint32_t argb);
