#include "video/audio/PCMPlayer.h"

#include "core/CFStringUtil.h"

#include <algorithm>

void PCMPlayer::setFormat(const platform::PcmFormat& format)
{
    if (format == m_format)
        return;
    m_format = format;
    reset();
}

void PCMPlayer::reset()
{
    if (m_sound)
        m_sound->stop();
    m_sound.reset();
    m_manager.reset();
    m_silence.clear();
}

void PCMPlayer::rewind()
{
    if (m_sound) {
        if (m_sound->isPlaying())
            m_sound->stop();
        m_sound->reset();
        m_playedBase = m_sound->ring().bytesPlayed();
    }
    m_written = 0;
    m_skipped = 0;
    preRollLeft = preRoll;
}

std::size_t PCMPlayer::maxLeadBytes(std::size_t length) const
{
    const std::size_t align = std::size_t(std::max(m_format.blockAlign(), 1));
    const std::size_t lead = std::size_t(m_format.rate) * kMaxLeadMs / 1000 * align;
    const std::size_t ring = m_sound ? m_sound->bufferSize() : 0;
    // At least the block itself, and never so much that the writer could reach the reader.
    std::size_t bound = std::max(lead, length);
    if (ring > 2 * length)
        bound = std::min(bound, ring - 2 * length);
    return bound - bound % align;
}

std::uint64_t PCMPlayer::consumed() const
{
    return m_sound->ring().bytesPlayed() - m_playedBase + m_skipped;
}

void PCMPlayer::boundLead(std::size_t length)
{
    const std::size_t bound = maxLeadBytes(length);
    const std::uint64_t seen = consumed();
    if (m_written >= seen && m_written - seen + length <= bound)
        return;
    // Stopped meanwhile, so that the device's position and what it took stay put (a stop also
    // drops the few milliseconds the device's converter holds, so only when needed).
    m_sound->stop();
    const std::size_t size = m_sound->bufferSize();
    const std::uint64_t taken = consumed();
    const std::size_t position = m_sound->ring().playPosition();
    if (m_written < taken) {
        // Underrun: the device plays silence past the last block; write from where it is.
        m_sound->setWriteOffset(position);
        m_written = taken;
    } else {
        const std::uint64_t lead = m_written - taken;
        if (lead + length > bound) {
            const std::size_t align = std::size_t(std::max(m_format.blockAlign(), 1));
            std::size_t drop = std::size_t(std::min<std::uint64_t>(lead, lead + length - bound));
            drop += (align - drop % align) % align;
            drop = std::min<std::size_t>(drop, std::size_t(lead));
            // The oldest unplayed sound goes silent, so a later wrap cannot play it again.
            const std::vector<std::uint8_t> silence(std::min(drop, size), m_format.silenceByte());
            m_sound->ring().write(position, silence.data(), silence.size());
            m_sound->ring().setPlayPosition(position + drop);
            m_skipped += drop;
        }
    }
    m_sound->play();
}

void PCMPlayer::play(const std::uint8_t* data, std::size_t length)
{
    if (failed || !data || length == 0)
        return;
    if (!m_sound) {
        m_manager = std::make_unique<CFSoundManager>();
        if (m_manager->initialize(m_format.channels, m_format.rate, 8 * m_format.channels)
            != SoundResult::Ok) {
            failed = true;
            reset();
            showMessageBox(L"Error Fail to Initialize SoundManager");
            return;
        }
        // Whole sample frames only: a ring that splits a frame would swap the channels.
        const std::size_t align = std::size_t(std::max(m_format.blockAlign(), 1));
        const std::size_t blockBytes = length - length % align;
        m_silence.assign(blockBytes * kRingBlocks, m_format.silenceByte());
        if (blockBytes == 0
            || m_manager->createFromMemory(&m_sound, m_silence.data(), m_silence.size(), m_format)
                != SoundResult::Ok) {
            failed = true;
            reset();
            showMessageBox(L"Error Fail to CreateFromMemory");
            return;
        }
        m_sound->reset();
        m_playedBase = m_sound->ring().bytesPlayed();
        m_written = 0;
        m_skipped = 0;
    }
    length = std::min(length, m_sound->bufferSize());
    const bool wasPlaying = m_sound->isPlaying();
    if (wasPlaying)
        boundLead(length);
    m_sound->writeBlock(data, length);
    m_written += length;
    if (!wasPlaying) {
        // The pre-roll never holds back more than the lead allows.
        if (preRollLeft > 0 && m_written + length <= maxLeadBytes(length))
            --preRollLeft;
        else
            m_sound->play();
    }
}
