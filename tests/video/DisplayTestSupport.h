/*
 * Builds the inputs that display tests feed to renderers and tiles. One path writes a setup as
 * text, loads it back through CSetupData's own parser and publishes it, so a test sees the same
 * structures a real setup file gives. The other path paints numbered pictures, encodes them and
 * wraps each encoded frame in an MTData with a made-up header. The published setup is process-wide
 * state, so a later publishSetup replaces what an earlier test left behind.
 */
#pragma once
// Helpers of the display tests: a published setup with channels, a group and an e-map; test
// pictures encoded as stream packets; waiting while the UI thread's messages run.
#include "VideoTestStreams.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/CSetupDeviceGroup.h"
#include "server/MTData.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QPainter>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace displaytest
{

inline std::filesystem::path scratch(const std::string& name)
{
    const char* output = std::getenv("ZYN_TEST_OUTPUT");
    // An unset or empty variable falls back to the system's temporary folder. The process id keeps
    // test programs running side by side apart, while the same name within one process gives the
    // same folder again.
    std::filesystem::path base
        = output && *output ? std::filesystem::path(output) : std::filesystem::temp_directory_path();
    std::filesystem::path folder = base / "display" / (std::to_string(::getpid()) + "-" + name);
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::wstring deviceLine(int id, const std::wstring& title, bool ptz)
{
    // Fields are told apart by position, so one added or dropped shifts those after it.
    return L"ADD_IPDEVICE = " + std::to_wstring(id)
        + L" : TCP : host : 80 : 554 : 1500 : 0 : PING : - : - : DEVICE : s : _PLAYER_MODE_ : NONE : - : "
        + (ptz ? L"ONVIF_0" : L"NONE") + L" : - : " + title + L"\n";
}

// `channels` devices "Cam 1" ... (odd ids PTZ-capable), group 0 "Lobby" (2x2 of the first four
// with e-map items), and extra text appended.
inline std::shared_ptr<const CSetupData> publishSetup(int channels, const std::wstring& extra = L"",
    const QImage& emap = QImage(), const std::function<void(CSetupData&)>& tweak = {})
{
    std::wstring text;
    for (int i = 1; i <= channels; ++i)
        text += deviceLine(i, L"Cam " + std::to_wstring(i), i % 2 == 1);
    // The group refers to ids 1 to 4, so with fewer channels it is left out, and `emap` then has
    // no effect unless `extra` brings a group.
    if (channels >= 4) {
        text += L"ADD_GROUP = Lobby : 2x2 : 1,2,3,4\n";
        text += L"ADD_GROUP_EMAP_ITEM = ch:1;cam:0.20,0.30,0.15,0,60;v0:0.05,0.45,0.25,0.25\n";
        text += L"ADD_GROUP_EMAP_ITEM = ch:2;cam:0.70,0.25,0.12,135,50;v0:0.70,0.45,0.25,0.25\n";
        text += L"ADD_GROUP_EMAP_ITEM = ch:3;cam:0.45,0.80,0.20,-90,70;v0:0.38,0.05,0.25,0.25\n";
    }
    text += extra;
    // Each newline gains a carriage return here, so `extra` should end its lines with a plain \n.
    std::wstring crlf;
    for (wchar_t c : text) {
        if (c == L'\n')
            crlf += L'\r';
        crlf += c;
    }
    // One 16-bit unit is made per wchar_t, so titles must stay within the Basic Multilingual Plane
    // where wchar_t is wider.
    std::u16string u16(crlf.begin(), crlf.end());
    const std::filesystem::path path = scratch("setup") / "setup.ini";
    {
        // The block closes the stream, which flushes the text to disk before the loader opens the
        // path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // The UTF-16 little-endian byte order mark; the units after it go out in the host's own
        // order.
        out.write("\xFF\xFE", 2);
        out.write(reinterpret_cast<const char*>(u16.data()), std::streamsize(u16.size() * 2));
    }
    auto setup = CSetupData::loadServerSetup(path.wstring());
    if (!emap.isNull() && !setup->groups.empty()) {
        // Works on a copy and swaps it in, leaving the loaded group object untouched.
        auto group = std::make_shared<CSetupDeviceGroup>(*setup->groups[0]);
        QByteArray bytes;
        {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            emap.save(&buffer, "PNG");
        }
        auto data = std::make_shared<CFData>();
        data->set(bytes.constData(), std::int32_t(bytes.size()));
        group->emapImage = data;
        setup->groups[0] = group;
    }
    setup->base.showFps = false; // base settings carry over from the last published setup
    // Runs last before publishing, so it can override anything above, showFps included.
    if (tweak)
        tweak(*setup);
    CSetupData::publish(setup);
    return CSetupData::current();
}

// A camera-like test picture: the channel's colour, its name, a moving bar and the frame number.
inline QImage testPicture(int channel, int frame, int width, int height)
{
    static const QColor colours[] = { QColor(40, 90, 160), QColor(150, 60, 50), QColor(50, 130, 80),
        QColor(130, 110, 40), QColor(100, 60, 140), QColor(40, 120, 130) };
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, colours[channel % 6].lighter(140));
    g.setColorAt(1, colours[channel % 6].darker(160));
    p.fillRect(image.rect(), g);
    // The bar moves 8 pixels a frame and wraps: at width 320, frame 39 is at 312 and frame 40 is
    // back at 0.
    p.fillRect(QRectF((frame * 8) % width, height * 0.7, width / 8.0, height * 0.1), QColor(230, 230, 230));
    QFont font("Arial");
    font.setPixelSize(height / 5);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // Centred in the upper three quarters, clear of the bar: at height 180 the text box ends at
    // 135 and the bar starts at 126, below the 36-pixel letters around 67.
    p.drawText(image.rect().adjusted(0, 0, 0, -height / 4), Qt::AlignCenter,
        QString("CH %1  #%2").arg(channel + 1).arg(frame));
    return image;
}

// Stream packets of those pictures (mpeg4, key frame every `gop`), tile state "video" (3).
inline std::vector<std::unique_ptr<MTData>> packetsOf(const videotest::Encoded& e, std::uint8_t tileState = 3,
    std::uint8_t rotation = 0, std::uint8_t presetCode = 255, std::uint8_t flags = 0)
{
    std::vector<std::unique_ptr<MTData>> packets;
    for (std::size_t i = 0; i < e.frames.size(); ++i) {
        auto p = std::make_unique<MTData>();
        p->set(e.frames[i].data(), std::int32_t(e.frames[i].size()));
        p->header.length = std::uint32_t(e.frames[i].size());
        // A frame without an entry in `keys` counts as a delta frame.
        p->header.frameType
            = e.keys.size() > i && e.keys[i] ? MTDataHeader::kKeyFrame : MTDataHeader::kDeltaFrame;
        // Stamps run at 25 frames a second: frame 30 falls in second 1 at 200 ms.
        p->header.time = 1'700'000'000 + std::int64_t(i / 25);
        p->header.milliseconds = std::uint16_t((i % 25) * 40);
        p->header.tileState = tileState;
        p->header.rotation = rotation;
        p->header.presetCode = presetCode;
        p->header.flags = flags;
        packets.push_back(std::move(p));
    }
    return packets;
}

inline videotest::Encoded encodeChannel(int channel, int frames, int width, int height, int gop = 10)
{
    std::vector<QImage> pictures;
    for (int i = 0; i < frames; ++i)
        pictures.push_back(testPicture(channel, i, width, height));
    // With the default gop, 30 frames have key frames at 0, 10 and 20.
    return videotest::encodeImages("mpeg4", pictures, gop);
}

// Runs the UI thread's events until pred holds or the time runs out.
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        // Events run before the check, so what they change counts in the same pass.
        QCoreApplication::processEvents();
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look, as the condition may have come true during the final sleep.
    return pred();
}

} // namespace displaytest
