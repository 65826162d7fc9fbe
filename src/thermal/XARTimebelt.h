#pragma once
// The thermal playback page's time belt: the ordinary belt with the temperature graph of the
// first selected thermal channel drawn over it, a legend of toggle buttons (2000 + item) with
// each item's title, colour and values at the cursor, and the CSV button (3000).
//
// The day is fetched on "Timebelt:Receive"; the legend, the scale and the items' shown state are
// the UI thread's, and every drawing pass reads a copy of them taken under m_graphLock.
#include "playback/MTTimebeltSlim.h"
#include "thermal/XARTimebeltData.h"
#include "thermal/XARTimebeltGraph.h"

#include <QFont>

#include <array>
#include <functional>
#include <memory>
#include <mutex>

class MTAnalyzerItems;

class XARTimebelt : public MTTimebeltSlim
{
public:
    static constexpr std::int32_t kLegendFirstId = 2000;
    static constexpr std::int32_t kCsvButtonId = 3000;
    static constexpr int kItems = XARDaySnapshot::kItems;

    explicit XARTimebelt(MTTimebeltDelegate* delegate);
    ~XARTimebelt() override;

    // data: the page's marked channels; the first one's graph is shown.
    void setChannelsAndRange(const std::vector<std::int32_t>* channels, const void* data, std::int64_t start,
        std::int64_t end, bool resetView) override;
    void fetchOverlayData() override;
    void layoutControls() override;
    void drawOverlay(UIGr& gr, const TimebeltFrameState& state) override;
    void customButtonClicked(std::int32_t id) override;
    void drawCustomButton(UIGr& gr, const TimebeltFrameState::Button& button) override;

    // Fetches a channel's day into the buffer (fetch thread); the program's asks the server.
    std::function<void(XARTimebeltData& data, int channelId, int year, int month, int day, std::int64_t dayStart)>
        fetchDay;
    // The analyser of a channel index (its titles, shown states and legend marks); the
    // program's is the device record's.
    std::function<MTAnalyzerItems*(int channelIndex)> analyzerOf;
    // Button 3000: the shown items of the day the graph shows as a CSV file the user picks,
    // within the export marks.
    void exportCsv();

    // UI thread.
    struct Item {
        bool present = false;
        bool visible = true;
        TimebeltButton* legend = nullptr;
    };
    const Item& item(int index) const { return m_items[std::size_t(index)]; }
    int legendChannel() const { return m_legendChannel; }
    // The channel number whose day is shown (-1: none), the day buffer and its snapshot.
    int shownChannelIndex() const { return m_shownChannel; }
    XARTimebeltData& dayData() { return m_dayData; }
    XARGraphInput graphInput();
    float widestLegendTitle() const { return m_widestTitle; }
    // Fetched days taken over by the UI thread (for waiting in tests).
    int overlayUpdates() const { return m_overlayUpdates; }

protected:
    UIRect clockBoxRect(int w, int h) const override;
    void onWindowCreated() override;

private:
    void applyFetched(int channelIndex, std::int64_t dayStart);
    void switchLegendChannel(int channelIndex);
    void updateLegend();
    void updateScale();
    MTAnalyzerItems* analyzer(int channelIndex) const;

    XARTimebeltData m_dayData;
    std::array<Item, kItems> m_items {};
    int m_legendChannel = -1;
    int m_shownChannel = -1;
    float m_widestTitle = 0;
    QFont m_legendFont, m_labelFont;
    std::mutex m_graphLock;
    XARGraphInput m_graph; // under m_graphLock
    std::array<XARCursorValues, kItems> m_cursorValues {}; // drawer thread
    int m_overlayUpdates = 0;
    std::atomic<int> m_markedChannel { -1 };
};

// True for the device types with a thermal sensor.
class CSetupDevice;
bool isThermalChannel(const CSetupDevice* device);
