#pragma once
// The day marks of a playback calendar (request 32): 3 for a day with recordings of some
// channel, 7 when one of the page's channels recorded that day. The month job runs on the shared
// worker; it reads a copy of the channel list taken on the UI thread, never the page's list.
#include "app/shell/ShellHooks.h"
#include "ui/pickers/UIWidgetCalendar.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct MTServerEndpoint;

class PlayVideoCalendarDataProvider : public AppCalendarProvider, public UIWidgetCalendarDataProvider
{
public:
    static constexpr std::int64_t kMonthSeconds = 2'678'400; // 31 days

    using Receive = std::function<bool(void* data, std::size_t length)>;

    PlayVideoCalendarDataProvider() = default;
    // Waits for a month job still running (its receive shut down) before the members go.
    ~PlayVideoCalendarDataProvider() override;

    // UI thread: the channels whose days are marked 7 (a copy is kept).
    void setChannels(const std::vector<int>& channels);
    // Null for the providers of the application context.
    std::function<bool()> ownerBeltLoading;

    void fillDayMarks(UICalendarDayMarks& marks) override;
    void loadMonth(const CFZonedTime& month, UICalendarDayMarks& marks, std::int64_t* first,
        std::int64_t* last) override;
    bool isDateSelectable(const CFZonedTime& date) override;

    // The reply after the request: the recorded range, then the count and the masks. False on a
    // short reply (nothing changed) or a count past MTLimits::kDayMasks.
    bool readReply(const Receive& receive, std::int64_t& first, std::int64_t& last);
    // The masks of the last reply, one per channel index.
    std::vector<std::uint32_t> masks() const;

private:
    mutable std::mutex m_lock;
    std::vector<int> m_channels;
    bool m_channelsSet = false;
    std::vector<std::uint32_t> m_dayMasks;
};
