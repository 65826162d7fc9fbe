#pragma once
// The live page's layout arithmetic: tiles per layout code, the page kept when the layout
// changes, paging by hand and automatically, and the auto-switch interval. Plain functions, so
// tests drive them as tables.
namespace live
{

constexpr int kLayoutCodes = 10;
constexpr int kDefaultAutoSwitchSeconds = 2;
constexpr int kMinAutoSwitchSeconds = 1;
constexpr int kMaxAutoSwitchSeconds = 30;

// Tiles of layout code n: n x n up to 6, then one large tile and 2n - 9 small ones.
int layoutTileCount(int code);

// The first slot of the page of layout newCode that holds the middle of the old page.
int pageStartForLayout(int pageStart, int oldCode, int newCode, int slotCount);

// One page back (d = -1) or forward (+1), wrapping at both ends.
int steppedPageStart(int pageStart, int d, int tiles, int slotCount);

// The automatic switch's next page: forward, back to 0 at the end.
int nextAutoPageStart(int pageStart, int tiles, int slotCount);

// A profile interval outside 1..30 reads as the default, so the switch never runs every 0 s.
int usableAutoSwitchInterval(int seconds);

// SCREENSPLIT_ON_START as a layout code: 1 to 6, 4 when absent or out of range.
int startLayoutCode(int screenSplitOnStart);

} // namespace live
