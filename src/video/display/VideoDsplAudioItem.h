#pragma once
// The display's one audio output: the seam the control calls. The audio path (decoding and the
// sound output) implements it and installs a factory; without one the display is silent.
#include <functional>
#include <memory>

class MTData;
class QWidget;

class VideoDsplAudioItem
{
public:
    using Factory = std::function<std::unique_ptr<VideoDsplAudioItem>(int mode, QWidget* window)>;

    virtual ~VideoDsplAudioItem() = default;
    // Empties the queue and stops and rewinds the sound.
    virtual void reset() { }
    // Queues one packet of the audio channel and wakes the audio thread (feeding threads).
    virtual void queue(const MTData& packet) { (void)packet; }
    virtual bool isStopping() const { return false; }

    static void setFactory(Factory factory);
    // The installed factory's item, or a silent one.
    static std::unique_ptr<VideoDsplAudioItem> create(int mode, QWidget* window);
};
