#pragma once
// The process-wide log. Any thread formats a line; the writer thread appends queued lines to the
// daily file <folder>/YYYY/YYYYMMDD.log (UTF-16LE with byte-order mark, CR LF), one open and
// close per batch. Ordinary writes also enter a ring of 100 slots that keeps the newest 99
// entries for the status display.
//
// Line formats (tab-separated, time of day "%H:%M:%S" local):
//   ordinary   time \t CATEGORY \t message
//   user       time \t USER \t (user text)message
//
// Formats are the program's own literals; a text from outside (server, files, user) goes in as
// an argument of "%s". Line breaks inside a message become spaces, so one write is one line.
#include "core/CFStringUtil.h"
#include "core/CFThread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// The writer thread and its queue of finished lines.
class CFLogItem : public CFThreadRunnable
{
public:
    using Clock = std::function<std::int64_t()>; // seconds since 1970

    explicit CFLogItem(Clock clock);
    ~CFLogItem() override;

    // An empty path turns logging off. Otherwise logging goes on into that folder (created when
    // missing) and the writer thread starts, named after the folder.
    void setFolder(const std::wstring& path);
    bool isEnabled() const;
    std::wstring folder() const;

    // Queues one finished line (ending in "\n"); false while logging is off.
    bool queue(std::wstring line);

    // Held by the purge so that writers wait; re-entrant for the purge's own lines.
    platform::CriticalSection& queueLock() { return m_queueLock; }

protected:
    void run() override;

private:
    void writeQueued();

    Clock m_clock;
    mutable platform::CriticalSection m_queueLock;
    platform::CriticalSection m_writeLock; // held while a batch is written
    bool m_enabled = false;
    std::wstring m_rootFolder;
    std::vector<std::wstring> m_queue;
};

struct CFLogEntry {
    std::int64_t time = 0; // seconds since 1970 of the write
    std::uint16_t category = 0;
    std::uint16_t textSize = 0; // bytes of the text as UTF-16 with its terminating zero
    std::uint32_t sequence = 0; // counts every ring entry ever made, from 0
    std::wstring text; // the message only, at most kRingTextChars characters
};

class CFLog
{
public:
    static constexpr int kCategoryCount = 10;
    static constexpr std::size_t kMessageChars = 2047;
    static constexpr std::size_t kRingTextChars = 255;
    static constexpr int kRingSlots = 100;
    using Clock = CFLogItem::Clock;

    static CFLog& instance();
    // A log of its own with a clock of its own (tests); the program uses instance().
    explicit CFLog(Clock clock = {});
    ~CFLog();
    CFLog(const CFLog&) = delete;
    CFLog& operator=(const CFLog&) = delete;

    // "SYSTEM", "IP_DEV", "USER", "USER", "EXPORT", "SERVER", "RECORD", "MEMORY", "ALERT", "Err";
    // an empty text for other indexes.
    static std::wstring categoryName(int index);

    CFLogItem& writer() { return m_writer; }
    void setUserText(const std::wstring& text);

    // File and ring. The format is a literal of the program; pass numbers and C strings.
    template <std::size_t N, typename... Args>
    void write(int category, const wchar_t (&format)[N], Args... args)
    {
        checkArguments<Args...>();
        if (isEnabled())
            writeText(category, formatString(format, args...), true);
    }
    // File only.
    template <std::size_t N, typename... Args>
    void writeFileOnly(int category, const wchar_t (&format)[N], Args... args)
    {
        checkArguments<Args...>();
        if (isEnabled())
            writeText(category, formatString(format, args...), false);
    }
    // A line of category USER carrying the user text.
    template <std::size_t N, typename... Args> void writeUser(const wchar_t (&format)[N], Args... args)
    {
        checkArguments<Args...>();
        if (isEnabled())
            writeUserText(formatString(format, args...));
    }
    // Ready texts, never read as formats.
    void write(int category, const std::wstring& text) { writeText(category, text, true); }
    void writeFileOnly(int category, const std::wstring& text) { writeText(category, text, false); }
    void writeUser(const std::wstring& text) { writeUserText(text); }

    // Entry i counted from the oldest kept (a copy), or none outside 0 .. count - 1.
    std::optional<CFLogEntry> recentEntry(int index) const;
    int recentCount() const;
    // Reads and clears the flag that every ring entry sets.
    bool takeChanged() { return m_changed.exchange(false); }

    // The range of video times played during one day, written as one user line.
    // Starts the day of `time` (local) after writing the previous range; returns the day's end.
    std::int64_t beginPlayedDay(std::int64_t time);
    void notePlayedTime(std::int64_t time);
    void flushPlayedRange();

    // Deletes the daily files more than `days` days old, oldest first, and year folders left
    // empty; 0 keeps everything. Only files and folders of the log's own naming are touched.
    void purgeOldFiles(int days);

private:
    template <typename... Args> static constexpr void checkArguments()
    {
        static_assert(((std::is_arithmetic_v<Args> || std::is_pointer_v<Args>)&&...),
            "pass numbers and C strings (text.c_str())");
    }
    bool isEnabled() const { return m_writer.isEnabled(); }
    void writeText(int category, std::wstring message, bool toRing);
    void writeUserText(std::wstring message);
    std::int64_t now() const { return m_clock(); }

    Clock m_clock;
    std::wstring m_userText; // under the writer's queue lock
    CFLogItem m_writer;

    std::int64_t m_playedEarliest = 0;
    std::int64_t m_playedLatest = 0;
    bool m_playedPending = false;

    mutable platform::CriticalSection m_ringLock;
    std::uint32_t m_sequence = 0;
    int m_oldest = 0;
    int m_next = 0;
    int m_count = 0;
    std::array<CFLogEntry, kRingSlots> m_ring;
    std::atomic<bool> m_changed { false };
};
