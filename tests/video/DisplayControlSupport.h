#pragma once
// A display control on the offscreen platform, fed with encoded test pictures.
#include "DisplayTestSupport.h"
#include "platform/Clock.h"
#include "video/display/CVideoDisplayCtrl.h"

#include <QWidget>

#include <map>
#include <vector>

namespace displaytest
{

struct Recorder : CVideoDisplayCtrlDelegate {
    std::vector<int> clicked, hovered, members, fullFrames;
    std::vector<std::pair<int, int>> actions;
    void onTileClicked(int position) override { clicked.push_back(position); }
    void onFullFrameRequested(int channel) override { fullFrames.push_back(channel); }
    void onTileAction(int channel, int action) override { actions.push_back({ channel, action }); }
    void onChannelHovered(int channel) override { hovered.push_back(channel); }
    void onGroupMemberHovered(int, int member) override { members.push_back(member); }
};

// Header marks of fed packets.
struct FeedMarks {
    std::uint8_t tileState = 3, rotation = 0, presetCode = 255, flags = 0;
};

class DisplayHost
{
public:
    DisplayHost(int channels, int width, int height, int mode = 0, const QImage& emap = QImage(),
        const std::function<void(CSetupData&)>& tweak = {})
    {
        setup = publishSetup(channels, L"", emap, tweak);
        parent.resize(width, height);
        ctrl = std::make_shared<CVideoDisplayCtrl>();
        ctrl->createWindow(&parent, 1);
        ctrl->setGeometry(0, 0, width, height);
        ctrl->resizeToClient();
        ctrl->init(mode);
        ctrl->delegate = &recorder;
    }
    ~DisplayHost() { ctrl.reset(); }

    // Shows all channels in a layout and lets the (hand-driven) clock run the animation out.
    bool showAll(platform::ManualClock& clock, int layout, int first)
    {
        ctrl->showAllChannels(layout, first);
        clock.advanceMs(1000);
        return settle();
    }
    // Ends a running animation (its timer runs on this thread).
    bool settle()
    {
        return waitFor([&] { return !ctrl->renderer.animating; }, 4000);
    }
    // Pushes `frames` pictures of each channel and waits until every visible tile shows one.
    using Marks = FeedMarks;
    void feed(const std::vector<int>& channels, int frames, int w = 640, int h = 360, int gop = 10,
        Marks marks = Marks {})
    {
        for (int ch : channels) {
            auto& packets = m_packets[ch];
            if (packets.empty())
                packets = packetsOf(encodeChannel(ch, 30, w, h, gop), marks.tileState, marks.rotation,
                    marks.presetCode, marks.flags);
            ctrl->tiles[std::size_t(ch)]->announceFormat(encoded(ch), w, h);
            for (int i = 0; i < frames && i < int(packets.size()); ++i)
                ctrl->pushVideoFrame(ch, packets[std::size_t(i)].get());
        }
        // Until each visible tile shows the last picture pushed (pictures with a newer one queued
        // behind them are decoded, not shown).
        waitFor([&] {
            for (int ch : channels) {
                VideoDisplayItem& tile = *ctrl->tiles[std::size_t(ch)];
                const auto& packets = m_packets[ch];
                const int last = std::min(frames, int(packets.size())) - 1;
                if (!tile.visible.load() || last < 0)
                    continue;
                const MTDataHeader& h = packets[std::size_t(last)]->header;
                std::int64_t shown = -1;
                tile.withCurrentFrame([&](VideoFrameBitmaps* f) { shown = f ? f->timeMs : -1; });
                if (tile.decodedCount.load() < frames || shown != h.time * 1000 + h.milliseconds)
                    return false;
            }
            return true;
        });
    }
    // A full pass painted and presented.
    QImage shot()
    {
        const std::uint64_t request = ctrl->requestRedraw();
        waitFor([&] { return ctrl->drawnRequest() >= request; });
        return ctrl->presentedImage();
    }
    int encoded(int) const { return avCodecMpeg4(); }
    static int avCodecMpeg4()
    {
        static const int id = videotest::encodeFrames("mpeg4", 16, 16, 1).codecId;
        return id;
    }

    QWidget parent;
    std::shared_ptr<const CSetupData> setup;
    std::shared_ptr<CVideoDisplayCtrl> ctrl;
    Recorder recorder;

private:
    std::map<int, std::vector<std::unique_ptr<MTData>>> m_packets;
};

// Writes a picture under test-output/ for a person to look at.
inline void savePng(const QImage& image, const std::string& name)
{
    const char* output = std::getenv("ZYN_TEST_OUTPUT");
    const std::filesystem::path folder
        = output && *output ? std::filesystem::path(output) : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(folder);
    image.save(QString::fromStdString((folder / name).string()), "PNG");
}

} // namespace displaytest
