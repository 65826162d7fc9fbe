#pragma once
// The playback page's plain channel list: a multiple selection of the channels to play, ticked by
// clicks, at most VIDEOSEARCH_MAX_CHANNEL_COUNT at once (the oldest pick goes first). A subclass
// page may show a channel in its second view (identifier = index + 1000). The selection rules
// live in PlayChannelSelection, the widget only draws and forwards. UI thread only.
#include "app/channels/MTVideoChannelList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CSetupData;

// The selection state over one setup's channel table; arrays follow the table's size.
class PlayChannelSelection
{
public:
    static constexpr int kSecondViewOffset = 1000;
    static constexpr int kOrderWrap = 512;

    // Empties everything for a table of `channelCount` channels.
    void reset(int channelCount, int limit);
    // A click's toggle; `second`: the channel may be shown in its second view.
    void toggle(int channel, bool second);
    // Switches the channel's second view, within secondViewLimit.
    void switchSecondView(int channel);
    // Rebuilds the two ascending lists from the flags.
    void rebuildLists(bool secondViewAllowed);
    // Only this channel (its second view too when `second`).
    void selectOnly(int channel, bool second);
    // Identifiers of bookmarks and jumps; false when they name the current selection already.
    bool selectIdentifiers(const std::vector<int>& identifiers);
    bool isSelected(int channel) const;
    bool inSecondView(int channel) const;
    int orderOf(int channel) const;
    int channelCount() const { return int(m_selected.size()); }

    std::vector<int> selectedChannels;
    std::vector<int> secondViewChannels;
    int highlightedChannel = -1;
    int selectionCounter = 0;
    int selectionLimit = 4;
    int selectedCount = 0;
    int secondViewLimit = 0;
    int secondViewCount = 0;

private:
    void unselect(int channel, bool second);
    void clear();

    std::vector<std::uint8_t> m_selected, m_secondView;
    std::vector<std::int32_t> m_order;
};

class MTVideoPlayChannelListDelegate
{
public:
    virtual ~MTVideoPlayChannelListDelegate() = default;
    virtual void selectionChanged(class MTVideoPlayChannelList* list) = 0;
    virtual bool hasSecondView(int channel) = 0;
};

class MTVideoPlayChannelList : public MTVideoChannelList
{
public:
    MTVideoPlayChannelList();
    ~MTVideoPlayChannelList() override;

    void setPlayDelegate(MTVideoPlayChannelListDelegate* d) { playDelegate = d; }

    void selectOnly(int channel);
    void selectChannels(const std::vector<int>& identifiers);
    // Rows from the current setup, the page's current channel list marked as selected.
    void reloadChannels(const std::vector<int>* current);
    void setHighlightedChannel(int channel);
    void setPreviewMode(bool on);

    const std::vector<int>& selectedChannels() const { return selection.selectedChannels; }
    const std::vector<int>& secondViewChannels() const { return selection.secondViewChannels; }

    void drawHeader(UIGr& gr, const UIRect& header) override;
    void renderItem(Row& row) override;
    void drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element) override;
    void onItemClicked(int index, QPoint pointInCell) override;
    void onHoverChanged(int index) override;

    PlayChannelSelection selection;
    bool previewMode = false;
    bool secondViewAllowed = false;
    // The second view's icon, set by the subclass page that allows it.
    const QImage* secondViewIcon = nullptr;
    const QImage* secondViewIconPressed = nullptr;
    // True while the belt loads spans: clicks wait for it.
    std::function<bool()> beltLoading;
    MTVideoPlayChannelListDelegate* playDelegate = nullptr; // not owned
    std::shared_ptr<const CSetupData> setup; // the snapshot the rows index

private:
    bool hasSecondView(int channel) const;
    bool isSetupChannel(int row) const;
};
