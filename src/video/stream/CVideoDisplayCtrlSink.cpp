// The display control as the stream sources see it (VideoStreamSink): tile questions and the tile
// fields the sources write, each under the tile list's shared lock so that init cannot free a
// tile under a feeder.
#include "server/MTVideoAnalyzer.h"
#include "video/CVideoDecoder.h"
#include "video/display/CVideoDisplayCtrl.h"

namespace {
template <typename Tiles, typename Fn> void withTile(Tiles& tiles, std::shared_mutex& lock, int channel, Fn&& fn)
{
    std::shared_lock<std::shared_mutex> guard(lock);
    if (channel >= 0 && channel < int(tiles.size()) && tiles[std::size_t(channel)])
        fn(*tiles[std::size_t(channel)]);
}
} // namespace

bool CVideoDisplayCtrl::tileVisible(int channel) const
{
    bool visible = false;
    withTile(tiles, m_tilesLock, channel, [&](const VideoDisplayItem& tile) { visible = tile.visible.load(); });
    return visible;
}

int CVideoDisplayCtrl::displayLayout() const
{
    platform::ScopedLock guard(const_cast<platform::CriticalSection&>(lock));
    return renderer.layoutCode;
}

void CVideoDisplayCtrl::setTileFormat(int channel, int codecId, int width, int height)
{
    withTile(tiles, m_tilesLock, channel,
             [&](VideoDisplayItem& tile) { tile.announceFormat(codecId, width, height); });
}

void CVideoDisplayCtrl::setTileAnalyzer(int channel, std::shared_ptr<MTVideoAnalyzer> analyzer)
{
    std::shared_ptr<MTVideoAnalyzer> previous;
    {
        // The lock order of init: the tile list, the control (painting), the tile (decoding).
        std::shared_lock<std::shared_mutex> tilesGuard(m_tilesLock);
        platform::ScopedLock controlGuard(lock);
        if (channel >= 0 && channel < int(tiles.size()) && tiles[std::size_t(channel)]) {
            VideoDisplayItem& tile = *tiles[std::size_t(channel)];
            platform::ScopedLock tileGuard(tile.lock);
            tile.analyzer.store(analyzer.get());
        }
        // The old analyser goes only once no tile points at it any more.
        std::lock_guard<std::mutex> keep(m_analyzersLock);
        auto& slot = m_tileAnalyzers[channel];
        previous = std::move(slot);
        slot = std::move(analyzer);
    }
}

void CVideoDisplayCtrl::setTileHasVideo(int channel, bool hasVideo)
{
    withTile(tiles, m_tilesLock, channel, [&](VideoDisplayItem& tile) {
        if (hasVideo)
            tile.hasVideo.store(true);
        else
            tile.markNoVideo();
    });
}

void CVideoDisplayCtrl::releaseTileDecoder(int channel)
{
    withTile(tiles, m_tilesLock, channel, [](VideoDisplayItem& tile) { tile.takeDecoderAway(); });
}

void CVideoDisplayCtrl::flushTileDecoder(int channel)
{
    withTile(tiles, m_tilesLock, channel, [](VideoDisplayItem& tile) {
        platform::ScopedLock guard(tile.lock);
        if (tile.decoder)
            tile.decoder->flush();
    });
}
