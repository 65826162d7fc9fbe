/*
 * Converts between wide text and UTF-16LE, UTF-8 or an 8-bit code page. The Unicode forms are
 * coded by hand and replace invalid input with U+FFFD instead of failing. The code page functions
 * read one process-wide atomic setting, go straight to the UTF-8 routines when it names UTF-8, and
 * otherwise run iconv, with UTF-8 again as the fallback when no converter opens.
 */
#include "core/CFEncoding.h"

#include <atomic>
#include <cerrno>
#include <iconv.h>
#include <string>

namespace
{

constexpr char32_t kReplacement = 0xFFFD;

std::atomic<unsigned> g_ansiCodePage { kCodePageUtf8 };

bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// wchar_t is UTF-32 here; anything that is not a Unicode scalar value is replaced.
char32_t scalarOf(wchar_t c)
{
    auto value = static_cast<char32_t>(c);
    return (value > 0x10FFFF || isSurrogate(value)) ? kReplacement : value;
}

// Builds the converter name iconv expects, such as "CP1252" for 1252.
std::string iconvName(unsigned codePage)
{
    return "CP" + std::to_string(codePage);
}

// Runs one iconv conversion to the end; onBadInput decides what replaces an unconvertible
// piece and how many input bytes it skips.
template <typename OnBad>
bool convertWithIconv(const char* to, const char* from, std::string_view in, std::string& out, OnBad onBad)
{
    // Failure to open the converter is the one case that returns false; bad input is handled by
    // onBadInput and still ends in true.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // Output is collected before the result is examined, because iconv may have converted a
        // good part before it stopped. A full buffer (E2BIG) therefore just needs another round
        // with the buffer emptied.
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (result != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (an incomplete piece at the end): replace and move on.
        size_t skip = onBad(out);
        // An incomplete piece at the end can be shorter than the skip asked for; without this
        // limit inLeft would wrap around.
        skip = skip < inLeft ? skip : inLeft;
        inPtr += skip;
        inLeft -= skip;
    }
    // A call without input makes iconv write whatever bytes return a stateful encoding to its
    // initial state.
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    iconv_close(cd);
    return true;
}

} // namespace

std::string wideToUtf16Le(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&out](char32_t unit) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>((unit >> 8) & 0xFF));
    };
    for (wchar_t wc : text) {
        char32_t c = scalarOf(wc);
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600: the upper ten bits 0x3D give 0xD83D and the lower ten 0x200
            // give 0xDE00, stored low byte first as 3D D8 00 DE.
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

std::wstring utf16LeToWide(std::string_view bytes)
{
    std::wstring out;
    const size_t units = bytes.size() / 2;
    out.reserve(units);
    auto unitAt = [&bytes](size_t i) {
        return static_cast<char32_t>(
            static_cast<unsigned char>(bytes[2 * i]) | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    };
    for (size_t i = 0; i < units; ++i) {
        char32_t unit = unitAt(i);
        // A high surrogate is joined only with a low one directly after it. Otherwise it alone is
        // replaced, and the next unit is examined afresh, so a valid character after it is not
        // lost.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            char32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                ++i;
                continue;
            }
        }
        out.push_back(static_cast<wchar_t>(isSurrogate(unit) ? kReplacement : unit));
    }
    return out;
}

std::string wideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        char32_t c = scalarOf(wc);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC becomes E2 82 AC: the top four bits go into the lead byte, then six bits into
            // each following byte.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring utf8ToWide(std::string_view bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int extra = 0;
        char32_t c = 0;
        // The smallest value that needs this many bytes. C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        char32_t minimum = 0;
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            out.push_back(static_cast<wchar_t>(kReplacement));
            ++i;
            continue;
        }
        size_t j = i + 1;
        // Stops at the first byte that is no continuation byte, so j reaches i + extra + 1 only
        // for a complete sequence.
        for (; j <= i + extra && j < bytes.size(); ++j) {
            const auto next = static_cast<unsigned char>(bytes[j]);
            if ((next & 0xC0) != 0x80)
                break;
            c = (c << 6) | (next & 0x3F);
        }
        if (j != i + extra + 1 || c < minimum || c > 0x10FFFF || isSurrogate(c)) {
            // Overlong, truncated or out of range: one replacement for the lead byte only.
            out.push_back(static_cast<wchar_t>(kReplacement));
            // Moving on by one byte gives the rest its own chance: C3 41 yields U+FFFD and then
            // "A", while C0 80 yields two replacements.
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(c));
        i = j;
    }
    return out;
}

std::string wideToAnsi(std::wstring_view text)
{
    const unsigned codePage = ansiCodePage();
    if (codePage == kCodePageUtf8)
        return wideToUtf8(text);
    std::string out;
    // iconv works on bytes, so the wide text is passed as its raw memory. The handler skips a
    // whole wchar_t, as a smaller step would misalign all characters after it.
    std::string_view in(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    bool ok = convertWithIconv(iconvName(codePage).c_str(), "WCHAR_T", in, out, [](std::string& o) {
        o.push_back('?');
        return sizeof(wchar_t);
    });
    return ok ? out : wideToUtf8(text);
}

std::wstring ansiToWide(std::string_view bytes)
{
    const unsigned codePage = ansiCodePage();
    if (codePage == kCodePageUtf8)
        return utf8ToWide(bytes);
    std::string raw;
    // The result arrives as the bytes of wchar_t values, so the replacement is appended in that
    // form too. One input byte is skipped for each replacement.
    bool ok = convertWithIconv("WCHAR_T", iconvName(codePage).c_str(), bytes, raw, [](std::string& o) {
        const wchar_t replacement = static_cast<wchar_t>(kReplacement);
        o.append(reinterpret_cast<const char*>(&replacement), sizeof replacement);
        return size_t { 1 };
    });
    if (!ok)
        return utf8ToWide(bytes);
    std::wstring out(raw.size() / sizeof(wchar_t), L'\0');
    // Copying into a real wstring avoids reading wchar_t values through a char buffer.
    raw.copy(reinterpret_cast<char*>(out.data()), out.size() * sizeof(wchar_t));
    return out;
}

bool setAnsiCodePage(unsigned codePage)
{
    if (codePage != kCodePageUtf8) {
        // Opens a converter only to learn whether the page exists. The setting is stored after
        // that, so an unknown page leaves the old one in force.
        iconv_t cd = iconv_open(iconvName(codePage).c_str(), "WCHAR_T");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return false;
        iconv_close(cd);
    }
    g_ansiCodePage.store(codePage);
    return true;
}

unsigned ansiCodePage()
{
    return g_ansiCodePage.load();
}
