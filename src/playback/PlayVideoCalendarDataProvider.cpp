/*
 * Fetches one month's recorded range and per-channel day masks from the server on a short-lived
 * connection and turns the masks into calendar marks. loadMonth sends the request, hands the reply
 * to readReply, which stores the masks, and then calls fillDayMarks to combine them with the
 * channel list. The masks and the channel list are shared between threads, so m_lock is held
 * wherever they are touched.
 */
#include "playback/PlayVideoCalendarDataProvider.h"

#include "core/CFSocket.h"
#include "core/CFZonedTime.h"
#include "server/CSetupData.h"
#include "server/MTCommandHeader.h"
#include "server/MTOneShotRequests.h"
#include "server/MTRequestRecords.h"

#include <algorithm>

PlayVideoCalendarDataProvider::~PlayVideoCalendarDataProvider()
{
    jobGuard.close();
}

void PlayVideoCalendarDataProvider::setChannels(const std::vector<int>& channels)
{
    std::lock_guard guard(m_lock);
    m_channels = channels;
    m_channelsSet = true;
}

std::vector<std::uint32_t> PlayVideoCalendarDataProvider::masks() const
{
    std::lock_guard guard(m_lock);
    return m_dayMasks;
}

void PlayVideoCalendarDataProvider::fillDayMarks(UICalendarDayMarks& marks)
{
    std::lock_guard guard(m_lock);
    // Until setChannels has run nothing is marked, even with masks present; a list that was set
    // but is empty still gives the 3 marks.
    if (m_dayMasks.empty() || !m_channelsSet)
        return;
    for (std::size_t i = 0; i < m_dayMasks.size(); ++i) {
        const bool selected = std::find(m_channels.begin(), m_channels.end(), int(i)) != m_channels.end();
        // Bit d of a mask belongs to marks[d], so a mask of 5 marks entries 0 and 2. Since 7
        // contains the bits of 3, the order of the channels does not matter.
        for (std::size_t d = 0; d < marks.size(); ++d)
            if (m_dayMasks[i] & (1u << d))
                marks[d] |= selected ? 7 : 3;
    }
}

bool PlayVideoCalendarDataProvider::readReply(const Receive& receive, std::int64_t& first, std::int64_t& last)
{
    MTDateRange range;
    if (!receive(&range, sizeof range))
        return false;
    std::int64_t a = 0, b = 0;
    MTDateRange::toTimes(range, a, b);
    first = a;
    last = b;
    std::int32_t count = 0;
    if (!receive(&count, sizeof count) || count < 0 || count > MTLimits::kDayMasks)
        return false;
    // Received into a local vector without the lock, so a slow server does not hold up masks() or
    // setChannels, and a cut reply leaves the old masks in place.
    std::vector<std::uint32_t> fresh(std::size_t(count), 0);
    if (count > 0 && !receive(fresh.data(), fresh.size() * sizeof(std::uint32_t)))
        return false;
    std::lock_guard guard(m_lock);
    m_dayMasks = std::move(fresh);
    return true;
}

void PlayVideoCalendarDataProvider::loadMonth(
    const CFZonedTime& month, UICalendarDayMarks& marks, std::int64_t* first, std::int64_t* last)
{
    if (!CSetupData::connected())
        return;
    const MTServerEndpoint server = currentServerEndpoint();
    CFSocket socket;
    if (!socket.connect(server.host, server.port))
        return;
    CFZonedTime base;
    const MTCommandHeader header = MTCommandHeader::make(REQ_RECORDING_RANGE, server.sessionIndex);
    MTDateRange range;
    bool sent = socket.sendBuffer(&header, sizeof header)
        && base.setServerTime(month.serverTime.year, month.serverTime.month, 1, 12, 0, 0);
    if (sent) {
        // The range starts at noon server time on the 1st; 31 days on is about noon on the 1st of
        // the next month when the month has 31 days.
        const auto start = std::int64_t(base.utcSeconds);
        MTDateRange::fromTimes(range, start, start + kMonthSeconds);
        sent = socket.sendBuffer(&range, sizeof range);
    }
    // readReply may set these before it fails, so the caller's first and last are written only
    // after it succeeds.
    std::int64_t a = 0, b = 0;
    const Receive receive = [&socket](void* data, std::size_t length) { return socket.receiveBuffer(data, length); };
    {
        // The provider's owner going ends the wait for the server at once.
        CFJobGuard::Pass pass = jobGuard.enter();
        pass.onClose([&socket] { socket.shutdown(); });
        if (pass && sent && readReply(receive, a, b)) {
            if (first)
                *first = a;
            if (last)
                *last = b;
            fillDayMarks(marks);
        }
    }
    socket.shutdown();
    socket.close();
}

bool PlayVideoCalendarDataProvider::isDateSelectable(const CFZonedTime&)
{
    return !ownerBeltLoading || !ownerBeltLoading();
}
