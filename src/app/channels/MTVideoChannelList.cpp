/*
 * Shared painting and set-up for the channel lists. The constructor fixes geometry and theme
 * brushes, then afterCreate loads the fonts, lamps and colours and sets the page frame's pen and
 * radius. The channel_row functions hold no state of their own: they draw from the design passed
 * in, and contentTop stores its measured text height there, so lamp, label and underline share one
 * vertical position.
 */
#include "app/channels/MTVideoChannelList.h"

#include "app/channels/MTChannelListInfoDlg.h"
#include "core/CFLanguage.h"
#include "server/CSetupDevice.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"
#include "video/display/CVideoDisplayCtrl.h"

#include <QBrush>
#include <QPainterPath>
#include <QPen>
#include <QPointer>

namespace channel_row
{

float contentTop(UIGr& gr, MTVideoListDesign& design)
{
    // loadDesign sets the height back to 0, so a reloaded font is measured again here.
    if (design.textHeight <= 0)
        design.textHeight = static_cast<float>(gr.measureText(L"aaAA1234", design.regularFont).height());
    // With a list font of 14 and a measured height of 16 this gives (28 - 16) / 2 = 6.
    return (2 * design.listFontSize - design.textHeight) / 2;
}

void drawLampAndLabel(UIGr& gr, MTVideoListDesign& design, float top, const QImage* lamp,
    const std::wstring& label, const QFont* font)
{
    const float s = RES->scale();
    if (lamp)
        gr.drawImageRect(lamp, QRectF(5 * s, top, lamp->width(), lamp->height()));
    gr.drawTextAt(label, 30 * s, top, font, design.cellTextBrush);
}

void drawTitle(UIGr& gr, const MTVideoListDesign& design, const std::wstring& title)
{
    const float s = RES->scale();
    gr.drawTextAt(title, 10 * s, 7 * s, design.titleFont, design.titleTextBrush);
}

int lampStateOf(const CVideoDisplayCtrl* display, int channel)
{
    // A missing control, a negative or too large channel and an empty tile all give 0, which
    // lampFor turns into the placeholder.
    if (!display || channel < 0 || channel >= static_cast<int>(display->tiles.size()))
        return 0;
    const auto& tile = display->tiles[static_cast<size_t>(channel)];
    return tile ? tile->channelLampState.load() : 0;
}

void underlineBoldLabel(UIGr& gr, MTVideoListDesign& design, const std::wstring& label, double rowTop)
{
    const float s = RES->scale();
    const QSizeF size = gr.measureText(label, design.boldFont);
    const double y = rowTop + contentTop(gr, design) + size.height() - 2 * s;
    QPainterPath line;
    line.moveTo(32 * s, y);
    line.lineTo(32 * s + size.width() - 4 * s, y);
    gr.strokePath(line, QPen(design.cellTextBrush ? design.cellTextBrush->color() : QColor(Qt::black), 0.5));
}

void runInfoPopover(UITableWindow* list, const CSetupDeviceStreamInfo& stream, const UIRect& anchor)
{
    // DoModal runs until the popover closes, and the dialog holds only the address of the stream,
    // so the caller must keep the record alive until this returns. Both pointers become null if
    // their object is destroyed meanwhile; the delete then does nothing and the list is not
    // touched.
    list->inputEnabled = false;
    QPointer<UITableWindow> self(list);
    QPointer<MTChannelListInfoDlg> dialog = new MTChannelListInfoDlg(list);
    dialog->streamInfo = &stream;
    dialog->setAnchor(UIPopoverDialog::kSideRight, anchor, false);
    dialog->DoModal();
    delete dialog.data();
    if (self)
        self->inputEnabled = true;
}

std::wstring titleText(bool compact)
{
    return CFLanguage::instance().textByKey(
        compact ? "VideoChannelSelectionListTitleShort" : "VideoChannelSelectionListTitle");
}

} // namespace channel_row

MTVideoChannelList::MTVideoChannelList()
{
    const float s = RES->scale();
    headerHeight = static_cast<int>(30 * s);
    // The three heights are equal and the gap is 0, so neighbouring rows touch and a frame drawn
    // in pieces over several rows looks unbroken.
    cellHeight = cellBitmapHeight = rowHeight = static_cast<int>(28 * s);
    rowGap = 0;
    columnCount = 1;
    cornerRadius = 0;
    backgroundBrush = RES->brush("CH_LIST_BODY_BG");
    borderPen = RES->pen(RES->color("CH_LIST_BORDER"), 1.0f);
    scrollTrackBrush = RES->brush("CH_LIST_SCROLL_BACK");
    scrollThumbBrush = RES->brush("CH_LIST_SCROLL_FRONT");
    // Element 0 is a row's info icon, 25 square, 3 from the right edge, centred vertically.
    cellElements[0].set(
        { 1.0, -28.0 * s }, { 0.5, -12.5 * s }, UIConstraint::fixed(25.0 * s), UIConstraint::fixed(25.0 * s));
    elementEnabled[0] = true;
    firstElement = 0;
    lastElement = 0;
    elementHitTest = true;
}

MTVideoChannelList::~MTVideoChannelList() = default;

void MTVideoChannelList::afterCreate()
{
    // The base creation step runs first, then the design is loaded, before the frame values that
    // the row painting uses.
    UIWidgetTable::afterCreate();
    loadDesign();
    const float s = RES->scale();
    groupPenWidth = 1;
    groupRadius = 10 * s;
    groupPen = RES->pen(0xFF0000FF, 1 * s);
}
