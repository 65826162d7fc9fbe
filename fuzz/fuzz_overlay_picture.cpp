// E-map pictures from a hostile server as the display loads and paints them: the bytes of a
// group's picture ("EmapData") decoded with the display's allocation limit when its overlay
// resources are built, the view fitted to the picture, the camera cones laid over it and the
// e-map painted.
#include "FuzzSupport.h"

#include "core/CFData.h"
#include "server/CSetupData.h"
#include "server/CSetupDeviceGroup.h"
#include "video/display/CVideoDisplayRenderer.h"
#include "video/display/VideoDisplayItem.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
std::shared_ptr<const CSetupData> g_setup;

// Two channels and a group with e-map items, read as the server's setup text.
std::shared_ptr<const CSetupData> loadGroupSetup()
{
    const std::string text = "ADD_IPDEVICE = 1 : TCP : host : 80 : 554 : 1500 : 0 : PING : - : - : DEVICE : s : "
                             "_PLAYER_MODE_ : NONE : - : NONE : - : Cam 1\r\n"
                             "ADD_IPDEVICE = 2 : TCP : host : 80 : 554 : 1500 : 0 : PING : - : - : DEVICE : s : "
                             "_PLAYER_MODE_ : NONE : - : NONE : - : Cam 2\r\n"
                             "ADD_GROUP = Lobby : 2x2 : 1,2\r\n"
                             "ADD_GROUP_EMAP_ITEM = ch:1;cam:0.20,0.30,0.15,0,60;v0:0.05,0.45,0.25,0.25\r\n"
                             "ADD_GROUP_EMAP_ITEM = ch:2;cam:0.70,0.25,0.12,135,50;v0:0.70,0.45,0.25,0.25\r\n";
    std::string utf16 = "\xFF\xFE";
    for (char c : text)
        utf16 += std::string { c, '\0' };
    const std::wstring path = fuzz::writeInput(
        reinterpret_cast<const std::uint8_t*>(utf16.data()), utf16.size(), "setup.ini");
    return CSetupData::loadServerSetup(path);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    fuzz::scratchFolder();
    fuzz::silenceMessageBoxes();
    g_setup = loadGroupSetup();
    fuzz::require(g_setup && !g_setup->groups.empty(), "the group setup loads");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto setup = std::make_shared<CSetupData>(*g_setup);
    auto group = std::make_shared<CSetupDeviceGroup>(*setup->groups[0]);
    auto bytes = std::make_shared<CFData>();
    bytes->set(data, std::int32_t(size));
    group->emapImage = bytes;
    setup->groups[0] = group;

    CVideoDisplayRenderer r;
    r.create(640, 480, setup);
    r.layoutCode = 11;
    r.group = 0;
    r.setEmapGroup(0);
    fuzz::require(r.hasCone(0) && r.hasCone(1), "every e-map item has its cone");
    const DisplayRect view = r.emapView;
    fuzz::require(std::isfinite(view.x) && std::isfinite(view.y) && view.width > 0 && view.height > 0,
        "the e-map has a place on the view");

    QImage frame(640, 480, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::white);
    {
        QPainter p(&frame);
        CVideoDisplayRenderer::Tiles tiles;
        r.paintPass(p, tiles, nullptr, nullptr, true, nullptr);
    }
    // A picture narrower than the view is centred (no picture: the whole view); left of it the
    // e-map is black: the picture stays in its place.
    if (view.x >= 2.0f)
        fuzz::require(frame.pixel(0, 240) == 0xFF000000u, "nothing is painted beside the picture");
    return 0;
}
