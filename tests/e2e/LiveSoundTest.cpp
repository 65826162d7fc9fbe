// The sound of live channels from zynsim to the sound device: every audio codec the streams
// carry reaches the player in the right format, and the simulator's beep comes out of SDL's
// "disk" driver at the level the volume sets.
#include "E2eSupport.h"
#include "StreamSinkSupport.h"

#include "core/CFSharedValues.h"
#include "media/MediaLoop.h"
#include "server/MTOneShotRequests.h"
#include "video/audio/VideoDsplAudioDecoderItem.h"
#include "video/stream/MTStreamReceiverClientLive.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

using namespace e2e;

namespace
{

class LiveSound : public SimFixture
{
protected:
    static void SetUpTestSuite()
    {
        SimFixture::SetUpTestSuite();
        // The process opens one sound device, on first use: every sound test here writes to a file.
        deviceFile() = (std::filesystem::temp_directory_path()
            / ("zyn-e2e-sound-" + std::to_string(::getpid()) + ".raw"))
                           .string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", deviceFile().c_str(), 1);
    }
    static std::string& deviceFile()
    {
        static std::string path;
        return path;
    }

    void SetUp() override
    {
        SimFixture::SetUp();
        sim::ChannelFormat monoUnderStereo = smallFormat(sim::AudioCodec::Aac);
        monoUnderStereo.audioStereoCode = true;
        startSim(streamingOptions(options(), "vvvvv",
            { smallFormat(sim::AudioCodec::Mp2), smallFormat(sim::AudioCodec::RawPcm),
                smallFormat(sim::AudioCodec::RawPcmAlt), monoUnderStereo,
                smallFormat(sim::AudioCodec::Mulaw) },
            2));
        ASSERT_TRUE(connectSequence(newManager(), "operator", "op-pass"));
        server = currentServerEndpoint();
        audio = std::make_unique<VideoDsplAudioDecoderItem>(0, &volume);
        sink.audioItem = audio.get();
        live.setDisplay(&sink);
        live.createItems(server.sessionIndex, false, server.host, server.port);
        live.startItems();
    }
    void TearDown() override
    {
        live.destroyItems();
        audio.reset();
        SimFixture::TearDown();
    }

    // Switches the sound to the channel and waits for the player to play it.
    bool listenTo(int channel)
    {
        audio->reset();
        sink.setAudioChannel(channel);
        sink.setVisible({ channel });
        live.syncVisibleChannels();
        return sink.waitFor([&] {
            platform::ScopedLock guard(audio->lock());
            return audio->codecCode() == sim->media()->loop(channel)->audioCodec && audio->player().sound()
                && audio->player().sound()->isPlaying();
        });
    }
    platform::PcmFormat playerFormat()
    {
        platform::ScopedLock guard(audio->lock());
        return audio->player().format();
    }
    // The magnitudes of the sounding samples (above 1 % of full scale) the device wrote between
    // two moments.
    static std::vector<int> soundingBetween(std::uintmax_t from, std::uintmax_t to)
    {
        std::ifstream in(deviceFile(), std::ios::binary);
        in.seekg(std::streamoff(from));
        std::vector<std::int16_t> samples(std::size_t(to - from) / 2);
        in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * 2));
        std::vector<int> sounding;
        for (std::int16_t s : samples)
            if (std::abs(int(s)) > 327)
                sounding.push_back(std::abs(int(s)));
        return sounding;
    }
    // The beep's level: the 95th percentile of the sounding samples' magnitudes, which for a
    // sine is within 0.5 % of its amplitude. The plain maximum would read the resampler's ringing
    // where the beep switches on (about a tenth above the tone with SDL's resampler).
    static int levelOf(std::vector<int> sounding)
    {
        if (sounding.empty())
            return 0;
        const auto at = sounding.begin() + std::ptrdiff_t(sounding.size() * 95 / 100);
        std::nth_element(sounding.begin(), at, sounding.end());
        return *at;
    }
    static std::uintmax_t written() { return std::filesystem::file_size(deviceFile()); }
    // Bytes the device took from the player's ring, and the ring's size.
    std::uint64_t ringPlayed()
    {
        platform::ScopedLock guard(audio->lock());
        const CSound* sound = audio->player().sound();
        return sound ? sound->ring().bytesPlayed() : 0;
    }
    std::uint64_t ringBytes()
    {
        platform::ScopedLock guard(audio->lock());
        const CSound* sound = audio->player().sound();
        return sound ? sound->ring().size() : 0;
    }

    MTServerEndpoint server;
    std::atomic<int> volume { 25 };
    RecordingSink sink;
    std::unique_ptr<VideoDsplAudioDecoderItem> audio;
    MTStreamReceiverClientLive live;
};

} // namespace

TEST_F(LiveSound, EveryAudioCodecReachesThePlayerInItsFormat)
{
    struct Case {
        int channel;
        const char* what;
        platform::PcmFormat format;
    };
    const Case cases[] = {
        { 0, "MPEG audio layer 2", { 1, 16000, 16 } },
        { 1, "raw PCM, code 1", { 1, 8000, 16 } },
        { 2, "raw PCM, code 2", { 1, 8000, 16 } },
        { 3, "mono AAC under a stereo code", { 1, 16000, 16 } },
        { 4, "G.711 mu-law", { 1, 8000, 16 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(listenTo(c.channel));
        EXPECT_EQ(playerFormat(), c.format);
    }
    EXPECT_TRUE(boxes->texts().empty());
}

TEST_F(LiveSound, TheBeepPlaysAtTheVolumesLevel)
{
    ASSERT_TRUE(listenTo(4));
    struct Case {
        int volume;
        double level; // of full scale
    };
    for (const Case c : { Case { 25, 0.3 }, Case { 50, 0.6 } }) {
        SCOPED_TRACE(c.volume);
        const std::uint64_t changedAt = ringPlayed();
        volume = c.volume;
        // What the ring held at the change (never more than the whole ring) plays out first;
        // what the device writes after that was decoded at the new volume.
        ASSERT_TRUE(sink.waitFor([&] { return ringPlayed() >= changedAt + ringBytes(); }, 60000))
            << "the device stopped taking the ring's sound";
        // Then the device writes on until a whole beep (0.15 s of each second) sounded.
        const std::uintmax_t from = written() / 4 * 4; // a whole stereo sample
        const std::size_t beepSamples = std::size_t(platform::SoundOutput::kDeviceRate) * 15 / 100
            * platform::SoundOutput::kDeviceChannels;
        std::vector<int> sounding;
        ASSERT_TRUE(sink.waitFor([&] {
            sounding = soundingBetween(from, written());
            return sounding.size() >= beepSamples;
        }, 60000)) << "no whole beep came out of the device";
        const double peak = levelOf(sounding) / 32767.0;
        RecordProperty("peakAtVolume" + std::to_string(c.volume), std::to_string(peak));
        EXPECT_NEAR(peak, c.level, 0.05 * c.level + 0.01) << "peak " << peak;
    }
}
