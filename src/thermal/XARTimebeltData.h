#pragma once
// A thermal channel's day of temperature records as the recording server keeps them: 10-byte
// records, base-time records (0xFF, 0, i64 seconds) followed by samples (item, seconds after the
// base, highest, lowest, mean in hundredths of a degree). The day buffer fetches them with
// request 96, appending only what is new, and publishes each fill as an immutable snapshot with
// its second index, base positions and per-item ranges; readers walk a snapshot of their own, so
// a refill never moves bytes under them.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct MTServerEndpoint;

struct XARRawDataItem {
    static constexpr int kBytes = 10;
    std::array<std::uint8_t, kBytes> bytes {};

    bool isBaseTime() const { return bytes[0] == 0xFF; }
    std::int64_t timeBase() const;
    int itemIndex() const { return bytes[2]; }
    int seconds() const { return bytes[3]; }
    std::int16_t highest() const { return half(4); }
    std::int16_t lowest() const { return half(6); }
    std::int16_t mean() const { return half(8); }

private:
    std::int16_t half(int at) const { return std::int16_t(bytes[std::size_t(at)] | bytes[std::size_t(at) + 1] << 8); }
};

struct XARTimebeltItemData {
    bool present = false;
    bool visible = true;
    float dayLowest = 3.4e38f;
    float dayHighest = -3.4e38f;
};

// One indexed fill of the day buffer.
struct XARDaySnapshot {
    static constexpr int kItems = 64;
    // Up to 25 hours: the day a clock goes back holds 90,000 seconds.
    static constexpr int kIndexSeconds = 25 * 3600;

    std::vector<std::uint8_t> records;
    int recordCount = 0;
    int readableCount = 0; // records before the first sample with an item index above 63
    std::vector<int> secondIndex; // first sample record of each second from the day start, or -1
    std::vector<int> basePositions;
    std::array<XARTimebeltItemData, kItems> items {};

    XARRawDataItem record(int number) const
    {
        XARRawDataItem item;
        std::memcpy(item.bytes.data(), records.data() + std::size_t(number) * XARRawDataItem::kBytes,
            XARRawDataItem::kBytes);
        return item;
    }
    // Builds the index over records for a day starting at dayStart (UTC seconds); samples whose
    // lowest is below cropMin or highest above cropMax are left out of the index and ranges.
    void buildIndex(std::int64_t dayStart, float cropMin, float cropMax);
};

// A cursor over one snapshot.
class XARDayReader
{
public:
    struct Sample {
        XARRawDataItem record;
        std::int64_t time = 0;
    };
    explicit XARDayReader(std::shared_ptr<const XARDaySnapshot> snapshot);

    // The cursor on the last base-time record at or before time (record 0 when none is).
    void seekTo(std::int64_t time);
    // The next sample and its time; base-time records on the way set the time base.
    std::optional<Sample> next()
    {
        if (!m_snapshot)
            return std::nullopt;
        while (m_cursor < m_snapshot->readableCount) {
            const XARRawDataItem r = m_snapshot->record(m_cursor++);
            if (r.isBaseTime()) {
                m_cursorBase = r.timeBase();
                continue;
            }
            return Sample { r, m_cursorBase + r.seconds() };
        }
        return std::nullopt;
    }
    int cursor() const { return m_cursor; }
    std::int64_t cursorBase() const { return m_cursorBase; }

private:
    std::shared_ptr<const XARDaySnapshot> m_snapshot;
    int m_cursor = 0;
    std::int64_t m_cursorBase = 0;
};

class XARTimebeltData
{
public:
    XARTimebeltData();

    // Fetches the channel's day (server-local date) on the caller's thread, from the bytes held
    // when it is the same channel and day as the last fetch, then indexes it; busy meanwhile.
    void fetch(const MTServerEndpoint& server, int channelId, int year, int month, int day, std::int64_t dayStart);
    // Replaces the records (a fetch does this through the server) and indexes them.
    void setRecords(std::vector<std::uint8_t> bytes, std::int64_t dayStart);

    std::shared_ptr<const XARDaySnapshot> snapshot() const;
    bool busy() const { return m_busy.load(); }
    // Bytes asked for from the server by the last fetch (its offset).
    std::int32_t lastFetchOffset() const { return m_lastOffset; }

private:
    void publish(std::vector<std::uint8_t> bytes, std::int64_t dayStart);

    std::atomic<bool> m_busy { false };
    mutable std::mutex m_lock;
    std::shared_ptr<const XARDaySnapshot> m_snapshot;
    int m_channel = -1;
    int m_year = 0, m_month = 0, m_day = 0;
    std::int32_t m_lastOffset = 0;
};
