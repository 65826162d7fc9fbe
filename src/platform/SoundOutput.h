#pragma once
// Stands in for DirectSound: one SDL2 audio device for the whole process, and looping PCM rings
// that its callback reads at their own pace. Each ring converts its own format to the device's
// through an SDL audio stream and is mixed with the other playing rings. What the callback has
// read turns silent, so a ring whose writer stalls goes quiet instead of repeating itself.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform
{

// SDL_InitSubSystem for the process's SDL users (sound, alarm, joystick). SDL would otherwise
// take SIGINT and SIGTERM for its own quit event, which nothing here reads, and the program
// would no longer end when asked to. False with SDL's error text when the subsystem fails.
bool initSdlSubsystem(std::uint32_t flags, std::string* error = nullptr);

// Interleaved PCM: 8-bit unsigned or 16-bit signed little-endian.
struct PcmFormat {
    int channels = 0;
    int rate = 0;
    int bits = 16;

    bool operator==(const PcmFormat&) const = default;
    int blockAlign() const { return channels * bits / 8; }
    bool valid() const
    {
        return channels >= 1 && channels <= 8 && rate >= 1000 && rate <= 192000 && (bits == 8 || bits == 16);
    }
    std::uint8_t silenceByte() const { return bits == 8 ? 0x80 : 0x00; }
};

class SoundOutput;

// One looping buffer: written by its owner's thread, read by the device callback while playing.
class SoundRing
{
public:
    ~SoundRing();
    SoundRing(const SoundRing&) = delete;
    SoundRing& operator=(const SoundRing&) = delete;

    const PcmFormat& format() const { return m_format; }
    std::size_t size() const { return m_bytes.size(); }

    // Copies length bytes at offset, continuing at the start when the end is reached; false when
    // the block is longer than the ring.
    bool write(std::size_t offset, const std::uint8_t* data, std::size_t length);
    // Copies the ring's content (tests and the refill after a lost device).
    std::vector<std::uint8_t> snapshot() const;
    void play();
    void stop();
    bool isPlaying() const;
    void setPlayPosition(std::size_t offset);
    std::size_t playPosition() const;
    // Bytes the device has taken from this ring since it was made.
    std::uint64_t bytesPlayed() const;

private:
    friend class SoundOutput;
    SoundRing(SoundOutput& output, const PcmFormat& format, std::vector<std::uint8_t> content);
    // Callback side: appends up to `bytes` converted device bytes to out (device format).
    void pull(std::vector<std::uint8_t>& out, std::size_t bytes);

    SoundOutput& m_output;
    PcmFormat m_format;
    mutable std::mutex m_lock;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_playPosition = 0;
    bool m_playing = false;
    std::uint64_t m_bytesPlayed = 0;
    void* m_stream = nullptr; // SDL_AudioStream
};

class SoundOutput
{
public:
    // Device format: what every ring is converted to.
    static constexpr int kDeviceRate = 48000;
    static constexpr int kDeviceChannels = 2;

    static SoundOutput& instance();

    // Opens the device on first use; false, with the reason, when there is none.
    bool open(std::string* error = nullptr);
    bool isOpen() const;
    // A ring of the content's size; null, with the reason, for a bad format or no device.
    std::shared_ptr<SoundRing> createRing(
        const PcmFormat& format, std::vector<std::uint8_t> content, std::string* error = nullptr);

    ~SoundOutput();

private:
    friend class SoundRing;
    SoundOutput() = default;
    void remove(SoundRing* ring);
    static void callback(void* self, std::uint8_t* stream, int length);
    void mix(std::uint8_t* stream, int length);

    std::mutex m_openLock; // opening the device
    std::mutex m_lock; // the ring list; the callback takes it too
    std::vector<SoundRing*> m_rings;
    std::atomic<std::uint32_t> m_device { 0 };
    bool m_initialized = false;
    std::vector<std::uint8_t> m_scratch;
};

} // namespace platform
