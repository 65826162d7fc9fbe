#pragma once
// The common base of the live and playback channel lists: the channel-list look (theme colours,
// header and row heights, the info icon at the right end of a row, the design's fonts and lamps)
// and the owner's hover delegate. The row painting that the grouped list shares lives in
// channel_row. UI thread only.
#include "app/channels/MTVideoListDesign.h"
#include "ui/tables/UIWidgetTable.h"

#include <string>

struct CSetupDeviceStreamInfo;
class CVideoDisplayCtrl;
class UIGr;

class MTVideoChannelListDelegate
{
public:
    virtual ~MTVideoChannelListDelegate() = default;
    // The pointer is over this channel's row (the page highlights its tile), or over none (-1).
    virtual void onChannelHovered(int channel) = 0;
};

// Row painting shared by every channel list.
namespace channel_row
{
// Top of the lamp and the label in a row: (2 × list font size − text height) / 2; the text
// height is measured on "aaAA1234" the first time and kept in the design.
float contentTop(UIGr& gr, MTVideoListDesign& design);
// The lamp at x = 5 and the label at x = 30 (× scale), label in the cell-text brush.
void drawLampAndLabel(UIGr& gr, MTVideoListDesign& design, float top, const QImage* lamp,
    const std::wstring& label, const QFont* font);
// The header: the title colour, then the title text at (10, 7) × scale.
void drawTitle(UIGr& gr, const MTVideoListDesign& design, const std::wstring& title);
// The lamp state byte a display control keeps for a channel; 0 without the control or the item.
int lampStateOf(const CVideoDisplayCtrl* display, int channel);
// The thin underline of a bold label in a row whose top is rowTop (the hover of a selected row).
void underlineBoldLabel(UIGr& gr, MTVideoListDesign& design, const std::wstring& label, double rowTop);
// Runs the information popover of a channel's stream (live or playback) anchored to a rectangle of
// the list, with the table's mouse input off meanwhile; the list may go away while it runs.
void runInfoPopover(UITableWindow* list, const CSetupDeviceStreamInfo& stream, const UIRect& anchor);
// "VideoChannelSelectionListTitleShort" when compact, else "VideoChannelSelectionListTitle".
std::wstring titleText(bool compact);
} // namespace channel_row

class MTVideoChannelList : public UIWidgetTable, public MTVideoListDesign
{
public:
    MTVideoChannelList();
    ~MTVideoChannelList() override;

    void setDelegate(MTVideoChannelListDelegate* newDelegate) { delegate = newDelegate; }

    MTVideoChannelListDelegate* delegate = nullptr; // not owned

protected:
    // The window's creation step: layout, design, the page frame's pen and radius.
    void afterCreate() override;
};
