#pragma once
// Writers of the program's UTF-16 text files and the KEY = value line formatters.
// Files are UTF-16LE with the byte-order mark FF FE; every "\n" is written as CR LF.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// The open file handed to writer callbacks.
class CFStdioFile
{
public:
    explicit CFStdioFile(std::FILE* stream)
        : m_stream(stream)
    {
    }
    virtual ~CFStdioFile() = default;
    CFStdioFile(const CFStdioFile&) = delete;
    CFStdioFile& operator=(const CFStdioFile&) = delete;

    void writeString(std::wstring_view text);
    // True once a write did not reach the file completely.
    bool hasFailed() const { return m_failed; }

private:
    std::FILE* m_stream;
    bool m_failed = false;
};

using TextFileWriter = std::function<void(CFStdioFile& file)>;

// Writes the file anew: the writer fills a temporary file in the same folder, which then takes
// the file's place, so a failed write leaves the old file whole. False when the temporary file
// cannot be made (the writer is not called) or the text did not reach the disk. The file gets
// the permission bits of mode (less the umask) from its first byte on.
bool writeUnicodeTextFile(const std::wstring& path, const TextFileWriter& writer, unsigned mode = 0666);
// Appends to the file, creating it with its byte-order mark when it does not exist.
bool appendUnicodeTextFile(const std::wstring& path, const TextFileWriter& writer);

// One line "KEY = value\n": the key trimmed of white space at both ends, then " = ", the value.
std::wstring formatBoolLine(const std::wstring& key, bool flag); // YES or NO
std::wstring formatStringLine(const std::wstring& key, const std::wstring& text); // as it is
std::wstring formatIntLine(const std::wstring& key, std::int32_t number); // "%d"
std::wstring formatFloatLine(const std::wstring& key, double number); // "%.2f", "C" locale
std::wstring formatTimeLine(const std::wstring& key, std::int64_t time); // local "%Y/%m/%d %H:%M:%S"

// Seconds since 1970 as the machine's local time with the wcsftime codes of the format; an empty
// text when the result does not fit 128 characters or the time cannot be converted.
std::wstring formatLocalTime(std::int64_t time, const wchar_t* format);
// "%Y/%m/%d %H:%M:%S" in local time; in the hour the clock shows twice (when it goes back) the
// offset from UTC follows (" +0100"), so parseDateTime reads the same moment back.
std::wstring formatLocalDateTime(std::int64_t time);
