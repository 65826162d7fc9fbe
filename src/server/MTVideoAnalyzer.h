#pragma once
// The thermal analyser of one channel as the setup data, the stream sources and the display see
// it: the channel's device record (playback) or the live receiver owns it and deletes it through
// this base. The thermal analysis derives the real analyser and installs the factory through
// which the stream sources make one for a thermal channel; the defaults here do nothing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <QColor>

class CSetupDevice;
class QFont;
class MTData;
class QPainter;
class QWidget;
class UIWidgetImage;
struct MTAnalyzerBox {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

// What the renderer lends an analyser's overlay: its text format and sizes, its brushes and
// its event icons.
struct MTOverlayTools {
    const QFont* textFormat = nullptr; // "Arial" at the overlay text size times the UI scale
    float textSize = 12.0f; // the settings' overlay text size
    float uiScale = 1.0f;
    QColor shadow { 139, 0, 0, 128 };
    QColor red { 255, 0, 0 };
    QColor white { 255, 255, 255 };
    QColor grey { 128, 128, 128 };
    // Draws the icon of an event type with its top-left corner at (x, max(y - 20, tile top)).
    std::function<void(QPainter& painter, const MTAnalyzerBox& tile, float x, float y, int eventType)>
        drawEventIcon;
};

class MTVideoAnalyzer
{
public:
    virtual ~MTVideoAnalyzer() = default;

    // Analysing pictures: every frame of the channel is decoded for it, also while the tile is
    // hidden, and handed over on the decode thread.
    virtual bool isAnalysing() const { return false; }
    // A playback single-frame fetch asks the server for the channel's raw sensor packet too.
    virtual bool wantsRawFrames() const { return false; }
    // Whether analyzeFrame wants the picture converted at source size as well as the raw plane.
    virtual bool wantsConvertedFrame() const { return false; }
    // Runs on the tile's decode thread, and on the stream threads with no picture (plane null).
    // converted is 32-bit B, G, R, X at source size or null. A packet without payload: none.
    virtual void analyzeFrame(
        const MTData& packet, const std::uint8_t* plane, int lineSize, const std::uint8_t* converted)
    {
        (void)packet, (void)plane, (void)lineSize, (void)converted;
    }
    // Whether the analyser has a setup dialog (the tile's settings button).
    virtual bool offersSettings() const { return false; }
    // Opens the setup dialog owned by the given window (UI thread).
    virtual void openSettings(QWidget* owner) { (void)owner; }
    // The image canvas of the setup dialog while the dialog is open and shown, with the size of
    // the picture it shows; null otherwise. The tile's decode thread copies each picture into it
    // while it holds lockSetupCanvas(), which keeps the dialog from going meanwhile.
    virtual std::unique_lock<std::mutex> lockSetupCanvas() { return {}; }
    virtual UIWidgetImage* setupCanvas(int& pictureWidth, int& pictureHeight)
    {
        pictureWidth = pictureHeight = 0;
        return nullptr;
    }
    // Draws the analyser's overlay over a tile on the render thread; box and picture are in view
    // units, zoom in picture fractions.
    virtual void drawOverlay(QPainter& painter, const MTAnalyzerBox& box, const MTAnalyzerBox& picture,
        const MTAnalyzerBox& zoom, bool singleView, const MTOverlayTools& tools)
    {
        (void)painter, (void)box, (void)picture, (void)zoom, (void)singleView, (void)tools;
    }

    // The picture size of the channel's stream, on every change a key frame announces.
    virtual void setFrameSize(int width, int height) { (void)width, (void)height; }
    // Reloads the analyser's items from the server.
    virtual void reloadItems(int channelIndex) { (void)channelIndex; }

    // reloadItems is due at the next picture size change (playback).
    std::atomic<bool> reloadWanted { false };
    // 0 single sensor, 2 dual sensor.
    std::atomic<int> mode { 0 };
};

// Makes the analyser of a thermal channel for a sensor of width x height.
using MTVideoAnalyzerFactory
    = std::function<std::unique_ptr<MTVideoAnalyzer>(const CSetupDevice& device, int width, int height)>;
// Installed once by the thermal analysis (tests install a recording fake); empty removes it.
void setVideoAnalyzerFactory(MTVideoAnalyzerFactory factory);
// Null when no factory is installed or it made none.
std::unique_ptr<MTVideoAnalyzer> makeVideoAnalyzer(const CSetupDevice& device, int width, int height);
