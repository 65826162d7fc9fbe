/*
 * Writes UTF-16LE text files and builds the "KEY = value" lines that go into them. Both public
 * writers open a stream and hand it to runWriter, which wraps it in a CFStdioFile, runs the
 * callback, syncs and closes, and reports the whole outcome as one bool. Rewriting goes through a
 * temporary name and a rename, while appending works on the target itself. The line formatters
 * turn their value into text and meet in settingLine.
 */
#include "core/CFStdioFile.h"

#include "core/CFAppFolders.h"
#include "core/CFEncoding.h"
#include "core/CFStringUtil.h"

#include <atomic>
#include <charconv>
#include <ctime>
#include <cwchar>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr char kByteOrderMark[] = "\xFF\xFE";

bool putBytes(std::FILE* stream, std::string_view bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

// Every writer callback runs through here; false when anything failed to reach the disk.
bool runWriter(std::FILE* stream, bool markFirst, const TextFileWriter& writer)
{
    // If the mark cannot be written, the callback is skipped.
    bool ok = !markFirst || putBytes(stream, std::string_view(kByteOrderMark, 2));
    // The wrapper only borrows the stream, so the fclose below is its single close.
    CFStdioFile file(stream);
    if (ok && writer)
        writer(file);
    // fflush must come before fsync, which knows nothing of bytes still in the stdio buffer.
    ok = ok && !file.hasFailed() && std::fflush(stream) == 0 && ::fsync(::fileno(stream)) == 0;
    // fclose stands first so that the stream is closed even when ok is already false.
    return std::fclose(stream) == 0 && ok;
}

std::string temporaryPathFor(const std::string& path)
{
    // The process id separates processes and the counter separates calls: "a.txt" may become
    // "a.txt.~41.0", then "a.txt.~41.1".
    static std::atomic<unsigned> counter { 0 };
    return path + ".~" + std::to_string(::getpid()) + "." + std::to_string(counter++);
}

std::wstring settingLine(const std::wstring& key, std::wstring_view value)
{
    std::wstring line = trimString(key);
    line += L" = ";
    line += value;
    line += L'\n';
    return line;
}

} // namespace

void CFStdioFile::writeString(std::wstring_view text)
{
    // Callers pass a bare "\n"; text that already holds CR LF would come out as CR CR LF.
    std::wstring withCrLf;
    withCrLf.reserve(text.size() + 8);
    for (wchar_t c : text) {
        if (c == L'\n')
            withCrLf += L'\r';
        withCrLf += c;
    }
    if (!putBytes(m_stream, wideToUtf16Le(withCrLf)))
        m_failed = true;
}

bool writeUnicodeTextFile(const std::wstring& path, const TextFileWriter& writer, unsigned mode)
{
    const std::string target = nativePath(path);
    const std::string temporary = temporaryPathFor(target);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0)
        return false;
    // A rewritten file keeps its mode: an owner-only file must not become readable by others.
    struct stat old {
    };
    // fchmod ignores the umask, so an old mode of 0664 stays 0664 under umask 022.
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename comes only after the new content is synced and closed.
    if (!runWriter(stream, true, writer) || std::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool appendUnicodeTextFile(const std::wstring& path, const TextFileWriter& writer)
{
    std::FILE* stream = std::fopen(nativePath(path).c_str(), "ab");
    if (!stream)
        return false;
    // An existing file of length zero also counts as new and gets the mark.
    const bool isNew = std::fseek(stream, 0, SEEK_END) == 0 && std::ftell(stream) == 0;
    return runWriter(stream, isNew, writer);
}

std::wstring formatBoolLine(const std::wstring& key, bool flag)
{
    return settingLine(key, flag ? L"YES" : L"NO");
}

std::wstring formatStringLine(const std::wstring& key, const std::wstring& text)
{
    return settingLine(key, text);
}

std::wstring formatIntLine(const std::wstring& key, std::int32_t number)
{
    return settingLine(key, std::to_wstring(number));
}

std::wstring formatFloatLine(const std::wstring& key, double number)
{
    char digits[64];
    // 3.14159 gives "3.14"; a number too long for the buffer leaves the value empty.
    auto result = std::to_chars(digits, digits + sizeof digits, number, std::chars_format::fixed, 2);
    std::string_view text(
        digits, result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - digits) : 0);
    return settingLine(key, std::wstring(text.begin(), text.end()));
}

std::wstring formatTimeLine(const std::wstring& key, std::int64_t time)
{
    return settingLine(key, formatLocalDateTime(time));
}

std::wstring formatLocalDateTime(std::int64_t time)
{
    std::wstring text = formatLocalTime(time, L"%Y/%m/%d %H:%M:%S");
    const auto seconds = static_cast<std::time_t>(time);
    std::tm local {};
    if (text.empty() || !localtime_r(&seconds, &local))
        return text;
    std::int64_t readings[2] = {};
    long offsets[2] = {};
    if (localTimeReadings(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
            local.tm_sec, readings, offsets)
        < 2)
        return text;
    // The clock shows this time twice: its offset from UTC says which.
    const long minutes = (local.tm_gmtoff < 0 ? -local.tm_gmtoff : local.tm_gmtoff) / 60;
    // An offset of -12600 seconds is 210 minutes and gives " -0330".
    return text + (local.tm_gmtoff < 0 ? L" -" : L" +") + formatString(L"%02ld%02ld", minutes / 60, minutes % 60);
}

std::wstring formatLocalTime(std::int64_t time, const wchar_t* format)
{
    const auto seconds = static_cast<std::time_t>(time);
    std::tm local {};
    if (!localtime_r(&seconds, &local))
        return {};
    wchar_t text[128];
    // wcsftime returns 0 when the text does not fit, which makes the result empty.
    const std::size_t length = std::wcsftime(text, std::size(text), format, &local);
    return std::wstring(text, length);
}
