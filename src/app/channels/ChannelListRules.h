#pragma once
// What the channel lists decide from numbers, apart from any window: row labels, the piece of the
// page frame a row carries, the frame's animation steps and the rows each step repaints, what a
// click on a row means, and the codec names of the channel information. Tests call them directly.
#include <cstdint>
#include <string>
#include <vector>

namespace channel_list
{

// Rows of the live list: channel numbers 1 to this.
constexpr int kMaxRows = 1024;

// "%2d. %s", or "%2d" when the list is compact.
std::wstring rowLabel(int channelNumber, const std::wstring& name, bool compact);
// A list narrower than 100 × scale shows numbers only.
bool isCompact(int width, float scale);

// The piece of the page frame that row r carries; -1 when r is not on the page. Values are
// UITableGeometry's group pieces (0 whole, 1 top, 2 middle, 3 bottom).
int framePiece(int row, int pageStart, int pageEnd, int pageSize, int slotCount);

struct PageFrame {
    int start = 0;
    int end = 0;
    int size = 1;
    friend bool operator==(const PageFrame&, const PageFrame&) = default;
};
// The frame at fraction f (0..1) of the way from one page to another.
PageFrame interpolateFrame(int fromStart, int fromSize, int toStart, int toSize, double f);

// Rows whose frame piece changes when the painted frame [a, b) becomes [start, end): rows that
// enter or leave it, and the rows at its moved edges; rows inside both stay as they are.
std::vector<int> rowsToRepaint(int slotCount, int a, int b, int start, int end);

// What a click on row r of the live list does.
struct PageClick {
    enum Kind { kIgnore, kToggle, kSelectPage } kind = kIgnore;
    int firstRow = -1; // the page's first row for kSelectPage
};
// Rows outside 0 .. slotCount - 1 are ignored (an empty list, the space below a short last page).
PageClick pageClick(int row, int slotCount, int pageStart, int pageSize);

// The codec name of a video codec byte.
std::wstring videoCodecText(std::uint8_t codec);

} // namespace channel_list
