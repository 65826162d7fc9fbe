// The shape text record: one first line of " : "-separated KEY=value pieces and continuation
// entries (backslash, line feed, tab, KEY=VALUE). Written and read here only, in the "C" locale.
#include "shapes/UIShapeDrawer.h"
#include "shapes/UIShapeDrawerArrow.h"
#include "shapes/UIShapeDrawerBitmap.h"
#include "shapes/UIShapeDrawerEllipse.h"
#include "shapes/UIShapeDrawerPoint.h"
#include "shapes/UIShapeDrawerPolygon.h"
#include "shapes/UIShapeDrawerRectangle.h"
#include "shapes/UIShapeDrawerTextBox.h"

#include "core/CFStringUtil.h"

#include <algorithm>
#include <cwctype>

namespace
{

// A record holds a handful of keyframes per second of video; more than this is no record of ours.
constexpr std::size_t kMaxReservedKeyframes = 4096;

// Removes the character from both ends however often it is repeated, and leaves it inside the
// text; a text made only of it becomes empty.
std::wstring stripEnds(std::wstring text, wchar_t c)
{
    const std::size_t first = text.find_first_not_of(c);
    if (first == std::wstring::npos)
        return {};
    const std::size_t last = text.find_last_not_of(c);
    return text.substr(first, last - first + 1);
}

// A text property as written ("$Sname = value"): the one blank after "=" goes, the value keeps
// its own blanks and backslashes; only the continuation mark ending a line that is not the
// record's last goes too.
std::wstring textEntryValue(std::wstring value, bool lastLine)
{
    // Line ends go first, since a continuation mark stands before them and would not be found at
    // the back otherwise. Just one backslash is then taken, so a value that ends in its own keeps
    // it.
    while (!value.empty() && (value.back() == L'\r' || value.back() == L'\n'))
        value.pop_back();
    if (!lastLine && !value.empty() && value.back() == L'\\')
        value.pop_back();
    if (!value.empty() && value.front() == L' ')
        value.erase(0, 1);
    return value;
}

std::wstring stripParentheses(const std::wstring& text)
{
    // "(1,2)" becomes "1,2"; a text without parentheses passes unchanged.
    return stripEnds(stripEnds(text, L'('), L')');
}

std::vector<std::wstring> splitCommas(const std::wstring& value)
{
    std::vector<std::wstring> pieces;
    splitString(value, L",", pieces);
    return pieces;
}

// Only a to z are changed, so the result doesn't depend on the locale.
std::wstring upper(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
}

std::wstring fillForm(const UIShapeDrawer& s)
{
    switch (s.fillType) {
    case UIShapeDrawer::kFillColor:
        return L"COLOR,#" + s.fillColor.toHex();
    case UIShapeDrawer::kFillBlur:
        return formatString(L"BLUR,%f", static_cast<double>(s.effectSize));
    case UIShapeDrawer::kFillMosaic:
        return formatString(L"MOSAIC,%f", static_cast<double>(s.effectSize));
    case UIShapeDrawer::kFillMagnifier: {
        // Only "espcn" is told apart when the record is read; another word, or none, gives
        // algorithm 1 there.
        const wchar_t* word = s.magnifierAlgorithm == 1 ? L"none"
            : s.magnifierAlgorithm == 2                 ? L"espcn"
                                                        : L"";
        return formatString(L"MAGNIFIER,%f,%f,%f,%s", static_cast<double>(s.magnifierScale),
            static_cast<double>(s.magnifierOffsetX), static_cast<double>(s.magnifierOffsetY), word);
    }
    default:
        return L"NONE";
    }
}

std::wstring numberOrSame(float value, const float* previous)
{
    // The comparison is exact, so "=" stands only for the very same float. Without a previous
    // keyframe the number is always written, which gives the reader a value to start from.
    if (previous && *previous == value)
        return L"=";
    return formatString(L"%f", static_cast<double>(value));
}

} // namespace

std::wstring UIShapeDrawer::baseRecordLine()
{
    // The record keeps the colours' own alpha even while the shape is faded.
    strokeColor.opacity = 1.0f;
    // The colour is recomputed after its opacity is set and before toHex is called below. This
    // changes the shape itself, which is why writing a record isn't const.
    strokeColor.update();
    fillColor.opacity = 1.0f;
    fillColor.update();
    // A timed shape has its place in the keyframes, so its BOUND is written as zeros.
    const bool placeInKeyframes = timed;
    return formatString(L"TYPE=%s : BOUND=(%f,%f,%f,%f) : ROTATE=%f : FILL=(%s) : STROKE=(%s,%f,#%s)",
        typeName(type), placeInKeyframes ? 0.0 : static_cast<double>(x),
        placeInKeyframes ? 0.0 : static_cast<double>(y), placeInKeyframes ? 0.0 : static_cast<double>(w),
        placeInKeyframes ? 0.0 : static_cast<double>(h), static_cast<double>(rotation),
        fillForm(*this).c_str(), strokeType == kStrokeLine ? L"LINE" : L"NONE",
        static_cast<double>(strokeWidth), strokeColor.toHex().c_str());
}

// A line break inside a value would end the record's line there. Each one becomes a blank, so the
// length stays the same and "\r\n" gives two blanks.
std::wstring UIShapeDrawer::oneLineValue(const std::wstring& value)
{
    std::wstring line = value;
    for (wchar_t& c : line)
        if (c == L'\n' || c == L'\r')
            c = L' ';
    return line;
}

std::wstring UIShapeDrawer::timedPositionLine(std::size_t keyframeCount) const
{
    // The entry begins by continuing the line before it: backslash, line feed, tab. The fades keep
    // a single decimal, so finer steps are lost when the record is read back.
    return formatString(L"\\\n\tTIMED_POSITION=(%d,%lld,%.1f,%.1f)", static_cast<int>(keyframeCount),
        static_cast<long long>(baseTime), static_cast<double>(fadeIn), static_cast<double>(fadeOut));
}

std::wstring UIShapeDrawer::timedPositionsString() const
{
    // An untimed shape writes no keyframes, even if its list holds some.
    if (!timed)
        return {};
    std::wstring text = timedPositionLine(keyframes.size());
    const ShapeKeyframe* previous = nullptr;
    for (const ShapeKeyframe& k : keyframes) {
        // If only x changes to 0.15 at 40 ms, the entry is TP=(40,0.150000,=,=,=). Each "=" refers
        // to the entry just before, so the entries can't be reordered or dropped one by one.
        text += formatString(L"\\\n\tTP=(%d,%s,%s,%s,%s)", k.offsetMs,
            numberOrSame(k.x, previous ? &previous->x : nullptr).c_str(),
            numberOrSame(k.y, previous ? &previous->y : nullptr).c_str(),
            numberOrSame(k.w, previous ? &previous->w : nullptr).c_str(),
            numberOrSame(k.h, previous ? &previous->h : nullptr).c_str());
        previous = &k;
    }
    return text;
}

std::wstring UIShapeDrawer::toRecordString()
{
    // The base line has to come first: create looks for "TYPE=" in the record's first line, and
    // the keyframe entries open with a continuation mark.
    std::wstring record = baseRecordLine();
    record += timedPositionsString();
    record += properties.toText();
    return record;
}

std::shared_ptr<UIShapeDrawer> UIShapeDrawer::create(
    const std::wstring& line, const std::vector<std::wstring>& lines)
{
    const std::size_t p = line.find(L"TYPE=");
    if (p == std::wstring::npos)
        return nullptr;
    // A class word counts when its first occurrence starts right after "TYPE="; the long forms
    // are looked for only when the short one is nowhere in the line.
    auto startsAtType = [&](const wchar_t* word, const wchar_t* longWord) {
        // For "TYPE=RECT : ..." the word is found at 5, which is p + 5, and counts. The same word
        // standing earlier in the line hides the right one, as only the first occurrence is looked
        // at.
        std::size_t at = line.find(word);
        if (at == std::wstring::npos && longWord)
            at = line.find(longWord);
        return at != std::wstring::npos && at == p + 5;
    };
    std::int32_t chosen = kTypeNone;
    if (startsAtType(L"RECT", L"RECTANGLE"))
        chosen = kTypeRect;
    if (startsAtType(L"OVAL", L"ELLIPSE"))
        chosen = kTypeOval;
    if (startsAtType(L"POLY", L"POLYGON"))
        chosen = kTypePoly;
    if (startsAtType(L"TEXT", nullptr))
        chosen = kTypeText;
    if (startsAtType(L"ARROW", nullptr))
        chosen = kTypeArrow;
    if (startsAtType(L"POINT", nullptr))
        chosen = kTypePoint;
    if (startsAtType(L"BITMAP", nullptr))
        chosen = kTypeBitmap;

    // With no word recognised the type is still kTypeNone, for which createOfType returns null.
    std::shared_ptr<UIShapeDrawer> shape = createOfType(chosen);
    if (!shape)
        return nullptr;
    shape->parseRecord(line, lines);
    return shape;
}

std::shared_ptr<UIShapeDrawer> UIShapeDrawer::createOfType(std::int32_t type)
{
    std::shared_ptr<UIShapeDrawer> shape;
    switch (type) {
    case kTypePoly:
        shape = std::make_shared<UIShapeDrawerPolygon>();
        break;
    case kTypeArrow:
        shape = std::make_shared<UIShapeDrawerArrow>();
        break;
    case kTypePoint:
        shape = std::make_shared<UIShapeDrawerPoint>();
        break;
    case kTypeRect:
        shape = std::make_shared<UIShapeDrawerRectangle>();
        break;
    case kTypeOval:
        shape = std::make_shared<UIShapeDrawerEllipse>();
        break;
    case kTypeText:
        shape = std::make_shared<UIShapeDrawerTextBox>();
        break;
    case kTypeBitmap:
        shape = std::make_shared<UIShapeDrawerBitmap>();
        break;
    default:
        // An unknown type: no shape.
        return nullptr;
    }
    return shape;
}

// Reads what all shapes share and passes each key it doesn't know to the handler, so a shape's own
// keys need no change here. Values missing from the record leave the shape's fields as they were.
void UIShapeDrawer::parseRecordWith(UIShapeDrawer& shape, const std::wstring& line,
    const std::vector<std::wstring>& lines, KeyHandler handler)
{
    // The old properties are dropped, so reading a second record into the same shape doesn't mix
    // the two.
    shape.properties = CFProperties();

    // A trailing backslash marks the record going on; it is no part of the last value.
    std::wstring first = trimString(line);
    if (!first.empty() && first.back() == L'\\')
        first.pop_back();
    std::vector<std::wstring> pieces;
    // The line is cut at each colon, so a value in it can't contain one; a piece without "=" is
    // skipped.
    splitString(first, L":", pieces);
    for (const std::wstring& piece : pieces) {
        const std::size_t eq = piece.find(L'=');
        if (eq == std::wstring::npos)
            continue;
        // Keys of the first line match in any case; those of the continuation entries below are
        // compared as written.
        const std::wstring key = upper(trimString(piece.substr(0, eq)));
        const std::wstring value = stripParentheses(trimString(piece.substr(eq + 1)));
        if (key == L"BOUND") {
            const auto v = splitCommas(value);
            if (v.size() >= 4) {
                shape.x = parseFloat(v[0]);
                shape.y = parseFloat(v[1]);
                shape.w = parseFloat(v[2]);
                shape.h = parseFloat(v[3]);
            }
        } else if (key == L"ROTATE") {
            shape.rotation = parseFloat(value);
        } else if (key == L"FILL") {
            const auto v = splitCommas(value);
            if (v.size() >= 2) {
                // Set before the word is looked at, so an unknown fill word leaves the shape
                // unfilled.
                shape.fillType = kFillNone;
                const std::wstring word = trimString(v[0]);
                if (word == L"COLOR") {
                    shape.fillType = kFillColor;
                    shape.fillColor.setFromHex(trimString(v[1]));
                } else if (word == L"BLUR") {
                    shape.fillType = kFillBlur;
                    shape.effectSize = parseFloat(v[1]);
                } else if (word == L"MOSAIC") {
                    shape.fillType = kFillMosaic;
                    shape.effectSize = parseFloat(v[1]);
                } else if (word == L"MAGNIFIER") {
                    shape.fillType = kFillMagnifier;
                    // The fill type is set even when the numbers are missing; scale and offsets
                    // then keep their values.
                    if (v.size() >= 4) {
                        shape.magnifierScale = parseFloat(v[1]);
                        shape.magnifierOffsetX = parseFloat(v[2]);
                        shape.magnifierOffsetY = parseFloat(v[3]);
                        shape.magnifierAlgorithm = v.size() >= 5 && v[4] == L"espcn" ? 2 : 1;
                    }
                }
            }
        } else if (key == L"STROKE") {
            const auto v = splitCommas(value);
            if (v.size() >= 3) {
                shape.strokeType = trimString(v[0]) == L"LINE" ? kStrokeLine : kStrokeNone;
                shape.strokeWidth = parseFloat(v[1]);
                shape.strokeColor.setFromHex(trimString(v[2]));
            }
        } else if (!key.empty() && key[0] == L'$') {
            shape.properties.parseEntry(key, value);
        } else {
            handler(key, value);
        }
    }

    // Lives outside the loop because an "=" takes the value from an earlier TP. It starts at zero,
    // so an "=" in the first keyframe reads as 0.
    std::vector<float> previous(4, 0.0f);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::wstring& entry = lines[i];
        const std::size_t eq = entry.find(L'=');
        if (eq == std::wstring::npos)
            continue;
        const std::wstring key = trimString(entry.substr(0, eq));
        const std::wstring value = stripEnds(trimString(entry.substr(eq + 1)), L'\\');
        // A polygon's TIMED_POSITION and TP go to its handler: it keeps vertex keyframes.
        if (key.size() >= 2 && key[0] == L'$' && key[1] == L'S') {
            // Takes the text after "=" untrimmed, because blanks and backslashes belong to a text
            // value. This test must stay ahead of the general "$" one, which would hand over the
            // stripped value.
            shape.properties.parseEntry(key, textEntryValue(entry.substr(eq + 1), i + 1 == lines.size()));
        } else if (!key.empty() && key[0] == L'$') {
            shape.properties.parseEntry(key, value);
        } else if (key == L"TIMED_POSITION" && shape.type != kTypePoly) {
            const std::int64_t room = readTimedPosition(shape, value, lines.size());
            if (room >= 0) {
                // The list starts over at this entry, so keyframes are kept only if their TP lines
                // come after it.
                shape.keyframes.clear();
                shape.keyframes.reserve(static_cast<std::size_t>(room));
            }
        } else if (key == L"TP" && shape.type != kTypePoly) {
            const auto v = splitCommas(stripParentheses(value));
            if (v.size() >= 5) {
                ShapeKeyframe k;
                k.offsetMs = parseInt(v[0]);
                // After TP=(0,0.1,0.2,0.3,0.4), the entry TP=(40,0.15,=,=,=) changes only the
                // first value, and the keyframe becomes 0.15, 0.2, 0.3, 0.4.
                for (int i = 0; i < 4; ++i)
                    if (v[1 + i] != L"=")
                        previous[i] = parseFloat(v[1 + i]);
                k.x = previous[0];
                k.y = previous[1];
                k.w = previous[2];
                k.h = previous[3];
                shape.keyframes.push_back(k);
            }
        } else {
            handler(key, value);
        }
    }
    // Done after the loop, when the fades and the keyframes have all been read.
    if (shape.timed)
        shape.clampFades();
    shape.markStale();
}

std::vector<std::wstring> UIShapeDrawer::recordPieces(const std::wstring& value)
{
    return splitCommas(stripParentheses(value));
}

std::wstring UIShapeDrawer::recordNumber(float value, const float* previous)
{
    return numberOrSame(value, previous);
}

// Returns the room to reserve for keyframes, or -1 when there are fewer than two pieces; the shape
// is then untouched and the caller keeps its list.
std::int64_t UIShapeDrawer::readTimedPosition(
    UIShapeDrawer& shape, const std::wstring& value, std::size_t entries)
{
    const auto v = recordPieces(value);
    if (v.size() < 2)
        return -1;
    shape.baseTime = static_cast<std::uint64_t>(parseInt64(v[1]));
    shape.timed = true;
    shape.currentKeyframe = -1;
    // The fades are optional: with only a count and a base time they keep their present values.
    if (v.size() >= 4) {
        shape.fadeIn = parseFloat(v[2]);
        shape.fadeOut = parseFloat(v[3]);
    }
    // The count is only a hint, and never more room than the record has entries.
    const std::int64_t hint = parseInt64(v[0]);
    // A count of zero or less still makes the shape timed; the list just grows as entries come.
    if (hint <= 0)
        return 0;
    // A stated count of 1000000 in a record of 12 entries reserves 12.
    return static_cast<std::int64_t>(
        std::min({ static_cast<std::size_t>(hint), entries, kMaxReservedKeyframes }));
}
