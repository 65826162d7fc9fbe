/*
 * Pure functions that turn row numbers, page bounds and codec bytes into labels, frame pieces and
 * click results. They share no state. Pages are half-open row ranges, and a short last page may
 * reach past slotCount, so each function that takes both cuts or ignores the surplus.
 */
#include "app/channels/ChannelListRules.h"

#include "core/CFStringUtil.h"
#include "ui/tables/UITableGeometry.h"

#include <algorithm>

namespace channel_list
{

std::wstring rowLabel(int channelNumber, const std::wstring& name, bool compact)
{
    if (compact)
        return formatString(L"%2d", channelNumber);
    return formatString(L"%2d. %s", channelNumber, name.c_str());
}

bool isCompact(int width, float scale)
{
    return static_cast<float>(width) < 100.0f * scale;
}

int framePiece(int row, int pageStart, int pageEnd, int pageSize, int slotCount)
{
    if (row < pageStart || row >= pageEnd)
        return -1;
    // With 10 slots and page 8 to 12, row 9 closes the frame because no row 10 exists; with 9
    // slots, row 8 is first and last and gets the whole piece.
    const bool last = row + 1 == pageEnd || row + 1 == slotCount;
    if (pageSize == 1 || (row == pageStart && last))
        return UITableGeometry::kGroupWhole;
    if (row == pageStart)
        return UITableGeometry::kGroupTop;
    if (last)
        return UITableGeometry::kGroupBottom;
    return UITableGeometry::kGroupMiddle;
}

PageFrame interpolateFrame(int fromStart, int fromSize, int toStart, int toSize, double f)
{
    PageFrame frame;
    frame.start = fromStart + static_cast<int>((toStart - fromStart) * f);
    // Each value is truncated by itself, so midway end need not equal start + size; at f = 1 all
    // three land exactly on the target.
    frame.end = (fromStart + fromSize) + static_cast<int>(((toStart + toSize) - (fromStart + fromSize)) * f);
    frame.size = fromSize + static_cast<int>((toSize - fromSize) * f);
    return frame;
}

std::vector<int> rowsToRepaint(int slotCount, int a, int b, int start, int end)
{
    std::vector<int> dirty;
    if (slotCount <= 0)
        return dirty;
    // A mark of 1 means repaint. Going from [0, 4) to [1, 5), rows 1 to 3 count 2 and rows 0 and 4
    // count 1; the edge steps then set 0, 1, 3 and 4 to 1, so only row 2 is left out.
    std::vector<std::uint8_t> marks(static_cast<size_t>(slotCount), 0);
    const auto count = [&](int from, int to) {
        for (int r = std::max(0, from); r < std::min(slotCount, to); ++r)
            ++marks[static_cast<size_t>(r)];
    };
    const auto set = [&](int r) {
        if (r >= 0 && r < slotCount)
            marks[static_cast<size_t>(r)] = 1;
    };
    if (a != start || b != end) {
        count(a, b);
        count(start, end);
    }
    if (a != start) {
        set(a);
        set(start);
    }
    if (b != end) {
        set(b - 1);
        set(end - 1);
    }
    for (int r = 0; r < slotCount; ++r)
        if (marks[static_cast<size_t>(r)] == 1)
            dirty.push_back(r);
    return dirty;
}

PageClick pageClick(int row, int slotCount, int pageStart, int pageSize)
{
    if (row < 0 || row >= slotCount || pageSize <= 0)
        return {};
    // Row 6 with pages of 4 gives 6 - 2 = 4; the test above keeps a zero page size from the
    // division.
    const int first = row - row % pageSize;
    if (first == pageStart)
        return { PageClick::kToggle, first };
    return { PageClick::kSelectPage, first };
}

std::wstring videoCodecText(std::uint8_t codec)
{
    switch (codec) {
    case 1:
        return L"MPEG4";
    case 2:
        return L"H.264";
    case 3:
        return L"HEVC";
    case 253:
        return L"XarDual";
    case 254:
    case 255:
        return L"XARSingle";
    default:
        return L"N/A";
    }
}

} // namespace channel_list
