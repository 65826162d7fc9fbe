#pragma once
// The thermal analyser of one channel as the setup data and the display see it: the channel's
// device record owns it and deletes it through this base. The thermal analysis derives the real
// analyser; the defaults here are an analyser that does nothing.
#include <cstdint>

class MTData;
class QPainter;
class QWidget;
struct MTAnalyzerBox {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

class MTVideoAnalyzer
{
public:
    virtual ~MTVideoAnalyzer() = default;

    // Analysing: every frame of the channel is decoded for it, also while the tile is hidden.
    virtual bool isAnalysing() const { return false; }
    // Whether analyzeFrame wants the picture converted at source size as well as the raw plane.
    virtual bool wantsConvertedFrame() const { return false; }
    // Runs on the tile's decode thread. converted is 32-bit B, G, R, X at source size or null.
    virtual void analyzeFrame(
        const MTData& packet, const std::uint8_t* plane, int lineSize, const std::uint8_t* converted)
    {
        (void)packet, (void)plane, (void)lineSize, (void)converted;
    }
    // Whether the analyser has a setup dialog (the tile's settings button).
    virtual bool offersSettings() const { return false; }
    // Opens the setup dialog owned by the given window (UI thread).
    virtual void openSettings(QWidget* owner) { (void)owner; }
    // Draws the analyser's overlay over a tile on the render thread; box and picture are in view
    // units, zoom in picture fractions.
    virtual void drawOverlay(QPainter& painter, const MTAnalyzerBox& box, const MTAnalyzerBox& picture,
        const MTAnalyzerBox& zoom, bool singleView)
    {
        (void)painter, (void)box, (void)picture, (void)zoom, (void)singleView;
    }
};
