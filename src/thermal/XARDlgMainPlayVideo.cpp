/*
 * Extends the ordinary playback page by overriding its creation steps and by wrapping the page
 * factory. OnCreate lets the base page run first and then switches on the channel list's second
 * mark, which canMarkChannel grants to thermal channels. OnInitDialog works the other way round:
 * it makes the belt's drag handle before the base page looks for one. createTimebelt supplies the
 * thermal belt in place of the plain one.
 */
#include "thermal/XARDlgMainPlayVideo.h"

#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "thermal/XARTimebelt.h"
#include "ui/UIDialogLayoutAdjustHandle.h"
#include "ui/UIWidgetContainer.h"
#include "ui/theme/UIResourceManager.h"

std::shared_ptr<MTTimebeltSlim> XARDlgMainPlayVideo::createTimebelt()
{
    auto belt = std::make_shared<XARTimebelt>(this);
    applyTimebeltSettings(*belt);
    belt->create(this, 0, { 1.0, 0 }, { 1.0, 0 });
    return belt;
}

int XARDlgMainPlayVideo::OnCreate()
{
    // The base call has to come first, because the lines below use plainList without a null check.
    if (CDlgMainPlayVideo::OnCreate() == -1)
        return -1;
    // The graph mark: the list's second mark, on one thermal channel at a time.
    UIResourceManager* res = UIResourceManager::instance();
    plainList->secondViewAllowed = true;
    plainList->selection.secondViewLimit = 1;
    plainList->secondViewIcon = res->tintedScaledImage("ICON_GRAPH_LINE", 0xFFC8C8C8);
    plainList->secondViewIconPressed = res->tintedScaledImage("ICON_GRAPH_LINE", 0xFF000000);
    plainList->elementEnabled[1] = true;
    // Widens the range of shown elements just enough to take in element 1: 0..0 becomes 0..1, and
    // 2..3 becomes 1..3.
    plainList->firstElement = std::min(plainList->firstElement, 1);
    plainList->lastElement = std::max(plainList->lastElement, 1);
    return 0;
}

bool XARDlgMainPlayVideo::OnInitDialog()
{
    // The belt's area drags up to 250 pixels taller for the graph.
    const float s = UIResourceManager::instance()->scale();
    // Made before the base page's, which then makes none of its own.
    timebeltHandle = addLayoutAdjustHandle(L"BasicDlgPlayVideoTimebelt", UIDialogLayoutAdjustHandle::kHorizontalBar,
        bottomRow.get(), { 0.5, 0 }, { 0.0, -2 }, 0, int(-250 * s));
    bottomRow->setHeightAdjustHandle(timebeltHandle, -1.0);
    return CDlgMainPlayVideo::OnInitDialog();
}

bool XARDlgMainPlayVideo::canMarkChannel(int channel)
{
    // The setup the list itself shows takes precedence, so marks match the listed channels; the
    // current setup serves only when the list has none.
    const auto setup = plainList && plainList->setup ? plainList->setup : CSetupData::current();
    const CSetupDevice* device = setup ? setup->channel(channel) : nullptr;
    return device && device->isThermal();
}

void installThermalPlayback(AppModules& modules, PlaybackExport exportCalls)
{
    // The captures copy the slot's present factory before the assignment replaces it, which makes
    // the chain work. The event window factory is copied here too, so a later change of that slot
    // does not reach pages made by this one.
    modules.playbackPageFactory = [other = modules.playbackPageFactory, events = modules.playEventWindowFactory,
                                      exportCalls](int type, CDlgMain* liveWindow) -> std::unique_ptr<CDlgMain> {
        if (type == 1)
            return std::make_unique<XARDlgMainPlayVideo>(liveWindow, exportCalls, events);
        return other ? other(type, liveWindow) : nullptr;
    };
}
