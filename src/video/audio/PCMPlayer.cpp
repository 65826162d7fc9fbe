#include "video/audio/PCMPlayer.h"

#include "core/CFStringUtil.h"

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
    }
    preRollLeft = preRoll;
}

void PCMPlayer::play(const std::uint8_t* data, std::size_t length)
{
    if (failed || !data || length == 0)
        return;
    if (!m_sound) {
        m_manager = std::make_unique<CFSoundManager>();
        if (m_manager->initialize(m_format.channels, m_format.rate, 8 * m_format.channels) != SoundResult::Ok) {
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
            || m_manager->createFromMemory(&m_sound, m_silence.data(), m_silence.size(), m_format) != SoundResult::Ok) {
            failed = true;
            reset();
            showMessageBox(L"Error Fail to CreateFromMemory");
            return;
        }
        m_sound->reset();
    }
    const bool wasPlaying = m_sound->isPlaying();
    m_sound->writeBlock(data, length);
    if (!wasPlaying) {
        if (preRollLeft > 0)
            --preRollLeft;
        else
            m_sound->play();
    }
}
