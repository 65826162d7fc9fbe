#pragma once
// The messages of one setup text. A server text with many bad lines must not queue up one modal
// box per line, so the record parsers add their messages here and the reader shows them together
// in one box at the end. What is kept is bounded whatever the text holds.
#include <cstddef>
#include <string>
#include <vector>

class CSetupMessages
{
public:
    static constexpr std::size_t kMaxKeptMessages = 100;
    static constexpr std::size_t kMaxQuotedChars = 160;
    static constexpr std::size_t kMaxBoxChars = 1000;

    void add(std::wstring text);

    // Every message added, also those no longer kept.
    std::size_t count() const { return m_count; }
    const std::vector<std::wstring>& kept() const { return m_kept; }
    bool empty() const { return m_count == 0; }

    // The messages that fit one box, one after another, and how many did not fit.
    std::wstring boxText() const;
    // Shows boxText() in one message box when there is anything to show.
    void show() const;

    // A record line's value as a message quotes it: the ':' field secretField (a password's cipher
    // text) and any field that reads as cipher text are masked, and a long value is cut.
    static std::wstring quote(const std::wstring& value, int secretField = -1);

private:
    std::vector<std::wstring> m_kept;
    std::size_t m_count = 0;
};
