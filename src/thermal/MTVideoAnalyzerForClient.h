#pragma once
// The live page's analyser of every channel: the regions of the channel's live events over its
// tile (an ellipse or a rectangle with the event type's icon), shown while the event lasts and
// until its end has passed; items of ended events wait for reuse by a region of the same kind.
#include "thermal/MTAnalyzerItems.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct MTEventItem;

class MTVideoAnalyzerForClientItem : public MTVideoAnalyzerItem
{
public:
    MTVideoAnalyzerForClientItem()
        : MTVideoAnalyzerItem(-1)
    {
    }
    std::wstring toRecordText() override { return {}; }
    void parseRecordText(const std::wstring&, const std::vector<std::wstring>&) override { }

    std::uint8_t eventType = 0;
    std::int64_t eventStart = 0;
    int eventDuration = 0;
    bool ended = false;
};

class MTVideoAnalyzerForClient : public MTAnalyzerItems
{
public:
    // A flood of events never grows a tile's list past this; ended regions leave first.
    static constexpr std::size_t kMaxRegions = 256;
    using WallClock = std::function<std::int64_t()>;

    // wallClock: seconds since 1970 UTC (tests drive it).
    explicit MTVideoAnalyzerForClient(WallClock wallClock = {});
    ~MTVideoAnalyzerForClient() override;

    // Event reader thread.
    void applyEvent(const MTEventItem& event);
    void drawOverlay(QPainter& painter, const MTAnalyzerBox& box, const MTAnalyzerBox& picture,
        const MTAnalyzerBox& zoom, bool singleView, const MTOverlayTools& tools) override;
    void resetItems();

    struct Region {
        std::uint8_t type;
        std::int64_t start;
        int subId;
        bool ellipse;
        bool ended;
        float x, y, w, h;
    };
    std::vector<Region> activeRegions() const;
    std::size_t recycledCount() const;

private:
    using ItemPtr = std::unique_ptr<MTVideoAnalyzerForClientItem>;
    void prune(std::int64_t now);
    void recycle(ItemPtr item);

    WallClock m_wallClock;
    std::vector<ItemPtr> m_active;
    std::vector<ItemPtr> m_recycledRects;
    std::vector<ItemPtr> m_recycledEllipses;
    std::int64_t m_lastPrune = 0;
    MTOverlaySurface m_surface;
};
