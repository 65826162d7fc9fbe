#pragma once
// One PTZ channel's presets and tour, parsed from the server's preset and tour text, kept sorted
// by number; and the process-wide list of them by channel index, which the live page fills after
// each connect and the display reads on its render thread.
#include "core/CFJobGuard.h"
#include "video/display/DisplayNeighbours.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct PTZPreset {
    std::int32_t number = 0;
    std::wstring title;
    bool operator==(const PTZPreset&) const = default;
};

struct PTZTourStep {
    std::uint16_t presetNumber = 0;
    std::uint16_t seconds = 0;
    bool operator==(const PTZTourStep&) const = default;
};

struct PTZTour {
    std::int32_t sValue = 0;
    std::int32_t fValue = 0;
    bool enabled = true;
    std::vector<PTZTourStep> steps;
    std::wstring description;

    // "YES : - : 0005 : 0010 : 1/10, 2/20"
    std::wstring toLine() const;
    // "Tour disabled", "Tour: 2 (1m)", ...; also kept in description.
    const std::wstring& describe();
    bool usesPreset(int number) const;
};

class PTZPresetMngr
{
public:
    PTZPresetMngr() = default;
    PTZPresetMngr(const PTZPresetMngr&) = delete;
    PTZPresetMngr& operator=(const PTZPresetMngr&) = delete;

    // The preset and tour text (P, E, S, F, T lines); the presets are replaced, the tour stays
    // unless an E line starts it again.
    void parseText(const std::wstring& text);
    // Number and title alternating, separated by TABs; the tour is untouched.
    void parsePresetList(const std::wstring& text);
    void addPreset(int number, const std::wstring& title);
    void setPreset(int position, int number, const std::wstring& title);
    void removePresetAt(int position);
    void clearPresets();
    const PTZPreset* findPreset(int number) const;
    // The title of a preset number, for other threads (the display's render thread).
    bool titleOf(int number, std::wstring& title) const;

    const std::vector<PTZPreset>& presets() const { return m_presets; }
    int presetCount() const { return int(m_presets.size()); }
    // Position in presets of the number, first insertion winning; -1 when absent.
    int positionOf(int number) const;
    PTZTour* tour() { return m_tour.get(); }
    const PTZTour* tour() const { return m_tour.get(); }
    // The tour, made (enabled, no steps) when there is none.
    PTZTour& ensureTour();

    int current = -1;

private:
    void parseLine(const std::wstring& line);
    void sortPresets();

    // Writers are the UI thread; the lock keeps the render thread's reads whole.
    mutable std::mutex m_lock;
    std::vector<PTZPreset> m_presets;
    std::map<int, int> m_numberIndex;
    std::unique_ptr<PTZTour> m_tour;
};

// The managers by channel index. Managers are shared, so a table or a render thread that holds
// one never sees it freed by the next connect.
class PTZPresetMngrList : public DisplayPresetNames, public std::enable_shared_from_this<PTZPresetMngrList>
{
public:
    using Manager = std::shared_ptr<PTZPresetMngr>;
    // Fetches one channel's text; none when the request failed or the text was empty.
    using TextFetcher = std::function<std::optional<std::wstring>(int channel)>;

    static PTZPresetMngrList& instance();
    static std::shared_ptr<PTZPresetMngrList> shared();

    // Starts fetching the texts of the PTZ channels of the current setup on a worker; the result
    // replaces the list on the UI thread (a result overtaken by a later load is dropped).
    void loadAll();
    // The same, for a given list of PTZ flags (a test or another setup source).
    void loadAll(std::vector<bool> ptzChannels, TextFetcher fetch);
    void clear();
    Manager managerFor(int channel) const;
    int size() const;
    // Bumped each time a load's result replaced the list.
    int loadsApplied() const;
    // Takes the lock the render thread reads under, then tells the listeners.
    void replace(std::vector<Manager> managers);
    // Called after each replace on the thread that replaced (the UI thread for a load's result),
    // so that a window opened before a load landed takes its manager; the id removes it.
    int addReplacedListener(std::function<void()> listener);
    void removeReplacedListener(int id);

    bool presetName(int channel, int preset, std::wstring& name) const override;

    // Request 64 on a connection of its own: the channel's preset and tour text (code 208).
    static std::optional<std::wstring> fetchText(int channel);

    // Waits for a fetch thread still running (it stops between channels).
    ~PTZPresetMngrList() override;

private:
    mutable std::mutex m_lock;
    std::vector<Manager> m_managers;
    int m_generation = 0; // UI thread
    int m_applied = 0;
    std::map<int, std::function<void()>> m_listeners;
    int m_nextListener = 1;
    CFJobGuard m_loads; // the fetch threads; last, so it closes before the rest goes
};
