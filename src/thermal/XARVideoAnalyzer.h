#pragma once
// The analyser of one thermal camera channel: temperature regions measured on the raw sensor
// frames (u16 little-endian hundredths of a kelvin, row by row), limit alarms, and the regions,
// crosshairs and values drawn over the channel's tile. Its regions are the channel's "xar" text
// on the recording server.
#include "core/CFJobGuard.h"
#include "thermal/MTAnalyzerItems.h"
#include "thermal/XAREtcConfig.h"
#include "thermal/XARVideoAnalyzerItem.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class MTVideoAnalyzerSetupDlg;
class UID2D;

// Where the analyser's text lives; the program's one is request 80 under "xar".
struct XARTextStore {
    std::function<std::wstring(int channelIndex)> read;
    std::function<bool(int channelIndex, const std::wstring& text)> write;
    // Runs a job off the calling thread (the shared worker); tests run it where they like.
    std::function<void(std::function<void()> job)> post;
    static XARTextStore server();
};

// Splits a channel's text into records: each record's first line and its continuation lines.
struct XARRecordText {
    std::wstring firstLine;
    std::vector<std::wstring> continuation;
};
std::vector<XARRecordText> splitRecordText(const std::wstring& text);

class XARVideoAnalyzer : public MTAnalyzerItems
{
public:
    static constexpr int kFilterAll = 0;
    static constexpr int kFilterRawOnly = 2; // frame type 255 only
    static constexpr std::uint8_t kRawFrameType = 255;

    XARVideoAnalyzer(int channelIndex, int sensorWidth, int sensorHeight, int packetFilter, XARTextStore store,
        XAREtcConfig& config = XAREtcConfig::instance());
    ~XARVideoAnalyzer() override;

    bool wantsRawFrames() const override { return true; }
    // Stream threads hand packets with plane null; a decoded picture has no temperatures.
    void analyzeFrame(const MTData& packet, const std::uint8_t* plane, int lineSize,
        const std::uint8_t* converted) override;
    void setFrameSize(int width, int height) override;
    void reloadItems(int channelIndex) override;
    void drawOverlay(QPainter& painter, const MTAnalyzerBox& box, const MTAnalyzerBox& picture,
        const MTAnalyzerBox& zoom, bool singleView, const MTOverlayTools& tools) override;
    bool offersSettings() const override { return true; }
    void openSettings(QWidget* owner) override { openSetupDialog(owner); }
    UIWidgetImage* setupCanvas(int& pictureWidth, int& pictureHeight) override;
    std::unique_lock<std::mutex> lockSetupCanvas() override { return std::unique_lock(m_setupLock); }

    // Runs the thermal settings dialog modally over the owner (UI thread); nothing while one runs.
    void openSetupDialog(QWidget* owner);
    // The dialog that gets the pictures, under the canvas hold; null drops it.
    void setSetupDialog(MTVideoAnalyzerSetupDlg* dialog);
    // Set while a setup dialog edits the items: no overlay; measuring goes on under the dialog's
    // canvas lock (the canvas moves the shapes on the UI thread and draws the values). Taken
    // under the lock, so a pass already running ends first.
    void setSetupOpen(bool open);
    // The items reload from the server before the overlay is next drawn.
    void requestReload();
    // Writes the items' text to the server on the calling thread.
    bool storeItems();

    // Measures one raw frame; null clears every item's values.
    void measure(const MTData* packet);
    // The items' text to the server, off the calling thread; done(result) runs on the worker.
    void saveItems(std::function<void(bool)> done = {});
    std::wstring itemsText() const;
    std::pair<XARVideoAnalyzerItem*, int> applyItemEdit(std::shared_ptr<UIShapeDrawer> shape);
    XARVideoAnalyzerItem* thermalItemAt(int index) const;

    int channelIndex() const { return m_channelIndex; }
    XAREtcConfig& config() const { return m_config; }
    int sensorWidth() const { return m_sensorWidth; }
    int sensorHeight() const { return m_sensorHeight; }
    int streamWidth() const;
    int streamHeight() const;
    int packetFilter() const { return m_packetFilter; }
    bool reloadPending() const;
    bool sizeMismatch() const;
    XARRoiGeometry roiGeometry() const;
    std::atomic<bool> setupDialogOpen { false };

private:
    void replaceItems(const std::wstring& text);
    void measureItem(XARVideoAnalyzerItem& item, const float* temperatures) const;
    void drawCrosshair(QPainter& p, float x, float y, bool alarm, const MTOverlayTools& tools) const;
    void drawLabel(QPainter& p, const std::wstring& text, float x, float y, const MTOverlayTools& tools) const;

    // The reload jobs on the store's worker run under a pass of it.
    CFJobGuard m_jobs;
    std::mutex m_setupLock;
    MTVideoAnalyzerSetupDlg* m_setupDialog = nullptr; // m_setupLock
    XARTextStore m_store;
    XAREtcConfig& m_config;
    const int m_channelIndex;
    const int m_sensorWidth;
    const int m_sensorHeight;
    const int m_packetFilter;
    bool m_reloadPending = true;
    bool m_reloadQueued = false;
    XARRoiGeometry m_roi { 0.0f, 0.0f, 1.0f, 1.0f }; // until a frame size is known
    bool m_showRoiBoundary = false;
    int m_streamWidth = 0;
    int m_streamHeight = 0;
    bool m_sizeMismatch = false;
    float m_checkLower = 0.0f;
    float m_checkUpper = 0.0f;
    MTOverlaySurface m_surface;
    std::vector<float> m_temperatures; // the frame being measured, under the lock
};

// One thermal item colour of six (item i takes colour i mod 6).
QColor thermalItemColour(int index);
