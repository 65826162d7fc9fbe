/*
 * Fills tables of colours, brushes, text colours, settings, picture cells and stretchable boxes
 * from theme files, and serves them by name together with fonts, pens and images built on demand.
 * loadFile feeds handleLine, which turns each command into a table entry, while the sheet, its
 * base point and the cut sizes carry over from line to line. Names are interned, so most tables
 * key on a pointer or a few numbers. Derived images stay until clear(), while finished button
 * faces sit in a bounded cache that drops the least recently used. The button colours and font in
 * force are shared state, to be set before faces that use them are requested. clear() frees what
 * the returned raw pointers refer to, so callers must fetch those again afterwards.
 */
#include "ui/theme/UIResourceManager.h"

#include "core/CFAppFolders.h"
#include "core/CFEncoding.h"
#include "core/CFIniReader.h"
#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFStringUtil.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIFlexBox.h"
#include "ui/theme/UIFlexPaintBox.h"
#include "ui/theme/UILogo.h"
#include "ui/theme/UIThemeText.h"

#include <QBrush>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <unordered_map>
#include <unordered_set>

// Multiples of the current scale, written by setScale and zero until a UIResourceManager is
// constructed. At scale 1.25, scaledLength[10] is 12.5; the last valid index is 100.
float scaledLength[101];
float scaledLengthHalf;
float scaledLengthOneAndHalf;
float scaledLengthTwoAndHalf;

namespace {

// FNV-1a over the bytes of a name: the only place a key string is hashed, on first sight of it.
struct NameHash {
    using is_transparent = void;
    // Takes a string_view, which together with is_transparent lets the set be searched without
    // building a std::string first.
    std::size_t operator()(std::string_view s) const noexcept
    {
        std::uint64_t h = 14695981039346656037ull;
        // The unsigned type matters: a byte above 0x7F in a signed char would be sign-extended and
        // flip the upper bits of the hash as well.
        for (unsigned char c : s) {
            h ^= c;
            h *= 1099511628211ull;
        }
        return static_cast<std::size_t>(h);
    }
};

// Widens a pointer or an integer to one key word. A pointer is keyed by its address, so what it
// points to must stay put for as long as the key is in use.
template <typename T>
std::uint64_t bits(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<std::uintptr_t>(value);
    else
        return static_cast<std::uint64_t>(value);
}

// Goes through 32 bits so that a negative number is not sign-extended: -1 becomes 0xFFFFFFFF with
// the upper half zero.
std::uint64_t num(int value)
{
    return static_cast<std::uint32_t>(value);
}

// The exact bit pattern, unlike hundredths: two values that differ in the last bit make two
// different keys.
std::uint64_t floatBits(float value)
{
    std::uint32_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

// Folds one more word into a hash. The result depends on the order of the words, so keys holding
// the same numbers in other places usually hash apart.
std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

// Sizes and widths used as keys agree when they agree to two decimals, like "%0.2f" texts.
std::int64_t hundredths(float value)
{
    // Rounds to the nearest hundredth: 12.344 gives 1234 and 12.346 gives 1235.
    return std::llround(static_cast<double>(value) * 100.0);
}

// A key of numbers and interned pointers: comparing and hashing it never touches a string.
template <std::size_t N>
struct NumberKey {
    // Words a caller leaves out are zero and still take part in comparing and hashing.
    std::array<std::uint64_t, N> v{};
    bool operator==(const NumberKey&) const = default;
    struct Hash {
        std::size_t operator()(const NumberKey& k) const noexcept
        {
            std::uint64_t h = 0;
            for (auto x : k.v)
                h = mix(h, x);
            return static_cast<std::size_t>(h);
        }
    };
};
using IntsKey = NumberKey<4>;
using IntsKeyHash = IntsKey::Hash;

struct FontKey {
    std::wstring family;
    std::int64_t size;
    // Holds the style flags in the fonts table but the requested weight in gdiFonts, so the two
    // tables must stay apart.
    int style;
    bool operator==(const FontKey&) const = default;
};
struct FontKeyHash {
    std::size_t operator()(const FontKey& k) const noexcept
    {
        return static_cast<std::size_t>(
            mix(mix(std::hash<std::wstring>()(k.family), static_cast<std::uint64_t>(k.size)), static_cast<unsigned>(k.style)));
    }
};

// Indexed by font role, so the order is the role numbering. fontFamilyName checks roles against
// the last index, 8, and must change along with this list.
const char* const kFontRoleLanguageKeys[] = {
    "FontTitle", "FontBody", "FontButtonTitle", "FontAlphabet", "FontAlphabetBold",
    "FontNumber", "FontNumberBold", "FontEditCtrl", "FontToolTip",
};

std::string narrow(const std::wstring& text)
{
    return wideToAnsi(text);
}

QImage newCanvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // QImage leaves the pixels of a new image uninitialised; the fill makes them transparent.
    image.fill(0u);
    return image;
}

// The pixel loops below treat a row as 32-bit words with alpha in the top byte, which holds for
// this format and not for, say, a palette image.
QImage asArgb32(QImage image)
{
    if (image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    return image;
}

// Raises partial alpha to full and keeps the colour: 0x40FF0000 becomes 0xFFFF0000, while a pixel
// with alpha 0 is left alone.
void makeOpaqueWhereDrawn(QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (row[x] >> 24)
                row[x] |= 0xFF000000u;
    }
}

// Resized by the scale in one smooth stretch.
QImage scaledCopy(const QImage& source, float scale)
{
    // Truncates rather than rounds: 15 pixels at scale 1.25 are 18.75 and become 18. A side that
    // falls to zero gives a null image, which callers must expect.
    int w = static_cast<int>(static_cast<float>(source.width()) * scale);
    int h = static_cast<int>(static_cast<float>(source.height()) * scale);
    if (w <= 0 || h <= 0)
        return {};
    UIGr gr(w, h);
    gr.drawImageRect(&source, QRectF(0, 0, w, h));
    return gr.takeBitmap();
}

// The first word of each derived or face key. It keeps kinds apart that would otherwise share
// their remaining numbers, such as a tinted and a tinted, scaled copy of one picture.
enum DerivedOp : std::uint64_t {
    kOpScaled = 1,
    kOpTinted,
    kOpTintedScaled,
    kOpBoxState,
    kOpBoxText,
    kOpBoxIcon,
    kOpColorBoxIcon,
    kOpButtonText,
    kOpStateIcon,
    kOpIconText,
    kOpCustom,
};

// Lookups run inside paint events, where a modal message box would start a nested loop: the
// message waits in the event queue until the current event (the paint) is done.
void showMessageBoxAfterThisEvent(std::wstring text)
{
    // Without an application object there is no event queue to post to, so the message is shown at
    // once.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [text = std::move(text)] { showMessageBox(text); }, Qt::QueuedConnection);
    else
        showMessageBox(text);
}

} // namespace

// A state outside 0 to 3, or one without its own colours, falls back to state 0. That entry may
// itself be null, so callers still have to check.
const UITextColor* UIButtonTextColor::entry(int state) const
{
    if (state >= 0 && state < 4 && states[state])
        return states[state];
    return states[0];
}

// Everything a derived image depends on.
struct UIResourceManager::DerivedKey : NumberKey<12> {
};

// A face's key holds its caption and text key by value, so a dropped face leaves nothing behind
// (an interned caption would stay forever, and its address could come back for another text).
struct UIResourceManager::FaceKey {
    // The numbers include the interned box name and the font's id, both of which stay valid for as
    // long as the face is cached.
    NumberKey<12> numbers;
    std::wstring caption;
    std::string textKey;
    bool operator==(const FaceKey&) const = default;
    struct Hash {
        std::size_t operator()(const FaceKey& k) const noexcept
        {
            std::uint64_t h = NumberKey<12>::Hash()(k.numbers);
            h = mix(h, std::hash<std::wstring>()(k.caption));
            return static_cast<std::size_t>(mix(h, std::hash<std::string>()(k.textKey)));
        }
    };
};

// What the lines of one theme file share. loadFile starts with a fresh one, so no sheet or base
// point leaks into the next file; the cut sizes live in m_cut and do carry over.
struct UIResourceManager::FileState {
    QImage sheet; // null: no sheet, cells come out transparent
    int baseX = 0;
    int baseY = 0;
};

struct UIResourceManager::Tables {
    using DerivedKeyHash = NumberKey<12>::Hash;
    // A SET value parsed once while loading, so that reading it as a number costs no more than a
    // lookup.
    struct Setting {
        std::wstring text;
        int intValue;
        float floatValue;
    };
    // One remembered intern call: the address and length of the caller's text, and the interned
    // string it led to.
    struct Memo {
        const char* data = nullptr;
        std::size_t size = 0;
        const std::string* name = nullptr;
    };

    // Interned names: node addresses are stable, so tables below key on the pointer.
    std::unordered_set<std::string, NameHash, std::equal_to<>> names;
    // The slot count must stay a power of two, because intern masks the mixed address with size()
    // - 1.
    std::array<Memo, 1024> memo{};
    std::unordered_set<std::wstring> texts;

    std::unordered_map<const std::string*, std::uint32_t> colors;
    std::unordered_map<const std::string*, std::uint32_t> preColors;
    std::unordered_map<const std::string*, std::unique_ptr<QBrush>> brushes;
    // Borrows from brushes, as gradients does. The QBrush objects belong to brushes, so the three
    // tables have to be cleared together.
    std::unordered_map<std::uint32_t, const QBrush*> brushByArgb;
    std::unordered_map<IntsKey, const QBrush*, IntsKeyHash> gradients;
    std::unordered_map<IntsKey, std::unique_ptr<QPen>, IntsKeyHash> pens;
    std::unordered_map<const std::string*, std::unique_ptr<UITextColor>> textColors;
    std::unordered_map<const std::string*, std::unique_ptr<UIButtonTextColor>> buttonTextColors;
    std::unordered_map<const std::string*, Setting> settings;
    std::unordered_map<IntsKey, std::unique_ptr<QImage>, IntsKeyHash> images;
    std::unordered_map<IntsKey, std::unique_ptr<UIFlexBox>, IntsKeyHash> flexBoxes;
    std::unordered_map<const std::string*, std::unique_ptr<UIFlexPaintBox>> paintBoxes;
    std::unordered_map<IntsKey, std::unique_ptr<QImage>, IntsKeyHash> blankImages;
    // Has no size limit: an entry stays until clear(). Images that vary with captions or live
    // content belong in faces instead.
    std::unordered_map<DerivedKey, std::unique_ptr<QImage>, DerivedKeyHash> created;
    // Button faces by key, and their keys from the most recently used to the least.
    struct Face {
        UIImageRef image;
        // This face's place in faceAge, kept so that a hit can move it to the front without
        // searching the list.
        std::list<const FaceKey*>::iterator age;
    };
    std::unordered_map<FaceKey, Face, FaceKey::Hash> faces;
    // Points at the keys stored inside faces. Nodes of an unordered_map keep their address when
    // the table grows, so a pointer holds until its face is erased.
    std::list<const FaceKey*> faceAge;
    std::unordered_map<FontKey, std::unique_ptr<QFont>, FontKeyHash> fonts;
    std::unordered_map<IntsKey, const QFont*, IntsKeyHash> fontsByRole;
    // The family each role names, as of a generation of the language table.
    std::array<const std::wstring*, std::size(kFontRoleLanguageKeys)> roleFamily{};
    std::uint64_t roleFamilyGeneration = 0;
    std::unordered_map<FontKey, std::unique_ptr<QFont>, FontKeyHash> gdiFonts;
    // Fonts that are not the registry's are keyed by their description.
    std::unordered_map<const QFont*, std::uint64_t> fontIds;
    std::vector<std::unique_ptr<UILogo>> logos;

    // A number that stands for a font in face keys: 0 for no font, a small counter for the
    // registry's own fonts, and the address of the interned description for others. Two foreign
    // fonts with the same description therefore share their faces.
    std::uint64_t fontId(const QFont* font, UIResourceManager& res)
    {
        if (!font)
            return 0;
        if (auto it = fontIds.find(font); it != fontIds.end())
            return it->second;
        return bits(res.internText(font->key().toStdWString()));
    }
};

UIResourceManager* UIResourceManager::instance()
{
    // Built on the first call, which also fills the scaledLength values through the constructor.
    static UIResourceManager registry;
    return &registry;
}

UIResourceManager::UIResourceManager() : m_t(std::make_unique<Tables>())
{
    setScale(1.0f);
}

// Defaulted here rather than in the class because unique_ptr needs the complete Tables type to
// destroy it.
UIResourceManager::~UIResourceManager() = default;

// Returns the one stored copy of a name, so equal names give equal pointers. clear() leaves the
// names alone, which keeps those pointers, and the memo slots that hold them, valid for the
// manager's whole life.
const std::string* UIResourceManager::intern(std::string_view name)
{
    // A name passed from the same place (a literal) comes back at the same address: one compare
    // of the remembered text finds it without hashing.
    auto address = reinterpret_cast<std::uintptr_t>(name.data());
    // Mixes two shifts of the address with the length to choose a slot. Names that collide just
    // overwrite each other's slot and cost a hash lookup next time.
    auto& slot = m_t->memo[((address >> 3) ^ (address >> 13) ^ name.size()) & (m_t->memo.size() - 1)];
    // Address and length are not enough, because a caller's buffer may hold a different name by
    // now; comparing the bytes catches that.
    if (slot.name && slot.data == name.data() && slot.size == name.size() &&
        std::memcmp(slot.name->data(), name.data(), name.size()) == 0)
        return slot.name;
    auto it = m_t->names.find(name);
    if (it == m_t->names.end())
        it = m_t->names.emplace(name).first;
    slot = {name.data(), name.size(), &*it};
    return &*it;
}

// Has no memo in front, so each call hashes the text. Entries are not removed, which suits a
// limited set such as font families and descriptions.
const std::wstring* UIResourceManager::internText(std::wstring_view text)
{
    return &*m_t->texts.emplace(text).first;
}

// Changes just the factor and the ready-made lengths. scaledImage and tintedScaledImage do not
// have the scale in their keys, so pictures they have already cached keep the old size until
// clear().
void UIResourceManager::setScale(float scale)
{
    m_scale = scale;
    for (int n = 0; n <= 100; ++n)
        scaledLength[n] = static_cast<float>(n) * scale;
    scaledLengthHalf = 0.5f * scale;
    scaledLengthOneAndHalf = 1.5f * scale;
    scaledLengthTwoAndHalf = 2.5f * scale;
}

// Empties what a theme reload must rebuild. Interned names and texts, SET values, the cut sizes
// and the logo entries survive; since SET does not replace an existing entry, a reloaded file
// cannot change such a value.
void UIResourceManager::clear()
{
    Tables& t = *m_t;
    t.fonts.clear();
    t.fontsByRole.clear();
    t.roleFamily.fill(nullptr);
    t.gdiFonts.clear();
    t.fontIds.clear();
    t.images.clear();
    t.blankImages.clear();
    t.created.clear();
    t.faces.clear();
    t.faceAge.clear();
    t.flexBoxes.clear();
    t.paintBoxes.clear();
    t.brushes.clear();
    t.brushByArgb.clear();
    t.gradients.clear();
    t.pens.clear();
    t.colors.clear();
    t.preColors.clear();
    t.textColors.clear();
    t.buttonTextColors.clear();
    // The entries stay in the list with their settings; just the pictures are released.
    for (auto& logo : t.logos)
        logo->image = QImage();
    // What pointed into the freed tables must not outlive them.
    m_defaultFont = nullptr;
    buildingFont = nullptr;
    // Until setBuildingButtonTextColor runs again, buildingEntry returns null and button faces
    // come without their caption colours.
    m_buildingSets[0] = m_buildingSets[1] = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Theme files

void UIResourceManager::loadFile(const std::wstring& path)
{
    std::vector<std::wstring> lines;
    if (!readTextFileLines(path, lines))
        return;
    FileState file;
    for (std::wstring& line : lines)
        handleLine(std::move(line), file);
}

// Carries out one line. Lines with too few fields are dropped without a message. Load the theme
// before looking anything up: color() and brush() enter black for an unknown name, and a later
// COLOR line does not replace that entry.
void UIResourceManager::handleLine(std::wstring line, FileState& file)
{
    std::vector<std::wstring> f;
    if (!splitThemeLine(std::move(line), f))
        return;
    const std::wstring& command = f[0];
    Tables& t = *m_t;

    if (command == L"COLOR") {
        if (f.size() < 3)
            return;
        const std::string* name = intern(narrow(f[1]));
        std::uint32_t argb = parseColorText(f[2]);
        // emplace keeps an existing entry, so the first definition of a colour wins. The brush
        // follows the same rule just below.
        t.colors.emplace(name, argb);
        if (!t.brushes.count(name))
            t.brushes.emplace(name, std::make_unique<QBrush>(QColor::fromRgba(argb)));
    } else if (command == L"PRE_COLOR") {
        if (f.size() < 3)
            return;
        t.preColors.emplace(intern(narrow(f[1])), parseColorText(f[2]));
    } else if (command == L"TEXT_COLOR") {
        if (f.size() < 3)
            return;
        std::vector<std::wstring> pieces;
        // The value is three colours separated by colons: the text, its shadow and a third one.
        splitString(f[2], L":", pieces);
        if (pieces.size() < 3)
            return;
        const std::string* name = intern(narrow(f[1]));
        if (t.textColors.count(name))
            return;
        auto entry = std::make_unique<UITextColor>();
        entry->text = parseColorText(pieces[0]);
        entry->shadow = parseColorText(pieces[1]);
        entry->third = parseColorText(pieces[2]);
        t.textColors.emplace(name, std::move(entry));
    } else if (command == L"BUTTON_TEXT_COLOR") {
        if (f.size() < 3)
            return;
        std::vector<std::wstring> suffixes;
        // Four suffixes, one per state, are appended to the set's own name. For a set named Btn,
        // the value A:B:C:D refers to the text colours BtnA, BtnB, BtnC and BtnD, whose TEXT_COLOR
        // lines must come earlier.
        splitString(f[2], L":", suffixes);
        if (suffixes.size() < 4)
            return;
        std::string setName = narrow(f[1]);
        const std::string* name = intern(setName);
        if (t.buttonTextColors.count(name))
            return;
        auto set = std::make_unique<UIButtonTextColor>();
        for (int j = 0; j < 4; ++j) {
            const std::string* ref = intern(setName + narrow(suffixes[static_cast<size_t>(j)]));
            // A name not defined yet is entered empty and stays empty: later lines cannot fill it.
            auto [it, added] = t.textColors.try_emplace(ref);
            set->states[j] = added ? nullptr : it->second.get();
        }
        t.buttonTextColors.emplace(name, std::move(set));
    } else if (command == L"SET") {
        if (f.size() < 3)
            return;
        t.settings.try_emplace(intern(narrow(f[1])), Tables::Setting{f[2], parseInt(f[2]), parseFloat(f[2])});
    } else if (command == L"IMAGE_FILE") {
        if (f.size() < 2)
            return;
        QImage sheet(QString::fromStdWString(programFolder() + f[1]));
        // A picture that fails to load leaves the sheet null, and later cuts then produce
        // transparent cells. The base point returns to zero with each new sheet, so BASE_X_Y has
        // to follow IMAGE_FILE.
        file.sheet = sheet.isNull() ? QImage() : asArgb32(std::move(sheet));
        file.baseX = file.baseY = 0;
    } else if (command == L"BASE_X_Y") {
        if (f.size() < 3)
            return;
        file.baseX = parseInt(f[1]);
        file.baseY = parseInt(f[2]);
    } else if (command == L"DEFAULT_W_H") {
        // The insets are reset even when the line gives a size alone, so they cannot linger from
        // an earlier line. The margins of DEFAULT_LRTB are not touched.
        m_cut.insetLeft = m_cut.insetRight = m_cut.insetTop = m_cut.insetBottom = 0;
        if (f.size() >= 3) {
            m_cut.cellWidth = parseInt(f[1]);
            m_cut.cellHeight = parseInt(f[2]);
        }
        if (f.size() >= 7) {
            m_cut.insetLeft = parseInt(f[3]);
            m_cut.insetRight = parseInt(f[4]);
            m_cut.insetTop = parseInt(f[5]);
            m_cut.insetBottom = parseInt(f[6]);
        }
    } else if (command == L"DEFAULT_LRTB") {
        if (f.size() < 5)
            return;
        m_cut.marginLeft = parseInt(f[1]);
        m_cut.marginRight = parseInt(f[2]);
        m_cut.marginTop = parseInt(f[3]);
        m_cut.marginBottom = parseInt(f[4]);
    } else if (command == L"ADD_IMAGE" || command == L"ADD_FBOX") {
        if (f.size() < 5)
            return;
        cut(f, command == L"ADD_FBOX", file);
    } else if (command == L"ADD_PAINT_BOX") {
        if (f.size() < 3)
            return;
        std::string boxName = narrow(f[1]);
        // Several lines may describe one box: the first creates it and the rest add settings to
        // the same object.
        auto& box = t.paintBoxes[intern(boxName)];
        if (!box)
            box = std::make_unique<UIFlexPaintBox>(boxName);
        box->applySetting(f[2]);
    } else if (command == L"ADD_LOGO") {
        if (f.size() < 2)
            return;
        // Stored even when its picture was refused; such an entry has a null image.
        t.logos.push_back(std::make_unique<UILogo>(f[1], programFolder()));
    }
    // "SECTION" and anything else: nothing to do.
}

// Cuts a row or column of equal cells. The run is a direction letter and a count: H3 at 10, 20
// with base 100, 0 and 32 by 32 cells starts cells at x 110, 142 and 174, all at y 20. With insets
// of 1 each picture is 30 by 30 and starts one pixel further in.
void UIResourceManager::cut(const std::vector<std::wstring>& f, bool asFlexBox, FileState& file)
{
    const std::wstring& run = f[1];
    bool vertical = !run.empty() && (run[0] == L'V' || run[0] == L'v');
    int count = run.empty() ? 0 : parseInt(std::wstring_view(run).substr(1));
    int x = parseInt(f[2]);
    int y = parseInt(f[3]);
    const std::string* name = intern(narrow(f[4]));
    const CutState& c = m_cut;
    // The arithmetic is done in 64 bits because the numbers come from the file and could overflow
    // int before they are checked.
    const std::int64_t width = std::int64_t(c.cellWidth) - c.insetLeft - c.insetRight;
    const std::int64_t height = std::int64_t(c.cellHeight) - c.insetTop - c.insetBottom;
    if (count <= 0 || width <= 0 || height <= 0)
        return;
    // Counts and coordinates are bounded by the sheet before anything is cut: every cell must lie
    // within one cell of the sheet's edges (so no origin or rectangle leaves int), and a line
    // without a sheet cuts a bounded number of transparent cells.
    const std::int64_t firstX = std::int64_t(x) + file.baseX, firstY = std::int64_t(y) + file.baseY;
    // The origin of the last cell. The cells lie evenly between the first and the last, so
    // checking these two covers the ones between.
    const std::int64_t lastX = firstX + (vertical ? 0 : std::int64_t(count - 1) * c.cellWidth);
    const std::int64_t lastY = firstY + (vertical ? std::int64_t(count - 1) * c.cellHeight : 0);
    bool fits = c.cellWidth <= kMaxCellSide && c.cellHeight <= kMaxCellSide && c.insetLeft >= 0
        && c.insetRight >= 0 && c.insetTop >= 0 && c.insetBottom >= 0;
    if (file.sheet.isNull())
        fits = fits && count <= kMaxCellsWithoutSheet;
    else
        fits = fits && firstX >= -std::int64_t(c.cellWidth) && lastX <= file.sheet.width()
            && firstY >= -std::int64_t(c.cellHeight) && lastY <= file.sheet.height();
    // Decided before the loop, so a refused line adds no cells at all. A zero count or an empty
    // cell was already dropped above, without a log entry.
    if (!fits) {
        refuseLine(f);
        return;
    }
    for (int i = 0; i < count; ++i) {
        // The position in the run becomes the index for image() or the state for flexBox(),
        // starting at 0.
        IntsKey key{{bits(name), num(i)}};
        // A cell already cut under this name and index stays, so an earlier theme line has
        // priority over a later one.
        bool present = asFlexBox ? m_t->flexBoxes.count(key) : m_t->images.count(key);
        if (present)
            continue;
        const int originX = int(firstX + (vertical ? 0 : std::int64_t(i) * c.cellWidth));
        const int originY = int(firstY + (vertical ? std::int64_t(i) * c.cellHeight : 0));
        // Pixel for pixel, no blending; parts outside the sheet (or no sheet) stay transparent.
        QImage cell = file.sheet.isNull()
            ? newCanvas(int(width), int(height))
            : asArgb32(file.sheet.copy(originX + c.insetLeft, originY + c.insetTop, int(width), int(height)));
        if (asFlexBox)
            m_t->flexBoxes.emplace(key, std::make_unique<UIFlexBox>(std::move(cell), c.marginLeft, c.marginRight,
                                                                    c.marginTop, c.marginBottom));
        else
            m_t->images.emplace(key, std::make_unique<QImage>(std::move(cell)));
    }
}

void UIResourceManager::refuseLine(const std::vector<std::wstring>& fields)
{
    std::wstring line;
    for (const std::wstring& field : fields)
        line += (line.empty() ? L"" : L"\t") + field;
    CFLog::instance().write(0, L"theme line refused: %s", line.c_str());
}

// ---------------------------------------------------------------------------------------------
// Colours, brushes, pens

std::uint32_t UIResourceManager::color(std::string_view name)
{
    if (!name.empty() && name[0] == '$') {
        auto it = m_t->preColors.find(intern(name.substr(1)));
        return it == m_t->preColors.end() ? 0xFF000000u : it->second;
    }
    if (!name.empty() && name[0] == '#')
        return parseColorText(name.substr(1));
    return m_t->colors.try_emplace(intern(name), 0xFF000000u).first->second;
}

std::string UIResourceManager::argbHex(std::uint32_t argb)
{
    // Eight digits and the terminating zero. The order is alpha, red, green, blue, which
    // parseColorText reads back to the same value.
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", argb >> 24, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF,
                  argb & 0xFF);
    return text;
}

// Returns a usable brush for any name. The black one made for an unknown name is stored and keeps
// being returned.
const QBrush* UIResourceManager::brush(std::string_view name)
{
    auto& slot = m_t->brushes[intern(name)];
    if (!slot)
        slot = std::make_unique<QBrush>(QColor::fromRgba(0xFF000000u));
    return slot.get();
}

// Shares the brushes table with the colour names, the hex text serving as the name, so equal texts
// give one brush. A COLOR entry with the same spelling would be returned in its place.
const QBrush* UIResourceManager::brushForColorText(std::string_view text)
{
    auto& slot = m_t->brushes[intern(text)];
    if (!slot)
        slot = std::make_unique<QBrush>(QColor::fromRgba(parseColorText(text)));
    return slot.get();
}

// The hex text is built just on the first request for a colour; later ones are a single integer
// lookup.
const QBrush* UIResourceManager::brushForArgb(std::uint32_t argb)
{
    auto& slot = m_t->brushByArgb[argb];
    if (!slot)
        slot = brushForColorText(argbHex(argb));
    return slot;
}

// Mode 0 runs left to right, 1 top to bottom, 2 from the top-left corner to the bottom-right, and
// 3 from the top-right to the bottom-left. Any other mode draws like 0 but is stored under a text
// without a suffix.
const QBrush* UIResourceManager::gradientBrush(std::uint32_t argb1, std::uint32_t argb2, int mode)
{
    IntsKey key{{argb1, argb2, num(mode)}};
    auto& slot = m_t->gradients[key];
    if (slot)
        return slot;
    static const char* const kSuffix[] = {"H", "V", "FD", "BD"};
    // Black to white in mode 1 becomes FF000000-FFFFFFFFV. The mode has to be in the text, or the
    // directions would share one brush.
    std::string text = argbHex(argb1) + "-" + argbHex(argb2) + (mode >= 0 && mode < 4 ? kSuffix[mode] : "");
    auto& brush = m_t->brushes[intern(text)];
    if (!brush) {
        // Over the unit square; whoever fills an area scales the brush to it.
        QPointF from(0, 0), to(1, 0);
        if (mode == 1)
            to = QPointF(0, 1);
        else if (mode == 2)
            to = QPointF(1, 1);
        else if (mode == 3)
            from = QPointF(1, 0), to = QPointF(0, 1);
        QLinearGradient gradient(from, to);
        gradient.setColorAt(0, QColor::fromRgba(argb1));
        gradient.setColorAt(1, QColor::fromRgba(argb2));
        gradient.setSpread(QGradient::RepeatSpread);
        brush = std::make_unique<QBrush>(gradient);
    }
    slot = brush.get();
    return slot;
}

const QPen* UIResourceManager::pen(std::uint32_t argb, float width)
{
    // Widths 1.001 and 1.004 both give 100 and share a pen, which keeps the width that was asked
    // for first.
    IntsKey key{{argb, static_cast<std::uint64_t>(hundredths(width))}};
    auto& slot = m_t->pens[key];
    if (!slot) {
        // Flat caps end a line exactly at its end points and mitre joins keep corners sharp;
        // QPen's own defaults are square caps and bevelled joins.
        slot = std::make_unique<QPen>(QBrush(QColor::fromRgba(argb)), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    }
    return slot.get();
}

const QPen* UIResourceManager::penByName(std::string_view name, float width)
{
    return pen(color(name), width);
}

// ---------------------------------------------------------------------------------------------
// Fonts

std::wstring UIResourceManager::fontFamilyName(int role)
{
    // An unknown role gives an empty family name, which the font functions pass on to QFont.
    if (role < 0 || role > 8)
        return {};
    return CFLanguage::instance().textByKey(kFontRoleLanguageKeys[role]);
}

// Returns the one font for a family, size and style. Sizes are keyed by hundredths but set as
// whole pixels, so 12.2 and 12.4 are two entries that both use 12 pixels.
const QFont* UIResourceManager::fontByFamily(const std::wstring& family, float pixelSize, int style)
{
    auto& slot = m_t->fonts[FontKey{family, hundredths(pixelSize), style}];
    if (!slot) {
        auto font = std::make_unique<QFont>(QString::fromStdWString(family));
        // QFont does not accept a pixel size of zero or less, hence the minimum of 1.
        font->setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
        font->setBold((style & kStyleBold) != 0);
        font->setItalic((style & kStyleItalic) != 0);
        font->setUnderline((style & kStyleUnderline) != 0);
        font->setStrikeOut((style & kStyleStrikeout) != 0);
        font->setStyleStrategy(QFont::PreferAntialias);
        slot = std::move(font);
        // Numbered from 1, since 0 means no font. The numbers stay unique because fontIds is
        // emptied as a whole, together with both font tables and the faces keyed by them.
        m_t->fontIds.emplace(slot.get(), m_t->fontIds.size() + 1);
    }
    return slot.get();
}

const std::wstring* UIResourceManager::roleFamily(int role)
{
    // Keyed by the family too: a font asked before the language table named the families (or
    // after it changed them) must not keep the family of that time.
    const std::uint64_t generation = CFLanguage::instance().generation();
    // A new generation means the language table may name other families, so the remembered ones
    // are dropped and read again on demand.
    if (generation != m_t->roleFamilyGeneration) {
        m_t->roleFamily.fill(nullptr);
        m_t->roleFamilyGeneration = generation;
    }
    if (role < 0 || role >= static_cast<int>(m_t->roleFamily.size()))
        return internText(L"");
    const std::wstring*& family = m_t->roleFamily[static_cast<std::size_t>(role)];
    // Interning gives each family text a lasting address, which font() uses as a key word.
    // Returning to a former language finds the former fonts again.
    if (!family)
        family = internText(fontFamilyName(role));
    return family;
}

const QFont* UIResourceManager::font(int role, float size, int style)
{
    // The scale is applied before the key is made, so after a scale change a role gets a new font
    // without a clear().
    float pixels = size * m_scale;
    const std::wstring* family = roleFamily(role);
    IntsKey key{{num(role), static_cast<std::uint64_t>(hundredths(pixels)), num(style), bits(family)}};
    auto& slot = m_t->fontsByRole[key];
    if (!slot)
        slot = fontByFamily(*family, pixels, style);
    return slot;
}

const QFont* UIResourceManager::fontUnscaled(int role, float size, int style)
{
    // Skips the role table and asks for the family name on each call, so font() is the cheaper one
    // for repeated use.
    return fontByFamily(fontFamilyName(role), size, style);
}

// Fits the font's total height, rather than its nominal size, to the requested points. It takes no
// account of the scale.
const QFont* UIResourceManager::gdiFont(int role, float size, int weight)
{
    std::wstring family = fontFamilyName(role);
    auto& slot = m_t->gdiFonts[FontKey{family, hundredths(size), weight}];
    if (!slot) {
        // Points at 96 dpi give the cell height (ascent plus descent) in pixels.
        int cellHeight = static_cast<int>(size * 96.0f / 72.0f);
        auto font = std::make_unique<QFont>(QString::fromStdWString(family));
        // A weight of zero or less means normal, 400; others are held within 100 to 900, the range
        // QFont accepts.
        font->setWeight(static_cast<QFont::Weight>(std::clamp(weight <= 0 ? 400 : weight, 100, 900)));
        font->setPixelSize(std::max(1, cellHeight));
        QFontMetricsF metrics(*font);
        // One proportional correction: 12 points give a cell of 16 pixels, and if the font set at
        // 16 measures 20 high, 16 * 16 / 20 is 12.8 and the size becomes 13.
        if (metrics.height() > 0)
            font->setPixelSize(std::max(1, static_cast<int>(std::lround(cellHeight * cellHeight / metrics.height()))));
        slot = std::move(font);
        m_t->fontIds.emplace(slot.get(), m_t->fontIds.size() + 1);
    }
    return slot.get();
}

// ---------------------------------------------------------------------------------------------
// Settings

int UIResourceManager::intValue(std::string_view name, int defaultValue)
{
    auto it = m_t->settings.find(intern(name));
    return it == m_t->settings.end() ? defaultValue : it->second.intValue;
}

float UIResourceManager::floatValue(std::string_view name, float defaultValue)
{
    auto it = m_t->settings.find(intern(name));
    return it == m_t->settings.end() ? defaultValue : it->second.floatValue;
}

// ---------------------------------------------------------------------------------------------
// Plain images

const QImage* UIResourceManager::image(std::string_view name, int index)
{
    // An index past the end of the cut run simply is not in the table and gives null. The picture
    // belongs to the table and must not be kept across clear().
    auto it = m_t->images.find(IntsKey{{bits(intern(name)), num(index)}});
    return it == m_t->images.end() ? nullptr : it->second.get();
}

const QImage* UIResourceManager::findCreated(const DerivedKey& key)
{
    auto it = m_t->created.find(key);
    return it == m_t->created.end() ? nullptr : it->second.get();
}

const QImage* UIResourceManager::storeCreated(const DerivedKey& key, QImage image)
{
    // A failed image is not stored, so the next request tries to build it again.
    if (image.isNull())
        return nullptr;
    auto& slot = m_t->created[key];
    // The image is allocated on its own, so the returned pointer survives growth of the table.
    slot = std::make_unique<QImage>(std::move(image));
    return slot.get();
}

UIImageRef UIResourceManager::findFace(const FaceKey& key)
{
    auto it = m_t->faces.find(key);
    if (it == m_t->faces.end())
        return nullptr;
    // splice relinks the node without copying it, so the age iterator stored in the face stays
    // valid.
    m_t->faceAge.splice(m_t->faceAge.begin(), m_t->faceAge, it->second.age);
    return it->second.image;
}

// Puts the face at the front of the age list and then trims the cache. A key that is already
// present gets the new image, and whoever holds the old one keeps it through the shared reference.
UIImageRef UIResourceManager::storeFace(const FaceKey& key, QImage image)
{
    if (image.isNull())
        return nullptr;
    auto face = std::make_shared<const QImage>(std::move(image));
    auto [it, added] = m_t->faces.try_emplace(key);
    if (added) {
        m_t->faceAge.push_front(&it->first);
        it->second.age = m_t->faceAge.begin();
    } else {
        m_t->faceAge.splice(m_t->faceAge.begin(), m_t->faceAge, it->second.age);
    }
    it->second.image = face;
    // Trims from the back, where the least recently used face is. The map entry is erased while
    // the list still names its key, and then the list entry is removed.
    while (m_t->faces.size() > kFaceCacheCapacity) {
        m_t->faces.erase(*m_t->faceAge.back());
        m_t->faceAge.pop_back();
    }
    return face;
}

std::size_t UIResourceManager::faceCacheSize() const
{
    return m_t->faces.size();
}

const QImage* UIResourceManager::scaledImage(std::string_view name)
{
    const std::string* id = intern(name);
    DerivedKey key{{kOpScaled, bits(id)}};
    if (const QImage* hit = findCreated(key))
        return hit;
    // Uses the interned copy of the name, so the memo finds it by address. Just the cell with
    // index 0 is scaled.
    const QImage* source = image(*id, 0);
    return source ? storeCreated(key, scaledCopy(*source, m_scale)) : nullptr;
}

// Not cached: each call draws a new picture that the caller owns. A missing source or an empty
// size gives a null image.
QImage UIResourceManager::stretchedImage(std::string_view name, int width, int height)
{
    const QImage* source = image(name, 0);
    if (!source || width <= 0 || height <= 0)
        return {};
    UIGr gr(width, height);
    gr.drawImageRect(source, QRectF(0, 0, width, height));
    return gr.takeBitmap();
}

// The same writable canvas comes back for the same size and purpose, and it is cleared just when
// created. A caller finds whatever was drawn there before, so users that must not mix need
// different purposes.
QImage* UIResourceManager::blankImage(int width, int height, std::string_view purpose)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    IntsKey key{{num(width), num(height), bits(intern(purpose))}};
    auto& slot = m_t->blankImages[key];
    if (!slot)
        slot = std::make_unique<QImage>(newCanvas(width, height));
    return slot.get();
}

// ---------------------------------------------------------------------------------------------
// Derived images

const QImage* UIResourceManager::tintedImage(std::string_view name, std::uint32_t argb)
{
    const std::string* id = intern(name);
    DerivedKey key{{kOpTinted, bits(id), argb}};
    if (const QImage* hit = findCreated(key))
        return hit;
    const QImage* source = image(*id, 0);
    if (!source)
        return nullptr;
    // The source cell is shared by everyone who asks for that name, so the tint goes onto a deep
    // copy.
    QImage copy = source->copy();
    tintBitmapKeepAlpha(&copy, argb);
    return storeCreated(key, std::move(copy));
}

const QImage* UIResourceManager::tintedScaledImage(std::string_view name, std::uint32_t argb, int index)
{
    const std::string* id = intern(name);
    DerivedKey key{{kOpTintedScaled, bits(id), argb, num(index)}};
    if (const QImage* hit = findCreated(key))
        return hit;
    const QImage* source = image(*id, index);
    if (!source)
        return nullptr;
    QImage scaled = scaledCopy(*source, m_scale);
    if (scaled.isNull())
        return nullptr;
    // Tinting comes after the stretch, so the alpha threshold is applied to the smoothed edge
    // pixels that will be shown.
    tintBitmapKeepAlpha(&scaled, argb);
    return storeCreated(key, std::move(scaled));
}

// Builds the bare box that the faces are drawn on. A painted box takes priority over a sheet box
// of the same name, and it keeps its soft edges, while a sheet box has its drawn pixels made
// solid.
const QImage* UIResourceManager::boxStateImage(const std::string* name, int state, int width, int height)
{
    DerivedKey key{{kOpBoxState, bits(name), num(state), num(width), num(height)}};
    if (const QImage* hit = findCreated(key))
        return hit;
    if (width <= 0 || height <= 0)
        return nullptr;
    if (UIFlexPaintBox* paint = paintBox(*name)) {
        UIGr gr(width, height);
        paint->draw(gr, state, width, height);
        return storeCreated(key, gr.takeBitmap());
    }
    const UIFlexBox* box = flexBox(*name, state);
    if (!box)
        return nullptr;
    UIGr gr(width, height);
    box->draw(gr, 0, 0, static_cast<float>(width), static_cast<float>(height));
    QImage bitmap = gr.takeBitmap();
    // Boxes are faces: anti-aliased edges become solid so nothing shows through them.
    makeOpaqueWhereDrawn(bitmap);
    return storeCreated(key, std::move(bitmap));
}

const QImage* UIResourceManager::flexBoxImage(std::string_view name, int state, int width, int height)
{
    return boxStateImage(intern(name), state, width, height);
}

UIImageRef UIResourceManager::composeTintedBox(const FaceKey& key, const std::string* name, int width, int height,
                                               std::uint32_t boxTint, const std::function<void(UIGr&)>& draw)
{
    // On a hit neither the box nor the drawing is touched, so everything that draw depends on has
    // to be part of the key.
    if (UIImageRef hit = findFace(key))
        return hit;
    // Tinted faces use state 0 of the box. tintBitmap then fills its shape with one flat colour,
    // so just the outline of the box remains visible.
    const QImage* box = boxStateImage(name, 0, width, height);
    if (!box)
        return nullptr;
    // Recolour a copy: the plain box stays as it is for everyone else who uses it.
    QImage face = box->copy();
    tintBitmap(&face, boxTint);
    {
        // The inner block ends the drawing before the image is moved into the cache.
        UIGr gr(&face);
        draw(gr);
    }
    return storeFace(key, std::move(face));
}

// Differs from composeTintedBox in using the state's own box uncoloured and in carrying on when
// that box is missing. An empty size gives null.
UIImageRef UIResourceManager::composeOnBox(const FaceKey& key, const std::string* name, int state, int width,
                                           int height, const std::function<void(UIGr&)>& draw)
{
    if (UIImageRef hit = findFace(key))
        return hit;
    if (width <= 0 || height <= 0)
        return nullptr;
    // Without the box the picture still comes, on a transparent background.
    const QImage* box = boxStateImage(name, state, width, height);
    QImage face = box ? box->copy() : newCanvas(width, height);
    {
        UIGr gr(&face);
        draw(gr);
    }
    return storeFace(key, std::move(face));
}

const UITextColor* UIResourceManager::buildingEntry(int setIndex, int state) const
{
    // The index is reduced to its lowest bit, so any number selects one of the two sets.
    const UIButtonTextColor* set = m_buildingSets[setIndex & 1];
    return set ? set->entry(state) : nullptr;
}

UIImageRef UIResourceManager::flexBoxTextImage(std::string_view name, int width, int height, std::wstring_view text,
                                               std::string_view textKey, const QFont* font, std::uint32_t boxTint,
                                               std::uint32_t textColor)
{
    const std::string* id = intern(name);
    FaceKey key{{{kOpBoxText, bits(id), num(width), num(height), m_t->fontId(font, *this), boxTint, textColor}},
                std::wstring(text), std::string(textKey)};
    // The drawing runs before composeTintedBox returns, so capturing the arguments by reference is
    // enough.
    return composeTintedBox(key, id, width, height, boxTint, [&](UIGr& gr) {
        // Without a font the caption is left out and the face is the tinted box alone.
        if (!font)
            return;
        QSizeF size = gr.measureText(text, font);
        QBrush brush(QColor::fromRgba(textColor));
        gr.drawTextAt(text, static_cast<float>((width - size.width()) / 2),
                      static_cast<float>((height - size.height()) / 2), font, &brush);
    });
}

UIImageRef UIResourceManager::flexBoxIconImage(std::string_view name, int width, int height, std::string_view icon,
                                               std::uint32_t boxTint, std::uint32_t iconTint, bool scaleIcon)
{
    const std::string* id = intern(name);
    const std::string* iconId = intern(icon);
    // Caption and text key stay empty here; the icon's interned name takes their place among the
    // numbers.
    FaceKey key{{{kOpBoxIcon, bits(id), num(width), num(height), bits(iconId), boxTint, iconTint, scaleIcon ? 1u : 0u}}};
    return composeTintedBox(key, id, width, height, boxTint, [&](UIGr& gr) {
        if (iconId->empty())
            return;
        const QImage* picture = scaleIcon ? tintedScaledImage(*iconId, iconTint, 0) : tintedImage(*iconId, iconTint);
        gr.drawImageCentered(picture, width * 0.5f, height * 0.5f);
    });
}

const QImage* UIResourceManager::colorBoxIconImage(std::uint32_t fill, int width, int height, float radius,
                                                   std::string_view icon, std::uint32_t iconTint)
{
    const std::string* iconId = intern(icon);
    // Goes to the table without a size limit, so each fill, size, radius, icon and tint
    // combination asked for stays in memory until clear(). The radius is compared by its exact
    // bits.
    DerivedKey key{{kOpColorBoxIcon, fill, num(width), num(height), floatBits(radius), bits(iconId), iconTint}};
    if (const QImage* hit = findCreated(key))
        return hit;
    if (width <= 0 || height <= 0)
        return nullptr;
    UIGr gr(width, height);
    gr.fillRoundRectXYWH(fill, 0, 0, static_cast<float>(width), static_cast<float>(height), radius);
    if (!iconId->empty())
        gr.drawImageCentered(tintedImage(*iconId, iconTint), width * 0.5f, height * 0.5f);
    return storeCreated(key, gr.takeBitmap());
}

const QFont* UIResourceManager::captionFont() const
{
    // A font set for the current build goes before the default one, and the result may be null if
    // neither is set.
    return buildingFont ? buildingFont : m_defaultFont;
}

void UIResourceManager::drawCaption(UIGr& gr, const UITextColor& colors, const QFont* font, std::wstring_view text,
                                    int width, int height)
{
    QSizeF size = gr.measureText(text, font);
    float x = static_cast<float>((width - size.width()) / 2);
    float y = static_cast<float>((height - size.height()) / 2);
    QBrush shadow(QColor::fromRgba(colors.shadow));
    // The shadow goes first, one pixel right and down, so that the caption covers it.
    gr.drawTextAt(text, x + 1, y + 1, font, &shadow);
    const QBrush* brush = brushForArgb(colors.text);
    gr.drawTextAt(text, x, y, font, brush ? brush : brushForArgb(0xFF000000u));
}

UIImageRef UIResourceManager::buttonTextImage(std::string_view name, int state, int width, int height,
                                              std::wstring_view text, std::string_view textKey, int setIndex)
{
    const UITextColor* colors = buildingEntry(setIndex, state);
    const std::string* id = intern(name);
    const QFont* font = captionFont();
    // The last number tells missing colours from colours that are both zero; without it the two
    // cases would share a face.
    FaceKey key{{{kOpButtonText, bits(id), num(state), num(width), num(height), m_t->fontId(font, *this),
                  colors ? colors->text : 0u, colors ? colors->shadow : 0u, colors ? 1u : 0u}},
                std::wstring(text), std::string(textKey)};
    // Looked up here as well as in composeOnBox, so that the message below is queued when a face
    // has to be built and not when a cached one is returned.
    if (UIImageRef hit = findFace(key))
        return hit;
    if (!colors)
        showMessageBoxAfterThisEvent(L"RES->setBuildingButtonTextColor(...); missing...");
    // Without colours the button still gets its face, only without the caption.
    return composeOnBox(key, id, state, width, height, [&](UIGr& gr) {
        if (colors)
            drawCaption(gr, *colors, font, text, width, height);
    });
}

UIImageRef UIResourceManager::flexBoxStateIconImage(std::string_view name, int state, int width, int height,
                                                    std::string_view icon, float factor, int setIndex)
{
    const UITextColor* colors = buildingEntry(setIndex, state);
    const std::string* id = intern(name);
    // The colours are in the key by value, so switching the building colours gives another face
    // instead of a stale one.
    FaceKey key{{{kOpStateIcon, bits(id), num(state), num(width), num(height), floatBits(factor), bits(intern(icon)),
                  colors ? colors->text : 0u, colors ? colors->shadow : 0u, colors ? 1u : 0u}}};
    return composeOnBox(key, id, state, width, height,
                        [&](UIGr& gr) { drawStateIcon(gr, state, width, height, icon, factor, setIndex); });
}

UIImageRef UIResourceManager::flexBoxIconTextImage(std::string_view name, int state, int width, int height,
                                                   std::string_view icon, std::wstring_view text,
                                                   std::string_view textKey, int setIndex)
{
    const UITextColor* colors = buildingEntry(setIndex, state);
    const std::string* id = intern(name);
    FaceKey key{{{kOpIconText, bits(id), num(state), num(width), num(height), bits(intern(icon)),
                  m_t->fontId(captionFont(), *this), colors ? colors->text : 0u, colors ? colors->shadow : 0u,
                  colors ? 1u : 0u}},
                std::wstring(text), std::string(textKey)};
    return composeOnBox(key, id, state, width, height,
                        [&](UIGr& gr) { drawIconText(gr, state, width, height, icon, text, setIndex); });
}

// Because the drawer is opaque to the cache, textKey must change whenever the drawing would. With
// the same key, state, size and colours the stored picture comes back and drawer is not called.
UIImageRef UIResourceManager::flexBoxCustomImage(std::string_view name, int state, int width, int height,
                                                 std::string_view textKey, const CustomDrawer& drawer)
{
    const UITextColor* colors = buildingEntry(0, state);
    const std::string* id = intern(name);
    // The drawing itself cannot be part of the key: the text key names it.
    FaceKey key{{{kOpCustom, bits(id), num(state), num(width), num(height), colors ? colors->text : 0u,
                  colors ? colors->shadow : 0u, colors ? 1u : 0u}},
                {}, std::string(textKey)};
    return composeOnBox(key, id, state, width, height, [&](UIGr& gr) {
        if (drawer)
            drawer(gr, state, colors, width, height);
    });
}

// ---------------------------------------------------------------------------------------------
// Direct drawing

bool UIResourceManager::drawFlexBox(UIGr& gr, std::string_view name, int state, float x, float y, float width,
                                    float height)
{
    // Looks at the sheet boxes alone and needs the exact state; painted boxes are handled by the
    // callers below.
    const UIFlexBox* box = flexBox(name, state);
    if (!box)
        return false;
    box->draw(gr, x, y, width, height);
    return true;
}

// Draws straight into gr without the face cache. When neither kind of box exists it returns false
// with nothing drawn, the icon included.
bool UIResourceManager::drawFlexBoxStateIcon(UIGr& gr, std::string_view name, int state, int width, int height,
                                             std::string_view icon, float factor, int setIndex)
{
    if (UIFlexPaintBox* paint = paintBox(name))
        paint->draw(gr, state, width, height);
    else if (!drawFlexBox(gr, name, state, 0, 0, static_cast<float>(width), static_cast<float>(height)))
        return false;
    drawStateIcon(gr, state, width, height, icon, factor, setIndex);
    return true;
}

bool UIResourceManager::drawFlexBoxIconText(UIGr& gr, std::string_view name, int state, int width, int height,
                                            std::string_view icon, std::wstring_view text, int setIndex)
{
    if (UIFlexPaintBox* paint = paintBox(name))
        paint->draw(gr, state, width, height);
    else if (!drawFlexBox(gr, name, state, 0, 0, static_cast<float>(width), static_cast<float>(height)))
        return false;
    drawIconText(gr, state, width, height, icon, text, setIndex);
    return true;
}

void UIResourceManager::drawStateIcon(UIGr& gr, int state, int width, int height, std::string_view icon, float factor,
                                      int setIndex)
{
    const QImage* picture = image(icon, 0);
    if (!picture)
        return;
    // The scaled size is cut to whole pixels before the factor is applied. A 21 pixel wide icon at
    // scale 1.5 gives 31, factor 0.5 makes that 15.5, and in a width of 40 it starts at x 12.
    int iw = static_cast<int>(static_cast<float>(picture->width()) * m_scale);
    float ih = static_cast<float>(picture->height()) * m_scale;
    float drawnWidth = static_cast<float>(iw) * factor;
    float drawnHeight = static_cast<float>(static_cast<int>(ih)) * factor;
    int x = static_cast<int>((static_cast<float>(width) - drawnWidth) / 2);
    int y = static_cast<int>((static_cast<float>(height) - drawnHeight) / 2);
    const UITextColor* colors = buildingEntry(setIndex, state);
    std::uint32_t textColor = colors ? colors->text : 0u;
    std::uint32_t shadowColor = colors ? colors->shadow : 0u;

    const QImage* shadow = nullptr;
    // A shadow colour with alpha 0 means no shadow. A visible one is drawn first, one pixel right
    // and down.
    if (shadowColor >> 24) {
        shadow = tintedImage(icon, shadowColor);
        gr.drawImageRect(shadow, QRectF(x + 1, y + 1, drawnWidth, drawnHeight));
    }
    // A text colour of 0 means no recolouring: the icon then takes the shadow's tint if there is
    // one, and otherwise its own colours.
    const QImage* face = textColor ? tintedImage(icon, textColor) : (shadow ? shadow : picture);
    gr.drawImageRect(face, QRectF(x, y, drawnWidth, drawnHeight));
}

// Lays out icon and caption side by side, or stacked when the text starts with [DOWN.
// flexBoxIconTextImage calls this while building a face, so lastContentWidth does not change when
// a cached face is returned.
void UIResourceManager::drawIconText(UIGr& gr, int state, int width, int height, std::string_view icon,
                                     std::wstring_view text, int setIndex)
{
    const QImage* scaled = scaledImage(icon);
    // The scaled copy supplies just the size. What gets drawn is the unscaled tinted icon,
    // stretched into that rectangle.
    int iw = scaled ? scaled->width() : 0;
    int ih = scaled ? scaled->height() : 0;
    const QFont* font = captionFont();
    gr.setDefaultFont(font);
    const UITextColor* colors = buildingEntry(setIndex, state);
    // Without a colour set the caption is opaque black with no visible shadow.
    std::uint32_t textColor = colors ? colors->text : 0xFF000000u;
    std::uint32_t shadowColor = colors ? colors->shadow : 0u;
    bool shadowIcon = (shadowColor >> 24) != 0;
    // A transparent text colour leaves the icon as drawn.
    const QImage* iconFace = textColor ? tintedImage(icon, textColor) : image(icon, 0);
    const QImage* iconShadow = shadowIcon ? tintedImage(icon, shadowColor) : nullptr;
    QBrush shadowBrush(QColor::fromRgba(shadowColor));
    const QBrush* textBrush = brushForArgb(textColor);

    auto drawIcon = [&](int x, int y) {
        if (!scaled)
            return;
        if (iconShadow)
            gr.drawImageRect(iconShadow, QRectF(x + 1, y + 1, iw, ih));
        gr.drawImageRect(iconFace, QRectF(x, y, iw, ih));
    };
    auto drawTextTwice = [&](std::wstring_view caption, int x, int y) {
        gr.drawTextAt(caption, static_cast<float>(x + 1), static_cast<float>(y + 1), font, &shadowBrush);
        gr.drawTextAt(caption, static_cast<float>(x), static_cast<float>(y), font, textBrush);
    };

    if (text.size() >= 5 && text.substr(0, 5) == L"[DOWN") {
        // Skips six characters, the five of the marker and the one that follows, so [DOWN]Save
        // shows Save.
        std::wstring_view caption = text.size() > 6 ? text.substr(6) : std::wstring_view();
        lastContentWidth = 0;
        QSizeF size = gr.measureText(caption, font);
        int tw = static_cast<int>(size.width());
        int th = static_cast<int>(size.height());
        // Centres the stack of icon, a gap of 3 and text. With height 60, text 16 and icon 24 the
        // rest is 17, so the icon starts at y 8 and the text at 35.
        int y0 = (height - th - ih - 3) / 2;
        drawIcon((width - iw) / 2, y0);
        drawTextTwice(caption, (width - tw) / 2, y0 + ih + 3);
        return;
    }
    QSizeF size = gr.measureText(text, font);
    int tw = static_cast<int>(size.width());
    int th = static_cast<int>(size.height());
    int e = tw + iw + 3;
    // Reported with the scale divided out: 125 pixels at scale 1.25 are stored as 100. It is set
    // before the width test, so it also tells the space needed when the text did not fit.
    lastContentWidth = static_cast<int>(static_cast<float>(e) / m_scale);
    // Too narrow for both, so the caption is dropped and the icon alone is centred.
    if (width < e) {
        drawStateIcon(gr, state, width, height, icon, 1.0f, setIndex);
        return;
    }
    // With width 100, text 40 and icon 20 the content is 63 wide; the icon starts at x 18 and the
    // text at 41.
    int x0 = (width - e) / 2;
    drawIcon(x0, (height - ih) / 2);
    drawTextTwice(text, x0 + iw + 3, (height - th) / 2);
}

// ---------------------------------------------------------------------------------------------
// Building state and theme objects

void UIResourceManager::setBuildingButtonTextColor(std::string_view name1, std::string_view name2)
{
    m_buildingNames[0] = std::string(name1);
    m_buildingNames[1] = std::string(name2);
    m_buildingSets[0] = buttonTextColor(name1);
    m_buildingSets[1] = name2.empty() ? m_buildingSets[0] : buttonTextColor(name2);
}

const UIFlexBox* UIResourceManager::flexBox(std::string_view name, int state)
{
    // There is no fallback to state 0: a state that was not cut gives null.
    auto it = m_t->flexBoxes.find(IntsKey{{bits(intern(name)), num(state)}});
    return it == m_t->flexBoxes.end() ? nullptr : it->second.get();
}

UIFlexPaintBox* UIResourceManager::paintBox(std::string_view name)
{
    auto it = m_t->paintBoxes.find(intern(name));
    return it == m_t->paintBoxes.end() ? nullptr : it->second.get();
}

const UITextColor* UIResourceManager::textColor(std::string_view name)
{
    auto it = m_t->textColors.find(intern(name));
    return it == m_t->textColors.end() ? nullptr : it->second.get();
}

const UIButtonTextColor* UIResourceManager::buttonTextColor(std::string_view name)
{
    auto it = m_t->buttonTextColors.find(intern(name));
    return it == m_t->buttonTextColors.end() ? nullptr : it->second.get();
}

const std::vector<std::unique_ptr<UILogo>>& UIResourceManager::logos() const
{
    // Includes the logos whose picture was refused, so check image for null before drawing one.
    return m_t->logos;
}

// ---------------------------------------------------------------------------------------------
// Colour texts and recolouring

namespace {

int hexDigit(unsigned c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    // A character that is no hex digit counts as 0 instead of failing the whole colour.
    return 0;
}

// Three digits are doubled and opaque, so F80 gives 0xFFFF8800. Six digits are an opaque RGB
// value, and eight or more are read as ARGB from the first eight. Any other length gives 0, which
// is fully transparent.
template <typename Text>
std::uint32_t parseColorTextOf(Text text)
{
    auto digit = [&](std::size_t i) { return static_cast<std::uint32_t>(hexDigit(static_cast<unsigned>(text[i]))); };
    if (text.size() == 3)
        return 0xFF000000u | (digit(0) * 0x11u) << 16 | (digit(1) * 0x11u) << 8 | digit(2) * 0x11u;
    if (text.size() == 6 || text.size() >= 8) {
        std::uint32_t value = 0;
        std::size_t n = text.size() == 6 ? 6 : 8;
        for (std::size_t i = 0; i < n; ++i)
            value = value << 4 | digit(i);
        return n == 6 ? (0xFF000000u | value) : value;
    }
    return 0;
}

} // namespace

std::uint32_t parseColorText(std::string_view text)
{
    return parseColorTextOf(text);
}

std::uint32_t parseColorText(std::wstring_view text)
{
    return parseColorTextOf(text);
}

// Makes a flat silhouette: a pixel with alpha of at least 0x1F becomes argb, alpha included, and
// the rest become transparent. With the tint 0xFF00FF00, 0x80112233 turns into 0xFF00FF00 and
// 0x10112233 into 0. Soft edges are lost.
void tintBitmap(QImage* bitmap, std::uint32_t argb)
{
    if (!bitmap || bitmap->isNull())
        return;
    *bitmap = asArgb32(std::move(*bitmap));
    for (int y = 0; y < bitmap->height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(bitmap->scanLine(y));
        for (int x = 0; x < bitmap->width(); ++x)
            row[x] = (row[x] >> 24) >= 0x1F ? argb : 0u;
    }
}

// Replaces the colour but keeps the shape's soft edges. Under an opaque tint a pixel keeps its own
// alpha; under a translucent one it gets the smaller of the two. A pixel with alpha 0xC0 becomes
// 0xC0112233 with the tint 0xFF112233 and 0x80112233 with 0x80112233.
void tintBitmapKeepAlpha(QImage* bitmap, std::uint32_t argb)
{
    if (!bitmap || bitmap->isNull())
        return;
    *bitmap = asArgb32(std::move(*bitmap));
    const std::uint32_t rgb = argb & 0x00FFFFFFu;
    const std::uint32_t alpha = argb >> 24;
    for (int y = 0; y < bitmap->height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(bitmap->scanLine(y));
        for (int x = 0; x < bitmap->width(); ++x) {
            std::uint32_t own = row[x] >> 24;
            if (own >= 0x1F)
                row[x] = (alpha == 0xFF ? own : std::min(own, alpha)) << 24 | rgb;
            else if (alpha == 0xFF)
                row[x] = 0u;
        }
    }
}
