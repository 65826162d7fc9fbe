/*
 * Turns the server's preset and tour text into sorted managers and publishes them as a list
 * indexed by channel. A load fetches the text of each PTZ channel on a detached thread, parses it
 * into a new manager there and posts the finished vector back, where replace swaps it in and calls
 * the listeners. Inside a manager, the methods that change presets hold m_lock, and all but
 * clearPresets finish with sortPresets to rebuild the number index. Readers receive managers as
 * shared pointers, so one stays alive after the list has moved on.
 */
#include "ptz/PTZPresetMngr.h"

#include "core/CFSocket.h"
#include "core/CFStringUtil.h"
#include "ptz/PTZCommand.h"
#include "ptz/PTZSession.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/MTCommandHeader.h"
#include "server/MTOneShotRequests.h"
#include "platform/PostCall.h"

#include <algorithm>
#include <thread>

// ---- tour ------------------------------------------------------------------------------------------

std::wstring PTZTour::toLine() const
{
    std::wstring steps;
    for (const PTZTourStep& step : this->steps)
        steps += formatString(L"%u/%u, ", unsigned(step.presetNumber), unsigned(step.seconds));
    // Each step leaves a trailing separator: "1/10, 2/20, " is cut back to "1/10, 2/20". With no
    // steps the field stays empty.
    while (!steps.empty() && (steps.back() == L',' || steps.back() == L' '))
        steps.pop_back();
    return formatString(L"%s : - : %04d : %04d : %s", enabled ? L"YES" : L"NO", int(sValue), int(fValue),
                        steps.c_str());
}

// Returns a reference to the cached member, so the text goes stale when steps change and the next
// call overwrites it.
const std::wstring& PTZTour::describe()
{
    if (!enabled) {
        description = L"Tour disabled";
        return description;
    }
    const int n = int(steps.size());
    int t = 0;
    for (const PTZTourStep& step : steps)
        t += step.seconds;
    // Steps of 10 and 20 seconds give "Tour: 2 (30s)", a total of 120 gives "(2m)" and 90 gives
    // "(1m 30s)".
    if (t < 60)
        description = formatString(L"Tour: %d (%ds)", n, t);
    else if (t % 60 == 0)
        description = formatString(L"Tour: %d (%dm)", n, t / 60);
    else
        description = formatString(L"Tour: %d (%dm %ds)", n, t / 60, t % 60);
    return description;
}

bool PTZTour::usesPreset(int number) const
{
    return std::any_of(steps.begin(), steps.end(), [number](const PTZTourStep& s) { return s.presetNumber == number; });
}

// ---- manager ---------------------------------------------------------------------------------------

void PTZPresetMngr::parseText(const std::wstring& text)
{
    std::lock_guard lock(m_lock);
    m_presets.clear();
    forEachIndexedToken(text, L"\n", [this](int, const std::wstring& line) { parseLine(line); });
    sortPresets();
}

// Runs with m_lock already held by parseText; the mutex is not recursive, so nothing called from
// here may lock it again.
void PTZPresetMngr::parseLine(const std::wstring& line)
{
    if (line.empty())
        return;
    const wchar_t key = line[0];
    const std::wstring value = line.substr(1);
    switch (key) {
    case L'P': {
        // Only the first colon splits: "P3:A:B" becomes preset 3 titled "A:B". A line with no
        // number before the colon is dropped.
        const auto colon = value.find(L':');
        if (colon != std::wstring::npos && colon > 0)
            m_presets.push_back({parseInt(value.substr(0, colon)), value.substr(colon + 1)});
        break;
    }
    case L'E':
        if (!m_tour)
            m_tour = std::make_unique<PTZTour>();
        // An existing tour object is reused, so its S and F values survive until their own lines
        // arrive. S, F and T lines that come before any tour exists are ignored.
        m_tour->steps.clear();
        m_tour->enabled = value == L"Y";
        break;
    case L'S':
        if (m_tour)
            m_tour->sValue = parseInt(value);
        break;
    case L'F':
        if (m_tour)
            m_tour->fValue = parseInt(value);
        break;
    case L'T': {
        if (!m_tour)
            break;
        std::vector<std::wstring> pieces;
        splitString(value, L"/", pieces);
        // "T2/30" adds preset 2 for 30 seconds. Both numbers keep their low 16 bits only.
        if (pieces.size() >= 2)
            m_tour->steps.push_back(
                {std::uint16_t(parseInt(pieces[0])), std::uint16_t(parseInt(pieces[1]))});
        break;
    }
    default:
        break;
    }
}

void PTZPresetMngr::parsePresetList(const std::wstring& text)
{
    std::lock_guard lock(m_lock);
    m_presets.clear();
    std::vector<std::wstring> pieces;
    splitString(text, L"\t", pieces);
    // Stepping by pairs ignores an unpaired last piece: "1", "Gate", "2" yields one preset.
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2)
        m_presets.push_back({parseInt(pieces[i]), pieces[i + 1]});
    sortPresets();
}

// The caller holds m_lock. The stable sort and emplace together let the first of two equal numbers
// win: 5 "A", 2 "B", 5 "C" sorts to B, A, C and the index maps 5 to position 1. Positions obtained
// earlier may be wrong afterwards.
void PTZPresetMngr::sortPresets()
{
    std::stable_sort(m_presets.begin(), m_presets.end(),
                     [](const PTZPreset& a, const PTZPreset& b) { return a.number < b.number; });
    m_numberIndex.clear();
    for (std::size_t i = 0; i < m_presets.size(); ++i)
        m_numberIndex.emplace(m_presets[i].number, int(i));
}

void PTZPresetMngr::addPreset(int number, const std::wstring& title)
{
    std::lock_guard lock(m_lock);
    m_presets.push_back({number, title});
    sortPresets();
}

void PTZPresetMngr::setPreset(int position, int number, const std::wstring& title)
{
    std::lock_guard lock(m_lock);
    if (position < 0 || position >= int(m_presets.size()))
        return;
    m_presets[std::size_t(position)] = {number, title};
    sortPresets();
}

void PTZPresetMngr::removePresetAt(int position)
{
    std::lock_guard lock(m_lock);
    if (position < 0 || position >= int(m_presets.size()))
        return;
    m_presets.erase(m_presets.begin() + position);
    sortPresets();
}

void PTZPresetMngr::clearPresets()
{
    std::lock_guard lock(m_lock);
    // The index keeps its old entries here; positionOf rejects them because their positions lie
    // beyond the emptied vector.
    m_presets.clear();
}

// Takes no lock, since titleOf reaches it through findPreset with m_lock held.
int PTZPresetMngr::positionOf(int number) const
{
    const auto it = m_numberIndex.find(number);
    return it == m_numberIndex.end() || it->second >= int(m_presets.size()) ? -1 : it->second;
}

// The pointer refers into the vector and dies with the next change of the presets; other threads
// use titleOf, which copies under the lock.
const PTZPreset* PTZPresetMngr::findPreset(int number) const
{
    const int position = positionOf(number);
    return position < 0 ? nullptr : &m_presets[std::size_t(position)];
}

bool PTZPresetMngr::titleOf(int number, std::wstring& title) const
{
    std::lock_guard lock(m_lock);
    const PTZPreset* preset = findPreset(number);
    if (!preset)
        return false;
    title = preset->title;
    return true;
}

// Once made, the tour object is never replaced, so the reference holds for as long as the manager
// lives.
PTZTour& PTZPresetMngr::ensureTour()
{
    if (!m_tour)
        m_tour = std::make_unique<PTZTour>();
    return *m_tour;
}

// ---- list ------------------------------------------------------------------------------------------

std::shared_ptr<PTZPresetMngrList> PTZPresetMngrList::shared()
{
    // The list has to be owned by a shared_ptr: loadAll takes weak_from_this, and without an owner
    // its results would be dropped.
    static const std::shared_ptr<PTZPresetMngrList> list = std::make_shared<PTZPresetMngrList>();
    return list;
}

PTZPresetMngrList& PTZPresetMngrList::instance() { return *shared(); }

PTZPresetMngrList::~PTZPresetMngrList()
{
    m_loads.close();
}

void PTZPresetMngrList::clear()
{
    ++m_generation; // a load still running is overtaken
    replace({});
}

void PTZPresetMngrList::replace(std::vector<Manager> managers)
{
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(m_lock);
        m_managers = std::move(managers);
        // The listeners are copied and called after the lock is released, because one that calls
        // managerFor or removes itself would otherwise deadlock. One removed during the round may
        // still be called once.
        for (const auto& [id, listener] : m_listeners)
            listeners.push_back(listener);
    }
    for (const auto& listener : listeners)
        listener();
}

int PTZPresetMngrList::addReplacedListener(std::function<void()> listener)
{
    std::lock_guard lock(m_lock);
    const int id = m_nextListener++;
    m_listeners[id] = std::move(listener);
    return id;
}

void PTZPresetMngrList::removeReplacedListener(int id)
{
    std::lock_guard lock(m_lock);
    m_listeners.erase(id);
}

PTZPresetMngrList::Manager PTZPresetMngrList::managerFor(int channel) const
{
    std::lock_guard lock(m_lock);
    // Null means an index out of range or a channel for which the load produced no text.
    return channel >= 0 && channel < int(m_managers.size()) ? m_managers[std::size_t(channel)] : nullptr;
}

int PTZPresetMngrList::size() const
{
    std::lock_guard lock(m_lock);
    return int(m_managers.size());
}

int PTZPresetMngrList::loadsApplied() const
{
    std::lock_guard lock(m_lock);
    return m_applied;
}

bool PTZPresetMngrList::presetName(int channel, int preset, std::wstring& name) const
{
    const Manager manager = managerFor(channel);
    return manager && manager->titleOf(preset, name);
}

void PTZPresetMngrList::loadAll()
{
    const auto setup = CSetupData::current();
    std::vector<bool> ptz;
    // Empty slots count as false instead of being skipped, so that an index in the flags remains
    // the channel number.
    for (const auto& device : setup->channels)
        ptz.push_back(device && device->ptzProtocol != 0);
    loadAll(std::move(ptz), &PTZPresetMngrList::fetchText);
}

void PTZPresetMngrList::loadAll(std::vector<bool> ptzChannels, TextFetcher fetch)
{
    // If this load is number 4 and a clear or another load raises the counter to 5, the posted
    // result of 4 no longer matches and is discarded.
    const int generation = ++m_generation;
    std::weak_ptr<PTZPresetMngrList> self = weak_from_this();
    // The fetcher may read its caller's state: the list waits for the thread when it goes.
    CFJobGuard::Pass pass = m_loads.enter();
    std::thread([self, generation, ptzChannels = std::move(ptzChannels), fetch = std::move(fetch),
                    pass = std::move(pass)]() mutable {
        std::vector<Manager> managers;
        for (std::size_t i = 0; i < ptzChannels.size() && !pass.closing(); ++i) {
            Manager manager;
            if (ptzChannels[i])
                if (std::optional<std::wstring> text = fetch(int(i)); text && !text->empty()) {
                    manager = std::make_shared<PTZPresetMngr>();
                    manager->parseText(*text);
                }
            // A null entry is pushed for channels without PTZ or text: flags true, false, true
            // give manager, null, manager, which keeps index equal to channel.
            managers.push_back(std::move(manager));
        }
        // The fetcher and whatever it captured are destroyed before the pass is released, while
        // the list's destructor still waits for this thread.
        fetch = nullptr;
        pass.release();
        // The managers were built on this thread: the UI thread takes them over through an
        // announced hand-over, never through a queued call the thread sanitizer cannot see.
        platform::postCall([self, generation, managers = std::move(managers)] {
            const auto list = self.lock();
            if (!list || list->m_generation != generation)
                return;
            list->replace(managers);
            // replace locks m_lock itself, so the lock may only be taken after it returns.
            // Listeners therefore run before the count rises.
            std::lock_guard lock(list->m_lock);
            ++list->m_applied;
        });
    }).detach();
}

std::optional<std::wstring> PTZPresetMngrList::fetchText(int channel)
{
    if (channel < 0 || channel > kPtzMaxChannel)
        return std::nullopt;
    const MTServerEndpoint server = currentServerEndpoint();
    CFSocket socket;
    socket.connect(server.host, server.port);
    const MTCommandHeader header = MTCommandHeader::make(REQ_PTZ_SESSION, server.sessionIndex, channel, 1);
    const std::int32_t sessionId = 0;
    PTZReply opening;
    socket.sendBuffer(&header, sizeof header);
    // These 8 bytes must be consumed even so, or they would be read as the reply to the text
    // command.
    socket.sendBuffer(&sessionId, sizeof sessionId);
    // The opening reply is not examined: a held camera still lists its presets.
    socket.receiveBuffer(opening.bytes, sizeof opening.bytes);
    const PTZCommand command = PTZCommand::make(PTZ_CMD_PRESET_TEXT);
    if (!socket.sendBuffer(&command, sizeof command))
        return std::nullopt;
    PTZReply reply;
    // The length is a signed 16-bit value; zero or a negative one counts as no text.
    if (!socket.receiveBuffer(reply.bytes, sizeof reply.bytes) || reply.value() <= 0
        || reply.value() > kPtzMaxTextBytes)
        return std::nullopt;
    std::string bytes(std::size_t(reply.value()), '\0');
    if (!socket.receiveBuffer(bytes.data(), bytes.size()))
        return std::nullopt;
    return ptzTextFromBytes(bytes);
}
