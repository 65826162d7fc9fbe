/*
 * Collects the complaints about one setup text and joins them into a single bounded text for
 * display. Adding counts every message but stores only the first ones, and boxText uses that count
 * to tell how many it leaves out. A line's value should pass through quote before it goes into a
 * message, since nothing later masks it.
 */
#include "server/CSetupMessages.h"

#include "core/CFStringUtil.h"

#include <cwctype>

namespace
{

constexpr wchar_t kMask[] = L"****";

// Cipher texts are whole 8-byte blocks written as hexadecimal digits.
bool looksLikeCipherText(std::wstring_view field)
{
    // One block is 16 digits, so 16 or 32 digits match and 24 do not.
    std::wstring trimmed = trimString(field);
    if (trimmed.size() < 16 || trimmed.size() % 16 != 0)
        return false;
    for (wchar_t c : trimmed)
        if (!std::iswxdigit(c))
            return false;
    return true;
}

} // namespace

void CSetupMessages::add(std::wstring text)
{
    ++m_count;
    if (m_kept.size() < kMaxKeptMessages)
        m_kept.push_back(std::move(text));
}

std::wstring CSetupMessages::boxText() const
{
    std::wstring text;
    std::size_t shown = 0;
    for (const std::wstring& message : m_kept) {
        // The 2 is the separator. The first message is taken whatever its length; after one of 600
        // characters, one of 500 needs 502 more and would pass 1000, so the loop stops.
        const std::size_t needed = message.size() + (text.empty() ? 0 : 2);
        if (shown > 0 && text.size() + needed > kMaxBoxChars)
            break;
        if (!text.empty())
            text += L"\n\n";
        text += message;
        ++shown;
    }
    // With 250 messages added and 8 shown, the line says 242 more, including those never kept.
    if (shown < m_count)
        text += formatString(L"\n\n... (%d more)", static_cast<int>(m_count - shown));
    return text;
}

void CSetupMessages::show() const
{
    if (!empty())
        showMessageBox(boxText());
}

std::wstring CSetupMessages::quote(const std::wstring& value, int secretField)
{
    // Walk the fields as splitString numbers them: empty pieces are no field.
    std::wstring out;
    int field = 0;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(L':', start);
        if (end == std::wstring::npos)
            end = value.size();
        std::wstring_view piece(value.data() + start, end - start);
        if (!piece.empty()) {
            if (field == secretField || looksLikeCipherText(piece)) {
                // Keep the blanks around the field so the masked line still reads as written.
                const std::size_t first = piece.find_first_not_of(L" \t");
                const std::size_t last = piece.find_last_not_of(L" \t");
                // A field of blanks has nothing to mask, and the other branch would copy it twice.
                if (first == std::wstring_view::npos) {
                    out += piece;
                } else {
                    out += piece.substr(0, first);
                    out += kMask;
                    out += piece.substr(last + 1);
                }
            } else {
                out += piece;
            }
            ++field;
        }
        if (end == value.size())
            break;
        out += L':';
        start = end + 1;
    }
    // Cut only after masking: a cipher text cut short could fail the length test and be shown.
    if (out.size() > kMaxQuotedChars) {
        out.resize(kMaxQuotedChars);
        out += L"...";
    }
    return out;
}
