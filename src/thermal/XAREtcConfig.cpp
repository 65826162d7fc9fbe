/*
 * Reads the thermal settings file into plain members and a map of picture rectangles, and keeps a
 * register of analysers. The first call of instance() loads the file; load() takes each KEY=value
 * line apart and passes numbers through readThermalNumber. Rectangles are stored under a
 * "widthxheight" key, the same text geometryFor builds for its lookup. One recursive lock guards
 * the map and the register, while the plain members are written without it.
 */
#include "thermal/XAREtcConfig.h"

#include "core/CFAppFolders.h"
#include "core/CFIniReader.h"
#include "core/CFStringUtil.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cwctype>

// Copies the accepted characters into an ASCII string and converts that with from_chars, which
// ignores the locale, so the point is the decimal mark everywhere. The sign is kept apart and
// applied at the end: "-1.5e2x" collects "1.5e2" and gives -150.
float readThermalNumber(std::wstring_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(wint_t(text[i])))
        ++i;
    std::string number;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    auto digits = [&] {
        std::size_t n = 0;
        for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, ++n)
            number += char(text[i]);
        return n;
    };
    // Digits on both sides of the point are counted together, so ".5" and "5." are numbers while
    // "." alone gives 0.
    std::size_t count = digits();
    if (i < text.size() && text[i] == L'.') {
        number += '.';
        ++i;
        count += digits();
    }
    if (count == 0)
        return 0.0f;
    // The exponent is gathered separately and joined only once a digit is seen, so "2e" or "2e+"
    // still reads as 2.
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == L'+' || text[j] == L'-'))
            exponent += char(text[j++]);
        if (j < text.size() && text[j] >= L'0' && text[j] <= L'9') {
            for (; j < text.size() && text[j] >= L'0' && text[j] <= L'9'; ++j)
                exponent += char(text[j]);
            number += exponent;
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars leaves value untouched when out of range, so the exponent's sign decides: "1e400"
    // becomes DBL_MAX and "1e-400" becomes 0.
    if (result.ec == std::errc::result_out_of_range) {
        // Too small reads as 0, too large as the largest float.
        const bool large = number.find('e') == std::string::npos || number[number.find('e') + 1] != '-';
        value = large ? DBL_MAX : 0.0;
    }
    // Clamping comes before the cast, because converting a double beyond the float range is
    // undefined.
    value = std::clamp(value, -double(FLT_MAX), double(FLT_MAX));
    return float(negative ? -value : value);
}

XAREtcConfig& XAREtcConfig::instance()
{
    // The initialiser runs once even when several threads call together; the others wait until the
    // file has been loaded.
    static XAREtcConfig* config = [] {
        static XAREtcConfig made;
        made.load(overridableFilePath(kFileName));
        return &made;
    }();
    return *config;
}

namespace
{
// Drops leading plus signs, so "+KEY" and "KEY" name the same setting. The second trim removes
// blanks between the plus and the name; a key of nothing but pluses becomes empty.
std::wstring trimPlus(const std::wstring& key)
{
    std::wstring k = trimString(key);
    k.erase(0, k.find_first_not_of(L'+') == std::wstring::npos ? k.size() : k.find_first_not_of(L'+'));
    return trimString(k);
}

// Turns a written backslash and n into a real line break. Each replacement shortens the text by
// one character, so the search ends.
std::wstring unescapeLineBreaks(std::wstring value)
{
    for (std::size_t at; (at = value.find(L"\\n")) != std::wstring::npos;)
        value.replace(at, 2, L"\n");
    return value;
}
} // namespace

void XAREtcConfig::load(const std::wstring& path)
{
    std::vector<std::wstring> lines;
    if (!readTextFileLines(path, lines))
        return;
    // These defaults apply once the file could be read, and cover keys it does not name. The
    // outline switch and the stored rectangles are not reset, so a second load adds to them.
    cropMinValue = 0.0f;
    cropMaxValue = 100.0f;
    tempCheckRangeLower = -1000.0f;
    tempCheckRangeUpper = 1000.0f;
    for (const std::wstring& raw : lines) {
        if (!raw.empty() && raw[0] == L'#')
            continue;
        std::wstring line = trimString(raw);
        if (const auto hash = line.find(L'#'); hash != std::wstring::npos)
            line.erase(hash);
        std::vector<std::wstring> pieces;
        splitString(line, L"=", pieces);
        if (pieces.size() < 2)
            continue;
        const std::wstring key = trimPlus(pieces[0]);
        const std::wstring value = unescapeLineBreaks(trimString(pieces[1]));
        if (key == L"CROP_MIN_VALUE")
            cropMinValue = readThermalNumber(value);
        else if (key == L"CROP_MAX_VALUE")
            cropMaxValue = readThermalNumber(value);
        else if (key == L"TEMP_CHECK_RANGE_LOWER")
            tempCheckRangeLower = readThermalNumber(value);
        else if (key == L"TEMP_CHECK_RANGE_UPPER")
            tempCheckRangeUpper = readThermalNumber(value);
        else if (key == L"TEST_SHOULD_SHOW_ROI_BOUNDARY")
            showRoiBoundary = parseBool(value);
        else if (key == L"ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION") {
            // The fields are resolution, x, y, width and height: "640x480:0.25:0:0.5:1" places the
            // thermal picture in the middle half of a 640 by 480 stream. Fields after the fifth
            // are ignored.
            std::vector<std::wstring> fields;
            splitString(value, L":", fields);
            if (fields.size() < 5)
                continue;
            const XARRoiGeometry geometry { readThermalNumber(fields[1]), readThermalNumber(fields[2]),
                readThermalNumber(fields[3]), readThermalNumber(fields[4]) };
            // Fractions of the picture: anything else is no rectangle the overlay can place.
            const auto fraction = [](float v) { return v >= 0.0f && v <= 1.0f; };
            if (!fraction(geometry.x) || !fraction(geometry.y) || !fraction(geometry.width)
                || !fraction(geometry.height))
                continue;
            std::lock_guard guard(m_lock);
            // A later line for the same resolution replaces the earlier one.
            m_geometry[trimString(fields[0])] = geometry;
        }
    }
}

XARRoiGeometry XAREtcConfig::geometryFor(int width, int height)
{
    return geometryFor(formatString(L"%dx%d", width, height));
}

XARRoiGeometry XAREtcConfig::thermalRectFor(int width, int height)
{
    const XARRoiGeometry named = geometryFor(width, height);
    if (named.width > 0.0f && named.height > 0.0f)
        return named;
    return { 0.0f, 0.0f, 1.0f, 1.0f };
}

XARRoiGeometry XAREtcConfig::geometryFor(const std::wstring& resolution)
{
    std::lock_guard guard(m_lock);
    // The index operator inserts a zero rectangle for an unknown size, so even this lookup changes
    // the map and needs the lock; geometries() then lists that size too.
    return m_geometry[resolution];
}

std::map<std::wstring, XARRoiGeometry> XAREtcConfig::geometries() const
{
    std::lock_guard guard(m_lock);
    return m_geometry;
}

void XAREtcConfig::addAnalyzer(XARVideoAnalyzer* analyzer)
{
    std::lock_guard guard(m_lock);
    // Adding the same analyser twice keeps one entry, so a walk calls it once. The register does
    // not own the pointers.
    if (std::find(m_analyzers.begin(), m_analyzers.end(), analyzer) == m_analyzers.end())
        m_analyzers.push_back(analyzer);
}

void XAREtcConfig::removeAnalyzer(XARVideoAnalyzer* analyzer)
{
    std::lock_guard guard(m_lock);
    std::erase(m_analyzers, analyzer);
}

void XAREtcConfig::forEachAnalyzer(const std::function<void(XARVideoAnalyzer&)>& callback) const
{
    // The lock is held through all callbacks, so removeAnalyzer on another thread waits until the
    // walk is over. The mutex is recursive, so a callback may ask for rectangles, but it must not
    // add or remove analysers, which would change the vector being walked.
    std::lock_guard guard(m_lock);
    for (XARVideoAnalyzer* analyzer : m_analyzers)
        callback(*analyzer);
}
