// What the display does with the mouse: hover, tile buttons, clicks, the single view's zoom and
// pan, the e-map's pan and zoom, and the tile context menu (UI thread).
#include "video/display/CVideoDisplayCtrl.h"

#include "core/CFLanguage.h"
#include "platform/Clock.h"
#include "server/CSetupData.h"
#include "server/CSetupDeviceGroup.h"
#include "server/MTVideoAnalyzer.h"
#include "ui/UIContextMenuDialog.h"
#include "ui/UIDialog.h"
#include "ui/theme/UIResourceManager.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace
{
// Entry ids 0 to 3 use the theme key at the same index, so reordering this array changes which
// icon each entry shows.
const char* const kMenuThemeKeys[4] = { "ICON_VOLUME", "ICON_PREVIEW", "ICON_PLAY", "ICON_PTZ" };
const char* const kMenuLanguageKeys[5] = { "LiveVideoContextMenuAudioOff", "LiveVideoContextMenuAudioOn",
    "PlayVideoContextMenuPreview", "LiveVideoContextMenuFullFrameMode", "LiveVideoContextMenuPTZControl" };

// With audio on the entry takes language key 0, the AudioOff text, so the row names the change the
// click makes rather than the present state. The id is 0 either way, because applyMenuChoice
// simply toggles.
DisplayMenuEntry audioEntry(bool audioOn)
{
    return { 0, kMenuThemeKeys[0], kMenuLanguageKeys[audioOn ? 0 : 1] };
}
// The first value is the id that applyMenuChoice switches on. It differs from the number passed to
// onTileAction: preview has id 1 but sends action 3, and PTZ has id 3 but sends action 2.
const DisplayMenuEntry kPreviewEntry { 1, kMenuThemeKeys[1], kMenuLanguageKeys[2] };
const DisplayMenuEntry kFullFrameEntry { 2, kMenuThemeKeys[2], kMenuLanguageKeys[3] };
const DisplayMenuEntry kPtzEntry { 3, kMenuThemeKeys[3], kMenuLanguageKeys[4] };
} // namespace

// The kind comes from menuKind: 2 and 3 are the live menus, 5 the one for recorded video. The
// order of push_back is the order of the rows. ptzEntry has no effect for kind 5, and an unknown
// kind gives an empty list.
std::vector<DisplayMenuEntry> displayMenuEntries(int kind, bool audioOn, bool ptzEntry)
{
    std::vector<DisplayMenuEntry> entries;
    switch (kind) {
    case 2:
        entries.push_back(audioEntry(audioOn));
        if (ptzEntry)
            entries.push_back(kPtzEntry);
        break;
    case 3:
        entries.push_back(kFullFrameEntry);
        if (ptzEntry)
            entries.push_back(kPtzEntry);
        break;
    case 5:
        entries.push_back(audioEntry(audioOn));
        entries.push_back(kPreviewEntry);
        break;
    default:
        break;
    }
    return entries;
}

namespace display_input
{
// Each axis is tested separately and the limit is exclusive: from (100, 100), a release at (109,
// 91) is a click, while one at (110, 100) is a drag.
bool isClick(int downX, int downY, int upX, int upY)
{
    return std::abs(upX - downX) < 10 && std::abs(upY - downY) < 10;
}

// Buttons form a column at the tile's right edge, each 50*s square with a step of 55*s. With s 1,
// right 640 and top 0, row 0 covers x 585 to 635 and y 5 to 55, and row 1 covers y 60 to 110, so
// (600, 70) returns rows[1]. The gaps between buttons, like any point outside them, return 0,
// which callers take as the tile's body.
int hitTestButtons(const std::vector<int>& rows, float right, float top, float s, int x, int y)
{
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const float left = right - 55 * s, rr = right - 5 * s;
        const float t = top + 5 * s + 55 * s * float(r), b = top + 55 * s + 55 * s * float(r);
        if (float(x) >= left && float(x) < rr && float(y) >= t && float(y) < b)
            return rows[r];
    }
    return 0;
}
} // namespace display_input

// Goes from slot to page position, then through currentMap to the channel. Every failure gives -1,
// and a channel that is returned has been checked against tiles, so callers may index tiles with
// it directly.
int CVideoDisplayCtrl::channelAtSlot(int slot) const
{
    if (slot < 0 || !currentMap)
        return -1;
    const int position = renderer.first + renderer.pagePositionOfSlot(slot);
    if (position < 0 || position >= kMapSize)
        return -1;
    const int channel = currentMap[position];
    return channel >= 0 && channel < int(tiles.size()) ? channel : -1;
}

// Items are tested in list order and the first hit wins where videos or markers overlap. The
// result points into the group's own emapItems, so it must not be kept past a change to that list.
// A null group gives null, which lets callers pass an unresolved group.
const CSetupEmapItem* CVideoDisplayCtrl::emapItemAt(const CSetupDeviceGroup* group, QPoint p) const
{
    if (!group)
        return nullptr;
    // Mouse points are compared in view units, truncated.
    const float x = float(int(float(p.x()) / renderer.dpiScale)),
                y = float(int(float(p.y()) / renderer.dpiScale));
    // The marker keeps about the same size in pixels: at dpiScale 2 the half width is 6 view
    // units, at 1 it is 13.
    const int half = int(13 / renderer.dpiScale);
    for (const CSetupEmapItem& item : group->emapItems) {
        if (!item.valid)
            continue;
        const DisplayRect v = renderer.emapItemRect(item);
        // camX and camY are fractions of the map's size. With zoom 0.5, width 800, camX 0.25 and a
        // view offset of 10, the marker's centre is at 0.5 * 800 * 0.25 + 10 = 110.
        const float mx = renderer.emapZoom * renderer.emapView.width * item.camX + renderer.emapView.x;
        const float my = renderer.emapZoom * renderer.emapView.height * item.camY + renderer.emapView.y;
        const bool inVideo = x >= v.x && x < v.x + v.width && y >= v.y && y < v.y + v.height;
        const bool onMarker = x >= mx - half && x < mx + half && y >= my - half && y < my + half;
        if (inVideo || onMarker)
            return &item;
    }
    return nullptr;
}

// Lets one click through per second. A refused click does not restart the second: after one at 0
// s, a click at 0.6 s is refused and one at 1.0 s passes. Since a call that returns true uses up
// the allowance, call it only after the other checks have passed.
bool CVideoDisplayCtrl::clickAllowed()
{
    const std::int64_t now = platform::Clock::nowUs();
    if (now - clickTimerStartUs < 1'000'000)
        return false;
    clickTimerStartUs = now;
    return true;
}

void CVideoDisplayCtrl::buttonRowsFor(int slot, std::vector<int>& rows, bool& single) const
{
    single = renderer.layoutCode == 1;
    // In the single view the selected tile decides and the slot is ignored. Without a channel the
    // tile stays null, and the PTZ and settings flags passed on below are false.
    const int channel = single && selectedTile ? selectedTile->channelIndex : channelAtSlot(slot);
    const VideoDisplayItem* tile = channel >= 0 ? tiles[std::size_t(channel)].get() : nullptr;
    // The pointer is loaded once, so the null test and the call below see the same analyzer.
    MTVideoAnalyzer* an = tile ? tile->analyzer.load() : nullptr;
    rows = tileButtonRows(single, renderer.isLive, tile && tile->ptzCapable != 0, an && an->offersSettings(),
        audioAllowed.load());
}

// Works out hoverCode, which the press and release handlers rely on instead of testing the point
// themselves. The code is slot * 10 plus the button's number: 32 is button 2 on slot 3, 30 is that
// tile's body, and -1 means nothing is under the mouse.
void CVideoDisplayCtrl::handleMouseMove(QPoint p)
{
    if (renderer.animating)
        return;
    const float s = RES->scale() > 0 ? RES->scale() : 1.0f;
    // Reached from leaveEvent, and also during a drag, since Qt keeps sending moves to the pressed
    // widget when the mouse is outside it. Clearing pressedCode and emapPanning here drops a
    // button press or map pan that is dragged out.
    if (!rect().contains(p)) {
        if (hasCapture())
            releaseCapture();
        if (renderer.layoutCode != 11) {
            if (!groupMode && hoveredChannel != -1 && delegate)
                delegate->onChannelHovered(-1);
            if (groupMode && hoveredMember != -1 && delegate)
                delegate->onGroupMemberHovered(groupIndex, -1);
        }
        hoveredChannel = hoveredMember = -1;
        hoverCode = -1;
        pressedCode = -1;
        emapPanning = false;
        requestRedraw();
        return;
    }
    // No mouse grab to see the leave: Qt reports it (leaveEvent), and a grab would take the next
    // click from whatever widget the user moves on to.
    int code = -1;
    // Tells the delegate only when the member changes, so moving within one tile sends nothing.
    auto reportMember = [&](int member) {
        if (member != hoveredMember) {
            hoveredMember = member;
            if (delegate)
                delegate->onGroupMemberHovered(groupIndex, member);
        }
    };
    // Stays null outside group mode or when groupIndex is out of range; the code below treats null
    // as having no members and no cameras.
    const CSetupDeviceGroup* group
        = groupMode && m_setup && groupIndex >= 0 && groupIndex < int(m_setup->groups.size())
        ? m_setup->groups[std::size_t(groupIndex)].get()
        : nullptr;
    // A single view in e-map mode fills the control, so it skips the tile lookup and places its
    // buttons against the control's own right edge.
    const bool emapSingle = renderer.layoutCode == 1 && emapMode;
    if (renderer.layoutCode != 11 && !emapSingle) {
        D2DRectF r;
        // tileAt fills r with fractions of the control's size, which is why they are multiplied by
        // width() and height() for the button test.
        const int slot = renderer.tileAt(float(p.x()), float(p.y()), &r);
        if (!groupMode) {
            const int channel = channelAtSlot(slot);
            if (channel != hoveredChannel) {
                hoveredChannel = channel;
                if (delegate)
                    delegate->onChannelHovered(channel);
            }
        } else {
            // In group mode the slot is used as an index into the group's members. A slot past the
            // end, or one holding a negative entry, counts as empty and reports -1.
            const bool member = group && slot >= 0 && slot < int(group->members.size())
                && group->members[std::size_t(slot)] >= 0;
            reportMember(member ? slot : -1);
        }
        if (slot >= 0) {
            std::vector<int> rows;
            bool single = false;
            buttonRowsFor(slot, rows, single);
            code = slot * 10
                + display_input::hitTestButtons(
                    rows, r.right * float(width()), r.top * float(height()), s, p.x(), p.y());
        }
    } else if (renderer.layoutCode == 11 && !emapPanning) {
        // The e-map has no tile buttons, so its codes are multiples of 10, or -1 over empty map.
        // That -1 is what lets a press start a pan.
        const CSetupEmapItem* item = emapItemAt(group, p);
        const int found = item ? item->order : -1;
        reportMember(found);
        if (found >= 0)
            code = found * 10;
    } else if (renderer.layoutCode == 11) {
        platform::ScopedLock l(lock);
        const float dx = float(p.x() - emapPanLast.x()) / renderer.dpiScale;
        const float dy = float(p.y() - emapPanLast.y()) / renderer.dpiScale;
        DisplayRect& v = renderer.emapView;
        // Keeps the middle of the view on the map: neither edge may be dragged past it. With a
        // view 1000 wide and a map 800 wide at zoom 1, v.x stays between -300 and 500. The same
        // holds for y.
        v.x = std::max(
            std::min(v.x + dx, renderer.viewWidth / 2), renderer.viewWidth / 2 - renderer.emapZoom * v.width);
        v.y = std::max(std::min(v.y + dy, renderer.viewHeight / 2),
            renderer.viewHeight / 2 - renderer.emapZoom * v.height);
        // The pan adds up small steps, so the last point must move on with each event or the same
        // distance would be added again.
        emapPanLast = p;
        requestRedraw();
    } else {
        reportMember(-1);
        std::vector<int> rows;
        bool single = false;
        buttonRowsFor(0, rows, single);
        code = display_input::hitTestButtons(rows, float(width()), 0.0f, s, p.x(), p.y());
    }

    if (renderer.layoutCode == 1 && selectedTile) {
        platform::ScopedLock l(lock);
        if (renderer.zoomSelecting) {
            renderer.updateZoomSelection(selectedTile, float(p.x()), float(p.y()));
        } else if (renderer.zoomPanning) {
            // The point is converted to whole view units and turned by rotatePoint before it is
            // compared with the pan's start.
            int x = int(float(p.x()) / renderer.dpiScale), y = int(float(p.y()) / renderer.dpiScale);
            renderer.rotatePoint(selectedTile, x, y);
            const D2DRectF& pr = renderer.pictureRectSingle;
            const D2DRectF& start = renderer.panStartZoomRect;
            if (pr.width() > 0 && pr.height() > 0) {
                // Turns the mouse's distance into a fraction of the picture. On a picture 800 wide
                // showing half its width, a move of 80 gives 80 * 0.5 / 800 = 0.05. The distance
                // is taken from the start of the pan and applied to the start rectangle, so
                // rounding does not build up.
                const float dx = float(x - renderer.panStartX) * start.width() / pr.width();
                const float dy = float(y - renderer.panStartY) * start.height() / pr.height();
                D2DRectF z = renderer.zoomRect;
                // A step that would leave the range 0 to 1 is refused for that axis only, which
                // keeps its last value while the other may still move. Both edges shift by the
                // same amount, so the zoom factor does not change during a pan.
                if (start.left - dx >= 0 && start.right - dx <= 1) {
                    z.left = start.left - dx;
                    z.right = start.right - dx;
                }
                if (start.top - dy >= 0 && start.bottom - dy <= 1) {
                    z.top = start.top - dy;
                    z.bottom = start.bottom - dy;
                }
                renderer.zoomRect = z;
            }
        }
    }
    if (code != hoverCode.load()) {
        hoverCode = code;
        requestRedraw();
    }
}

// Acts on the hoverCode left by the last move. In the single view, a press on the picture's body
// starts a pan if it is zoomed and a selection if not. Other presses are only remembered for the
// release, apart from one on empty e-map, which starts a map pan.
void CVideoDisplayCtrl::handleLButtonDown(QPoint p)
{
    if (renderer.animating || !rect().contains(p))
        return;
    mouseDownPoint = p;
    const int code = hoverCode.load();
    if (code >= 0 && code % 10 == 0 && renderer.layoutCode == 1 && selectedTile) {
        platform::ScopedLock l(lock);
        if (renderer.zoomed) {
            renderer.beginZoomPan(selectedTile, true, float(p.x()), float(p.y()));
        } else {
            renderer.zoomSelecting = true;
            float x, y;
            renderer.normalisedPicturePoint(selectedTile, float(p.x()), float(p.y()), x, y);
            renderer.selectionAnchorX = x;
            renderer.selectionAnchorY = y;
            // The selection starts with no size, so a press without a drag stays below the width
            // that the release requires for a zoom.
            renderer.selectionRect = { x, y, x, y };
        }
        setTimer(1, 33);
    } else if (renderer.layoutCode == 11 && code == -1) {
        emapPanning = true;
        emapPanLast = p;
    }
    pressedCode = code;
}

// Handles a release in a fixed order: tile button, then leaving or ending a zoom, then a click
// that changes the view, then a drag that selected an area. handleWheel also calls this to act as
// a click, after setting hoverCode, pressedCode and mouseDownPoint to match.
void CVideoDisplayCtrl::handleLButtonUp(QPoint p)
{
    // Done before the early return, so a release outside the control or during an animation still
    // ends the map pan.
    emapPanning = false;
    if (renderer.animating || !rect().contains(p))
        return;
    const bool click = display_input::isClick(mouseDownPoint.x(), mouseDownPoint.y(), p.x(), p.y());
    const int code = hoverCode.load();
    const bool emapSingle = renderer.layoutCode == 1 && emapMode;
    // A button acts only if the press and the release were on the same one. The code splits into
    // slot and button: 32 gives slot 3 and action 2.
    if (pressedCode == code && code != -1 && code % 10 != 0) {
        const int channel = (renderer.layoutCode == 1 && selectedTile) ? selectedTile->channelIndex
                                                                       : channelAtSlot(code / 10);
        if (channel >= 0) {
            switch (code % 10) {
            case 1:
                // In the live single view this button starts full frame mode while only I-frames
                // are shown; in every other state it toggles audio.
                if (iFrameOnlyLive.load() && renderer.isLive && renderer.layoutCode == 1
                    && !fullFrameActive.load())
                    startFullFrame(channel);
                else
                    toggleAudio(channel);
                break;
            case 2:
                if (delegate)
                    delegate->onTileAction(channel, 2);
                break;
            case 3:
                if (delegate)
                    delegate->onTileAction(channel, 3);
                break;
            case 4:
                if (MTVideoAnalyzer* an = tiles[std::size_t(channel)]->analyzer.load())
                    an->openSettings(parentWidget());
                break;
            default:
                break;
            }
        }
        hoverCode = -1;
        pressedCode = -1;
        return;
    }
    if (renderer.layoutCode == 1 && selectedTile) {
        platform::ScopedLock l(lock);
        if (click && renderer.zoomed) {
            // A click on a zoomed picture only returns to the whole picture. The return keeps the
            // same click from also leaving the single view below.
            renderer.zoomTo(kWholePicture);
            setTimer(2, 10);
            pressedCode = -1;
            return;
        }
        if (renderer.zoomPanning) {
            renderer.zoomPanning = false;
            pressedCode = -1;
            return;
        }
        requestRedraw();
    }
    if (click) {
        const CSetupDeviceGroup* group
            = m_setup && groupIndex >= 0 && groupIndex < int(m_setup->groups.size())
            ? m_setup->groups[std::size_t(groupIndex)].get()
            : nullptr;
        if (renderer.layoutCode != 11 && !emapSingle) {
            const int slot = renderer.tileAt(float(p.x()), float(p.y()));
            const int n = std::max(1, layoutTileCount(renderer.layoutCode));
            // The slot counts from the page's start, so with first 9, slot 2 becomes 11. Group
            // mode uses this number directly, while otherwise positionOfSlot turns it into an
            // index into currentMap.
            const int absolute = slot + renderer.first;
            const int position = slot >= 0 ? renderer.positionOfSlot(absolute) : -1;
            const int channel
                = position >= 0 && position < kMapSize && currentMap ? currentMap[position] : -1;
            // clickAllowed comes last so that a click on an empty tile does not block a proper one
            // in the following second.
            if (slot >= 0 && channel >= 0 && channel < int(tiles.size()) && clickAllowed()) {
                if (!groupMode) {
                    // Layouts up to 6 report any tile, while larger codes report only the first
                    // tile of a page. With n 6, tile 6 is reported, but tile 7 keeps the layout
                    // and hands its position to setLayout instead.
                    if (renderer.layoutCode <= 6 || absolute % n == 0) {
                        {
                            // The inner scope releases the lock before the delegate is called.
                            platform::ScopedLock l(lock);
                            renderer.resetZoom();
                        }
                        if (delegate)
                            delegate->onTileClicked(position);
                    } else {
                        setLayout(renderer.layoutCode, renderer.first, true, position);
                    }
                } else {
                    // A click in group mode switches between the group's layout and the single
                    // view of the clicked member. Layout 2 stands in when the group cannot be
                    // found.
                    if (renderer.layoutCode == 1)
                        setLayout(group ? group->layoutCode : 2, 0, true, -1);
                    else
                        setLayout(1, absolute, true, -1);
                    if (delegate)
                        delegate->onTileClicked(absolute);
                }
            }
        } else if (emapSingle) {
            if (clickAllowed()) {
                setLayout(11, 0, true, -1);
                if (delegate)
                    delegate->onTileClicked(-1);
            }
        } else if (const CSetupEmapItem* item = emapItemAt(group, p)) {
            if (clickAllowed()) {
                const int order = item->order, channel = item->channel;
                setLayout(1, order, true, -1);
                const auto& members = group->members;
                auto it = std::find(members.begin(), members.end(), channel);
                // The delegate gets the channel's index in the group's members, which need not
                // equal the item's order. A channel that is not a member sends nothing.
                if (it != members.end() && delegate)
                    delegate->onTileClicked(int(it - members.begin()));
            }
        }
    } else if (renderer.layoutCode == 1 && selectedTile) {
        platform::ScopedLock l(lock);
        // Only the width counts: a selection must cover more than 5 percent of the picture's
        // width, so a small slip of the mouse does not zoom.
        if (!renderer.zoomed && selectedTile->hasPicture() && renderer.selectionRect.width() > 0.05f) {
            renderer.zoomTo(renderer.selectionRect);
            // The time grows with the change in size: going from width 1.0 to 0.4 gives 0.6 * 0.5
            // = 0.3. It reads both rectangles, so it has to follow zoomTo.
            renderer.animationDuration
                = std::fabs(renderer.previousZoomRect.width() - renderer.zoomRect.width()) * 0.5f;
            setTimer(2, 10);
        } else {
            requestRedraw();
        }
    }
    {
        platform::ScopedLock l(lock);
        renderer.zoomSelecting = false;
        float x, y;
        if (selectedTile) {
            renderer.normalisedPicturePoint(selectedTile, float(p.x()), float(p.y()), x, y);
            renderer.selectionRect = { x, y, x, y };
        }
    }
    pressedCode = -1;
}

// Wheel up goes closer and wheel down goes back. Steps that change the view are passed to
// handleLButtonUp as a click with no movement, so they share its rules, including the limit of one
// per second.
void CVideoDisplayCtrl::handleWheel(int delta, QPoint p)
{
    if (renderer.animating)
        return;
    if (selectedTile && renderer.layoutCode == 1) {
        if (!renderer.zoomed && delta < 0) {
            // Code 0 is a tile body and not a button, so the release skips the button branch and
            // leaves the single view.
            hoverCode = 0;
            pressedCode = 0;
            mouseDownPoint = p;
            handleLButtonUp(p);
            return;
        }
        if (selectedTile->hasVideo.load()) {
            platform::ScopedLock l(lock);
            // The first step into a zoom is applied twice and animated from the whole picture;
            // later steps count once.
            const bool first = !renderer.zoomed && delta > 0;
            renderer.wheelZoom(selectedTile, float(p.x()), float(p.y()), delta);
            if (first)
                renderer.wheelZoom(selectedTile, float(p.x()), float(p.y()), delta);
            if (first) {
                renderer.previousZoomRect = kWholePicture;
                renderer.startAnimation(1);
            }
            setTimer(2, 10);
        }
    } else if (renderer.layoutCode != 11) {
        if (delta > 0) {
            const int slot = renderer.tileAt(float(p.x()), float(p.y()));
            if (slot >= 0) {
                // Any multiple of 10 would do here, since the release finds the tile again from
                // the point.
                hoverCode = (slot + renderer.first) * 10;
                pressedCode = hoverCode.load();
                mouseDownPoint = p;
                handleLButtonUp(p);
            }
        }
    } else {
        const int code = hoverCode.load();
        // Wheel up over a camera opens it; elsewhere, and with wheel down, the map itself is
        // zoomed.
        if (code >= 0 && delta > 0) {
            pressedCode = code;
            mouseDownPoint = p;
            handleLButtonUp(p);
        } else {
            platform::ScopedLock l(lock);
            const float old = renderer.emapZoom;
            // The step is 10 percent, held between 0.1 and 2.0: from 1.9, one step up would give
            // 2.09 and is cut to 2.0.
            const float zoom = std::clamp(old * (delta > 0 ? 1.1f : 0.9f), 0.1f, 2.0f);
            const float mx = float(int(float(p.x()) / renderer.dpiScale)),
                        my = float(int(float(p.y()) / renderer.dpiScale));
            // Keeps the map point under the mouse in place. With the view at 100, the mouse at 300
            // and zoom going from 1 to 1.1, x becomes 100 - 200 * 0.1 = 80, and the point 200 into
            // the map is again at 80 + 220 = 300. Using the clamped zoom means the map does not
            // shift once a limit is reached.
            renderer.emapView.x += (renderer.emapView.x - mx) * (zoom / old - 1);
            renderer.emapView.y += (renderer.emapView.y - my) * (zoom / old - 1);
            renderer.emapZoom = zoom;
            // The cones have the zoom worked into their coordinates, so they must be built again
            // whenever it changes.
            renderer.buildEmapGeometry(groupIndex, renderer.dpiScale, zoom);
        }
    }
    requestRedraw();
}

// The point arrives in screen coordinates, while handleWheel expects the control's own.
void CVideoDisplayCtrl::onMouseWheel(int, int delta, QPoint point)
{
    handleWheel(delta, mapFromGlobal(point));
}

// The result selects the rows in displayMenuEntries, so the two must change together. Full frame
// is offered only in live view while I-frames alone are shown and full frame is not yet active.
int CVideoDisplayCtrl::menuKind() const
{
    if (!renderer.isLive)
        return 5;
    return iFrameOnlyLive.load() && !fullFrameActive.load() ? 3 : 2;
}

// The menu belongs to the selected tile, wherever in the control the right click falls. The PTZ
// row is left out when PTZ is already open for this channel.
void CVideoDisplayCtrl::handleRButtonUp(QPoint p)
{
    VideoDisplayItem* tile = selectedTile;
    if (!tile)
        return;
    const int channel = tile->channelIndex;
    const bool ptzEntry = renderer.isLive && tile->ptzCapable != 0 && ptzOpenChannel.load() != channel;
    UIContextMenuDialog menu(this);
    for (const DisplayMenuEntry& e : displayMenuEntries(menuKind(), audioChannel.load() != -1, ptzEntry)) {
        menu.addImage(e.icon);
        menu.addRowButton(CFLanguage::instance().textByKey(e.textKey), e.textKey, e.id);
    }
    menu.setAnchor(5, UIRect { p.x(), p.y(), p.x(), p.y() }, false);
    // DoModal runs until the menu closes and the selection may change meanwhile, so the choice is
    // dropped unless the same tile is still selected.
    if (menu.DoModal() == UIDialog::kIdOk && selectedTile == tile)
        applyMenuChoice(int(menu.result));
}

void CVideoDisplayCtrl::applyMenuChoice(int id)
{
    if (!selectedTile)
        return;
    const int channel = selectedTile->channelIndex;
    switch (id) {
    case 0:
        toggleAudio(channel);
        break;
    case 1:
        if (delegate)
            delegate->onTileAction(channel, 3);
        break;
    case 2:
        // The state is tested again because it may have changed while the menu was open.
        if (iFrameOnlyLive.load() && renderer.layoutCode == 1 && !fullFrameActive.load())
            startFullFrame(channel);
        break;
    case 3:
        if (delegate)
            delegate->onTileAction(channel, 2);
        break;
    default:
        break;
    }
}

void CVideoDisplayCtrl::mouseMoveEvent(QMouseEvent* event)
{
    handleMouseMove(event->position().toPoint());
}

void CVideoDisplayCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        handleLButtonDown(event->position().toPoint());
}

void CVideoDisplayCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        handleLButtonUp(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        handleRButtonUp(event->position().toPoint());
}

void CVideoDisplayCtrl::wheelEvent(QWheelEvent* event)
{
    handleWheel(event->angleDelta().y(), event->position().toPoint());
    // Stops Qt from passing the wheel event on to the parent widget.
    event->accept();
}

// The point (-1, -1) is outside the control, so the move handler takes its leave branch and clears
// all hover state.
void CVideoDisplayCtrl::leaveEvent(QEvent*)
{
    handleMouseMove(QPoint(-1, -1));
}
