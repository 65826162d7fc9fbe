// The display audio path: gain rules, decoding of every codec the streams carry, the item's
// configuration and pre-roll, and the looping sound the blocks are written into.
#include "AudioTestStreams.h"

#include "core/CFMessageBox.h"
#include "video/audio/AudioDecoder.h"
#include "video/audio/CSound.h"
#include "video/audio/PCMPlayer.h"
#include "video/audio/VideoDsplAudioDecoderItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

using audiotest::encodeTone;

namespace
{

// Codec and format codes as the packet header carries them; codecIdForCode() turns a codec code
// into the id that open() takes.
constexpr std::uint8_t kCodeRawPcm = 1, kCodeMulaw = 3, kCodeAac = 5, kCodeMp2 = 6;
constexpr std::uint8_t kFormat8kMono = 1, kFormat16kMono = 3, kFormat48kMono = 10, kFormat48kStereo = 27;

// Records each text and answers OK at once, so a message box can neither hold up the run nor go
// unnoticed by a test that expects none.
class QuietBoxes : public CFMessageBoxSink
{
public:
    int show(const std::wstring& text, std::uint32_t) override
    {
        texts.push_back(text);
        return kMessageBoxIdOk;
    }
    std::vector<std::wstring> texts;
};

class AudioPath : public ::testing::Test
{
protected:
    // The last argument of setenv keeps a driver already set in the environment, so the tests can
    // be run on a real device; otherwise SDL's dummy driver takes the sound.
    void SetUp() override
    {
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        boxes = std::make_shared<QuietBoxes>();
        setMessageBoxSink(boxes);
    }
    void TearDown() override { setMessageBoxSink(nullptr); }

    std::shared_ptr<QuietBoxes> boxes;
    // Decoders and items get the address of this value, and a change made after they are built
    // still takes effect. 25 is unity gain.
    std::atomic<int> volume { 25 };
};

// Decodes every packet at the volume and returns the PCM of all of them.
std::vector<std::int16_t> decodeAll(AudioDecoder& decoder, const std::vector<audiotest::Packet>& packets)
{
    // pcm() holds the output of the latest decode() alone, so it is copied out before the next
    // packet goes in.
    std::vector<std::int16_t> out;
    for (const auto& p : packets) {
        EXPECT_TRUE(decoder.decode(p.data(), int(p.size())));
        const auto s = audiotest::samples16(decoder.pcm().data(), decoder.pcm().length());
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

} // namespace

// The gain is volume / 25 with the volume held to 0..100, and results are clipped to 16 bits.
// Floats are scaled by 32767 and cut toward zero: 0.1 at volume 100 is 0.1 * 4 * 32767 = 13106.8,
// which gives 13106.
TEST_F(AudioPath, GainRulesAtTheFourVolumes)
{
    struct Case {
        int volume;
        std::int16_t sample;
        std::int16_t scaled16;
        float value;
        std::int16_t scaledFloat;
    };
    const Case cases[] = {
        { 0, 1000, 0, 0.5f, 0 },
        { 25, 1000, 1000, 0.5f, 16383 }, // unity
        { 50, 1000, 2000, 0.25f, 16383 },
        { 50, -3, -6, -0.25f, -16383 },
        { 100, 1000, 4000, 0.1f, 13106 },
        { 100, 20000, 32767, 0.5f, 32767 }, // clipped
        { 100, -20000, -32768, -0.5f, -32768 },
        { 150, 1000, 4000, 0.1f, 13106 }, // a profile value out of range counts as 100
        { -5, 1000, 0, 0.5f, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(AudioDecoder::scaleSample16(c.sample, c.volume), c.scaled16);
        EXPECT_EQ(AudioDecoder::scaleSampleFloat(c.value, c.volume), c.scaledFloat);
    }
}

TEST_F(AudioPath, DecodedCodecsFollowTheVolume)
{
    struct Case {
        const char* encoder;
        int rate;
        bool exact; // 16-bit decoders are exact, float ones within a step of the gain
    };
    const Case cases[] = { { "pcm_mulaw", 8000, true }, { "aac", 48000, false }, { "mp2", 48000, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoder);
        const auto packets = encodeTone(c.encoder, c.rate, 1, 0.6, 440, 6);
        ASSERT_GE(packets.size(), 6u);
        const int id = audiotest::codecIdOf(c.encoder);
        volume = 25;
        // The measure is a decode at unity gain, not the source tone, because the codecs are lossy
        // and would differ from the tone at any volume.
        AudioDecoder reference(&volume);
        ASSERT_TRUE(reference.open(id, 1, c.rate));
        const auto unity = decodeAll(reference, packets);
        ASSERT_GT(unity.size(), 100u);
        for (int v : { 0, 50, 100 }) {
            SCOPED_TRACE(v);
            volume = v;
            // AAC and MP2 decoders carry state from one packet to the next, so each volume starts
            // a new decoder to stay sample for sample in line with the reference.
            AudioDecoder decoder(&volume);
            ASSERT_TRUE(decoder.open(id, 1, c.rate));
            const auto out = decodeAll(decoder, packets);
            ASSERT_EQ(out.size(), unity.size());
            const double k = v / 25.0;
            int worst = 0, clipped = 0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const double expected = std::clamp(unity[i] * k, -32768.0, 32767.0);
                worst = std::max(worst, int(std::abs(out[i] - expected)));
                clipped += out[i] == 32767 || out[i] == -32768;
            }
            // The reference was cut to whole steps before being multiplied here, the float path
            // after its gain. A sample of 100.9 is 100 at unity and so 400 expected, but 403 when
            // scaled directly; at k = 4 the test allows 5.
            EXPECT_LE(worst, c.exact ? 0 : int(k) + 1);
            if (v == 100) {
                EXPECT_GT(clipped, 0) << "0.6 of full scale four times as loud clips";
            }
        }
    }
}

TEST_F(AudioPath, APacketOfSeveralFramesPlaysThemAll)
{
    const auto packets = encodeTone("mp2", 48000, 2, 0.3, 440, 3);
    // MP2 frames each begin with their own header, so two encoded packets laid end to end form one
    // valid packet of two frames.
    audiotest::Packet two = packets[0];
    two.insert(two.end(), packets[1].begin(), packets[1].end());
    AudioDecoder decoder(&volume);
    ASSERT_TRUE(decoder.open(AudioDecoder::codecIdForCode(kCodeMp2), 2, 48000));
    ASSERT_TRUE(decoder.decode(two.data(), int(two.size())));
    // Frames * samples * channels * bytes = 9216; stopping after the first frame would leave 4608.
    EXPECT_EQ(decoder.pcm().length(), 2 * 1152 * 2 * 2);
}

TEST_F(AudioPath, MoreThanTwoChannelsAreMixedDown)
{
    const auto packets = encodeTone("aac", 48000, 6, 0.3, 440, 4);
    AudioDecoder decoder(&volume);
    ASSERT_TRUE(decoder.open(AudioDecoder::codecIdForCode(kCodeAac), 6, 48000));
    decoder.setOutputChannels(2);
    std::int64_t left = 0, right = 0;
    for (const auto& p : packets) {
        ASSERT_TRUE(decoder.decode(p.data(), int(p.size())));
        // A decode can succeed and yield no sound yet. Such packets are passed over, but if all
        // were empty the sums below would stay 0 and fail.
        if (decoder.pcm().length() == 0)
            continue;
        // channels() goes on reporting the six channels of the stream, while the PCM is already
        // stereo: 1024 samples * 2 channels * 2 bytes.
        EXPECT_EQ(decoder.channels(), 6);
        EXPECT_EQ(decoder.pcm().length(), 1024 * 2 * 2);
        const auto s = audiotest::samples16(decoder.pcm().data(), decoder.pcm().length());
        for (std::size_t i = 0; i < s.size(); i += 2)
            left += std::abs(s[i]), right += std::abs(s[i + 1]);
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
}

// The decoded stream decides the channel count, not the packet's format code. The first case sends
// mono AAC under the stereo code and must open a mono ring; taken as stereo, the samples would run
// at twice the speed.
TEST_F(AudioPath, ItemPlaysMonoAacAsMonoWhateverTheFormatCodeSays)
{
    struct Case {
        int encodedChannels;
        std::uint8_t formatCode;
        int played;
    };
    for (const Case c :
        { Case { 1, kFormat48kStereo, 1 }, Case { 2, kFormat48kStereo, 2 }, Case { 1, kFormat48kMono, 1 } }) {
        SCOPED_TRACE(c.encodedChannels);
        VideoDsplAudioDecoderItem item(0, &volume);
        for (const auto& p : encodeTone("aac", 48000, c.encodedChannels, 0.3, 440, 4))
            item.packetBuffer().push(*audiotest::audioPacket(p, kCodeAac, c.formatCode));
        item.drainPackets();
        EXPECT_EQ(item.player().format().channels, c.played);
        EXPECT_EQ(item.player().format().bits, 16);
        ASSERT_NE(item.player().sound(), nullptr);
        EXPECT_EQ(item.player().sound()->ring().format().channels, c.played);
    }
    EXPECT_TRUE(boxes->texts.empty());
}

TEST_F(AudioPath, PlaybackStartsAfterThePreRollAgainAfterReset)
{
    struct Case {
        const char* encoder;
        std::uint8_t code, format;
        int rate;
        // Counted from 1, as startedAt is, where 0 means the sound never started.
        int startsAt; // the block whose write starts the sound
    };
    const Case cases[] = { { "pcm_mulaw", kCodeMulaw, kFormat8kMono, 8000, 3 },
        { "aac", kCodeAac, kFormat48kMono, 48000, 9 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoder);
        // Two rounds of up to 12 packets: round 0 draws on packets 0 to 11, round 1 on 12 to 23.
        const auto packets = encodeTone(c.encoder, c.rate, 1, 0.3, 440, 24);
        VideoDsplAudioDecoderItem item(1, &volume);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            int startedAt = 0;
            for (int i = 0; i < 12 && !startedAt; ++i) {
                item.packetBuffer().push(
                    *audiotest::audioPacket(packets[std::size_t(round * 12 + i)], c.code, c.format));
                item.drainPackets();
                if (item.player().sound() && item.player().sound()->isPlaying())
                    startedAt = i + 1;
            }
            EXPECT_EQ(startedAt, c.startsAt);
            // reset() stops the sound but keeps the object, which the next line still uses. It
            // must also restart the block count, or round 1 would start playing before its full
            // pre-roll.
            item.reset();
            EXPECT_FALSE(item.player().sound()->isPlaying());
        }
    }
}

TEST_F(AudioPath, RawPcmPlaysAtItsFormatWithTheGainAndNeverReachesADecoder)
{
    VideoDsplAudioDecoderItem item(0, &volume);
    volume = 50;
    // AAC comes first so that a decoder and a 48 kHz player are already in place; the raw packet
    // then has to switch the player to 16 kHz.
    for (const auto& p : encodeTone("aac", 48000, 1, 0.3, 440, 3))
        item.packetBuffer().push(*audiotest::audioPacket(p, kCodeAac, kFormat48kMono));
    item.drainPackets();
    std::vector<std::uint8_t> raw;
    for (int i = 0; i < 320; ++i) {
        // A ramp from -8000 to 7950. Doubled it reaches -16000 to 15900, so nothing clips and each
        // sample can be compared exactly.
        const auto s = std::int16_t(i * 50 - 8000);
        raw.push_back(std::uint8_t(s & 0xFF));
        raw.push_back(std::uint8_t(std::uint16_t(s) >> 8));
    }
    item.packetBuffer().push(*audiotest::audioPacket(raw, kCodeRawPcm, kFormat16kMono));
    item.drainPackets();
    EXPECT_EQ(item.player().format(), (platform::PcmFormat { 1, 16000, 16 }));
    ASSERT_NE(item.player().sound(), nullptr);
    const auto ring = item.player().sound()->ring().snapshot();
    // The ring is sized by the block that opened it: 640 bytes times kRingBlocks, with this block
    // at its start.
    ASSERT_EQ(ring.size(), raw.size() * PCMPlayer::kRingBlocks);
    const auto played = audiotest::samples16(ring.data(), int(raw.size()));
    for (int i = 0; i < 320; ++i)
        ASSERT_EQ(played[std::size_t(i)], std::int16_t((i * 50 - 8000) * 2)) << i;
}

TEST_F(AudioPath, SoundRingWrapsSplitsCutsAndKeepsEightBitSilence)
{
    CFSoundManager manager;
    ASSERT_EQ(manager.initialize(2, 8000, 16), SoundResult::Ok);
    // 32 KiB, exactly 32 blocks of 1024 bytes, so the 32nd write below brings the offset back to
    // 0.
    std::vector<std::uint8_t> silence(32 * 1024, 0);
    std::unique_ptr<CSound> sound;
    ASSERT_EQ(
        manager.createFromMemory(&sound, silence.data(), silence.size(), { 2, 8000, 16 }), SoundResult::Ok);
    EXPECT_EQ(sound->bufferSize(), 32768u);
    std::vector<std::uint8_t> block(1024, 0x11);
    for (int i = 1; i <= 32; ++i) {
        ASSERT_EQ(sound->writeBlock(block.data(), block.size()), SoundResult::Ok);
        EXPECT_EQ(sound->writeOffset(), i == 32 ? 0u : std::size_t(i) * 1024) << i;
    }
    // A longer block after 31 blocks crosses the end: its head ends the buffer, its tail starts it.
    for (int i = 0; i < 31; ++i)
        sound->writeBlock(block.data(), block.size());
    std::vector<std::uint8_t> longer(1500);
    for (std::size_t i = 0; i < longer.size(); ++i)
        longer[i] = std::uint8_t(i % 251);
    ASSERT_EQ(sound->writeBlock(longer.data(), longer.size()), SoundResult::Ok);
    // 31 * 1024 + 1500 = 33244, which is 476 past the end of the 32768 byte buffer.
    EXPECT_EQ(sound->writeOffset(), 476u);
    auto ring = sound->ring().snapshot();
    EXPECT_TRUE(std::equal(longer.begin(), longer.begin() + 1024, ring.begin() + 31 * 1024));
    EXPECT_TRUE(std::equal(longer.begin() + 1024, longer.end(), ring.begin()));

    // A block longer than the whole buffer keeps its first buffer's worth.
    sound->reset();
    std::vector<std::uint8_t> huge(40000, 0x22);
    ASSERT_EQ(sound->writeBlock(huge.data(), huge.size()), SoundResult::Ok);
    // After the reset a full buffer of 32768 bytes ends where it began. Writing all 40000 would
    // have wrapped on to 7232.
    EXPECT_EQ(sound->writeOffset(), 0u);

    PCMPlayer eightBit;
    eightBit.setFormat({ 1, 8000, 8 });
    // Unsigned 8-bit sound rests at 128, not 0. The block is silent itself, so any other value
    // found in the ring would come from the filling around it.
    std::vector<std::uint8_t> quiet(160, 128);
    eightBit.play(quiet.data(), quiet.size());
    ASSERT_NE(eightBit.sound(), nullptr);
    ring = eightBit.sound()->ring().snapshot();
    EXPECT_EQ(std::count(ring.begin(), ring.end(), 128), std::ptrdiff_t(ring.size()));

    std::unique_ptr<CSound> none;
    EXPECT_EQ(manager.createFromMemory(&none, nullptr, 100, { 1, 8000, 16 }), SoundResult::InvalidArg);
    EXPECT_EQ(manager.createFromMemory(&none, silence.data(), 101, { 1, 8000, 16 }), SoundResult::Failed)
        << "half a sample is no buffer";
    // This temporary manager has had no initialize() call, so even valid memory is refused.
    EXPECT_EQ(CFSoundManager().createFromMemory(&none, silence.data(), 100, { 1, 8000, 16 }),
        SoundResult::NotInitialized);
}

// Fills the ring with loud sound once and writes nothing more, as a stalled stream would. Each
// part the device takes must be replaced by silence, or the looping buffer would repeat the last
// sound.
TEST_F(AudioPath, PlayedBlocksTurnSilentSoAStalledStreamGoesQuiet)
{
    for (int bits : { 16, 8 }) {
        SCOPED_TRACE(bits);
        CFSoundManager manager;
        ASSERT_EQ(manager.initialize(1, 48000, bits), SoundResult::Ok);
        const platform::PcmFormat format { 1, 48000, bits };
        std::vector<std::uint8_t> memory(32 * 480, format.silenceByte());
        std::unique_ptr<CSound> sound;
        ASSERT_EQ(manager.createFromMemory(&sound, memory.data(), memory.size(), format), SoundResult::Ok);
        // 0x40 differs from silence at both widths: it is 64 against 128 in 8 bits and 0x4040
        // against 0 in 16.
        std::vector<std::uint8_t> loud(480, 0x40);
        for (int i = 0; i < 32; ++i)
            sound->writeBlock(loud.data(), loud.size());
        sound->play();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Waits for one full lap, 160 ms of sound at 16 bits and 320 ms at 8. The deadline only
        // keeps a dead device from hanging the test.
        while (sound->ring().bytesPlayed() < memory.size() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GE(sound->ring().bytesPlayed(), memory.size()) << "the device took the whole ring";
        const auto ring = sound->ring().snapshot();
        EXPECT_EQ(std::count(ring.begin(), ring.end(), format.silenceByte()), std::ptrdiff_t(ring.size()));
    }
}

TEST_F(AudioPath, SoundFedFasterThanItPlaysStaysCloseAndIsNeverOverwritten)
{
    // Blocks of 20 ms at 48 kHz mono, block k holding the sample value k + 1, fed 20 % faster than
    // the device takes them (paced by what it has taken, so a slow machine feeds slower too).
    // After every block the ring must hold the unplayed blocks oldest first ending with the one
    // just written, silence elsewhere, and no more than 250 ms of sound less the device's own
    // 1024 samples. ZYN_SOUND_SECONDS sets how long the device plays (5 s unless given).
    const char* env = std::getenv("ZYN_SOUND_SECONDS");
    const double seconds = env && std::atof(env) > 0 ? std::atof(env) : 5.0;
    const platform::PcmFormat format { 1, 48000, 16 };
    constexpr std::size_t kSamples = 960, kBlockBytes = kSamples * 2;
    // 250 ms is 12000 samples; less the device's 1024 that leaves 10976 samples, or 21952 bytes.
    constexpr std::size_t kLeadBound = (48000 / 4 - 1024) * 2;
    PCMPlayer player;
    player.setFormat(format);
    std::vector<std::int16_t> block(kSamples);
    std::uint64_t written = 0;
    int blocks = 0, backwards = 0, stale = 0, tooFar = 0, underruns = 0, checked = 0;
    std::size_t longestLead = 0;
    auto check = [&] {
        const CSound& sound = *player.sound();
        // The position is read before the snapshot. The device may move on in between, which can
        // only turn blocks at the front of the unplayed stretch silent, and the scan below skips
        // those.
        const std::size_t size = sound.bufferSize(), position = sound.ring().playPosition();
        const auto ring = sound.ring().snapshot();
        const std::size_t writeAt = sound.writeOffset();
        auto sample = [&](std::size_t at) { return std::int16_t(ring[at] | (ring[(at + 1) % size] << 8)); };
        // Distance from reader to writer around the ring: in a ring of 10000 bytes, a writer at
        // 1000 and a reader at 9000 are 2000 apart.
        const std::size_t lead = (writeAt + size - position) % size;
        // A reader just past the writer shows up as nearly a whole lap, 9900 of 10000 when it is
        // 100 ahead. Order can't be judged then, so the check is counted apart.
        if (lead > size / 2) {
            ++underruns; // the device passed the writer since the block went in
            return;
        }
        ++checked;
        tooFar += lead > kLeadBound ? 1 : 0;
        longestLead = std::max(longestLead, lead);
        int last = 0;
        for (std::size_t at = position; at != writeAt; at = (at + 2) % size) {
            const int v = sample(at);
            if (v == 0)
                continue; // taken by the device since the position was read
            // Gaps between values are fine, since blocks may be dropped, but a smaller value after
            // a larger one means the order was broken.
            backwards += v < last ? 1 : 0;
            last = v;
        }
        EXPECT_EQ(last, blocks) << "the block just written ends the unplayed sound";
        // Everything from the writer round to the reader has been played, so a sample left there
        // would be heard again on the next lap.
        for (std::size_t at = writeAt; at != position; at = (at + 2) % size)
            stale += sample(at) != 0 ? 1 : 0;
    };
    const std::uint64_t target = std::uint64_t(seconds * 48000 * 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * 3 + 20);
    for (;;) {
        const std::uint64_t played = player.sound() ? player.sound()->ring().bytesPlayed() : 0;
        if (played >= target || std::chrono::steady_clock::now() > deadline)
            break;
        // The eight blocks of head start matter while nothing has been played: nine blocks (17280
        // bytes) go in before the loop waits. Without them it would stop after one block, too few
        // for a pre-roll.
        if (written > played * 6 / 5 + 8 * kBlockBytes) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        std::fill(block.begin(), block.end(), std::int16_t(blocks + 1));
        ++blocks;
        player.play(reinterpret_cast<const std::uint8_t*>(block.data()), kBlockBytes);
        written += kBlockBytes;
        ASSERT_NE(player.sound(), nullptr);
        check();
        // One fault is enough to fail, and stopping here leaves its counts for the report.
        if (backwards + stale + tooFar > 0)
            break;
    }
    ASSERT_GE(player.sound()->ring().bytesPlayed(), target) << "the device did not play for the whole run";
    // One millisecond is 48 samples of 2 bytes, hence the division by 96.
    std::printf("%.0f s played: %d blocks written, %llu bytes dropped, longest lead %.1f ms, %d of %d checks "
                "after an underrun\n",
        seconds, blocks, static_cast<unsigned long long>(player.droppedBytes()), longestLead / 96.0, underruns,
        checked + underruns);
    // Underruns are tolerated on a slow machine, but the zero counts below mean little unless over
    // half of the blocks were really checked.
    EXPECT_GT(checked, blocks / 2) << underruns << " underruns";
    EXPECT_EQ(backwards, 0) << "a newer block was written over unplayed sound";
    EXPECT_EQ(stale, 0) << "sound left where the device will read it again";
    EXPECT_EQ(tooFar, 0) << "the sound ran more than 250 ms ahead of the device";
    // In 5 s the feed outruns the device by about 96000 bytes, far more than the 21952 that may
    // wait in the ring.
    EXPECT_GT(player.droppedBytes(), 0u) << "fed faster than played, something must go";
}
