/*
 * Moves audio packets from the feeding threads to the sound output on a thread of its own. queue()
 * only pushes and wakes; the thread then drains the queue, reconfiguring when a packet's codes
 * differ from the last ones, and decodes and plays each packet. m_lock covers decoder and player
 * state, so reset() waits for a drain in progress, while queue() does not take it.
 */
#include "video/audio/VideoDsplAudioDecoderItem.h"

#include "core/CFStringUtil.h"
#include "server/MTDataCodes.h"

#include <thread>

namespace {
constexpr int kShortPreRoll = 2; // raw PCM and G.711: small, cheap blocks
constexpr int kLongPreRoll = 8; // AAC and MPEG audio
} // namespace

VideoDsplAudioDecoderItem::VideoDsplAudioDecoderItem(int mode, const std::atomic<int>* volume)
    : AudioDecoder(volume)
    , m_packetBuffer(formatString(L"Audio(%4d)", mode), kQueueCapacity)
{
    m_player.preRoll = kLongPreRoll;
    m_player.preRollLeft = kLongPreRoll;
    m_thread.setJob([this](CFThread::StopFlag* stop) {
        if (!stop->load())
            drainPackets();
    });
    m_thread.start(formatString(L"Audio:%d", mode));
}

void VideoDsplAudioDecoderItem::install()
{
    VideoDsplAudioItem::setFactory(
        [](int mode, QWidget*) { return std::make_unique<VideoDsplAudioDecoderItem>(mode); });
}

VideoDsplAudioDecoderItem::~VideoDsplAudioDecoderItem()
{
    m_stopping = true;
    // Stopped before the lock is taken, because a running drain needs that same lock to finish.
    m_thread.stop();
    CFScopedLock guard(m_lock);
    m_player.reset();
}

void VideoDsplAudioDecoderItem::queue(const MTData& packet)
{
    m_packetBuffer.push(packet);
    m_thread.wake();
}

void VideoDsplAudioDecoderItem::reset()
{
    CFScopedLock guard(m_lock);
    m_packetBuffer.clear();
    m_player.rewind();
}

void VideoDsplAudioDecoderItem::configure(const MTData& packet)
{
    // Stored before anything can fail, so a codec that does not open is tried once, not again for
    // each packet with the same codes.
    m_codecCode = packet.header.codec;
    m_formatCode = packet.header.format;
    m_player.rewind();
    audioFormatCodeToRate(m_formatCode, m_rate, m_formatChannels);
    if (m_rate <= 0 || m_formatChannels <= 0)
        return;
    if (isRawPcmCode(m_codecCode)) {
        m_player.preRoll = kShortPreRoll;
        m_player.setFormat({ m_formatChannels, m_rate, 16 });
    } else if (m_codecCode == 3 || m_codecCode == 4) {
        m_player.preRoll = kShortPreRoll;
        if (open(codecIdForCode(m_codecCode), m_formatChannels, m_rate)) {
            setOutputChannels(m_formatChannels);
            m_player.setFormat({ m_formatChannels, m_rate, 16 });
        }
    } else if (m_codecCode == 5 || m_codecCode == 6) {
        m_player.preRoll = kLongPreRoll;
        if (open(codecIdForCode(m_codecCode), m_formatChannels, m_rate)) {
            // A mono stream under a stereo format code plays mono: learn the channels first.
            setOutputChannels(0);
            // A trial decode, only to learn the channel count; its output is not played, and
            // drainPackets decodes the packet again. Under a stereo code, one decoded channel
            // plays as 1 and any other count as 2.
            decode(packet.data(), packet.length());
            const int decoded = channels();
            const int played = decoded == 1 ? 1 : m_formatChannels;
            setOutputChannels(played);
            m_player.setFormat({ played, m_rate, 16 });
        }
    } else {
        close();
    }
    // The rewind above armed the count from the previous codec's pre-roll, so it is set again from
    // the new one.
    m_player.preRollLeft = m_player.preRoll;
}

void VideoDsplAudioDecoderItem::drainPackets()
{
    CFScopedLock guard(m_lock);
    // Runs until the queue is empty, since several packets may have arrived by the time the thread
    // wakes.
    while (m_packetBuffer.pop(&m_workPacket)) {
        const MTData& packet = m_workPacket;
        if (packet.header.codec != m_codecCode || packet.header.format != m_formatCode)
            configure(packet);
        if (m_codecCode == 0 || m_rate <= 0)
            continue;
        const int length = packet.length();
        if (isRawPcmCode(m_codecCode)) {
            // A missing context, one open for another codec, or a decoder error drops this packet
            // alone and the loop goes on.
            decodePcm16(packet.data(), length, m_formatChannels);
        } else if (!codecContext() || codecId() != codecIdForCode(m_codecCode) || !decode(packet.data(), length)) {
            continue;
        }
        // A packet may decode without yielding a frame, which leaves nothing to play.
        if (pcm().length() > 0)
            m_player.play(pcm().data(), std::size_t(pcm().length()));
    }
}
