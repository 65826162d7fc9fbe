#pragma once
// Plays a recorded range of one channel (request 49) and runs every decoded picture through the
// analysis of a derived class. Four workers: receive (socket to queue), decode (queue to
// pictures), search (analysis of one picture at a time) and display (best-effort preview).
//
// Search mode streams TIME0..TIME1 as fast as decoding goes and records results; preview mode
// starts at a given time, is paced to real time and only updates the regions' live counts.
#include "app/shell/ShellHooks.h"
#include "core/CFThread.h"
#include "events/MTEventSearchSession.h"
#include "server/MTDataBuffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CVideoDecoder;
class MTSocket;
class UIWidgetImage;

struct AVFrame;

class MTEventSearchEngine : public AppSearchEngine
{
public:
    enum Mode : std::int32_t { kModeSearch = 0, kModePreview = 1 };
    // Result state, taken by the result list with one exchange.
    enum ResultState : std::int32_t { kResultsQuiet = 0, kResultsChanged = 1, kResultsWritten = 2 };

    MTEventSearchEngine();
    ~MTEventSearchEngine() override;

    // AppSearchEngine
    bool isBusy() const override;
    int progressPercent() const override;
    void shutdown() override;

    // Starts a run of the session (previewStart 0: search mode). False when a run is going on.
    bool start(std::shared_ptr<MTEventSearchSession> session, std::int64_t previewStart);
    // Returns once every worker has left its job; the queue is empty afterwards.
    void stopSearch();

    // Null removes the target; returns once a call in progress has ended. Any thread but the
    // display worker.
    void setDisplayTarget(UIWidgetImage* target);
    void setProgressCallback(std::function<void(std::uint64_t time)> callback);

    // The engine's result store, filled in search mode.
    MTEventSearchResultPages& results() { return m_results; }
    const MTEventSearchResultPages& results() const { return m_results; }
    void loadResults(const MTEventSearchSession& session);
    // Hands the state to the caller and leaves 0 (1: results changed, 2: run ended and written).
    std::int32_t takeResultState() { return m_resultState.exchange(kResultsQuiet); }
    float progress() const;
    Mode mode() const { return m_mode; }
    std::shared_ptr<MTEventSearchSession> session() const;
    // The last run could not connect, send or read to its end (logged).
    bool lastRunFailed() const { return m_lastRunFailed; }
    // How the last run ended; set before isBusy turns false.
    enum RunEnd : std::int32_t {
        kRunEndNone = 0, // none ended since the last start
        kRunEndComplete, // the stream reached its end after video of the range
        kRunEndStopped, // stopped before the stream's end
        kRunEndNoRecordings, // the stream ended without any video in the range
        kRunEndFailed, // the connection failed or broke off (lastRunFailed)
    };
    RunEnd lastRunEnd() const { return m_lastRunEnd; }

    // Analyses one B, G, R, X picture on the calling thread as the search worker would; only
    // while no run goes on (tests and tools).
    void analysePicture(const std::uint8_t* pixels, int width, int height, std::int64_t time);
    // The same for a grey picture as a run takes it from the decoded luma plane.
    void analyseLuma(
        const std::uint8_t* luma, std::ptrdiff_t stride, bool videoRange, int width, int height, std::int64_t time);
    // Runs take their grey from the decoded luma plane, expanded to full range (the default), or
    // from the converted colour picture as analysePicture does (comparisons).
    void setGreyFromLuma(bool luma) { m_greyFromLuma = luma; }
    // Sets session and mode without a run, for analysePicture.
    void prepareOffline(std::shared_ptr<MTEventSearchSession> session, Mode mode);

protected:
    virtual void searchFrame() = 0;
    virtual void beginResults() = 0;
    virtual void finishResults() = 0;
    virtual void prepareFrameSize(int width, int height) = 0;

    // Derived destructors call this first: the workers call the slots above.
    void stopWorkers();

    // The picture of the search worker (frameWidth x frameHeight, rows framePixels apart; B, G,
    // R, X, or grey when frameChannels is 1) and its time. Read only: a grey picture is the
    // decoder's own luma plane.
    const std::uint8_t* m_framePixels = nullptr;
    std::ptrdiff_t m_frameStride = 0;
    int m_frameChannels = 4;
    // A grey picture in video range (16..235): the search expands it to full range, as the
    // colour conversion does.
    bool m_frameVideoRange = false;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    std::int64_t m_frameTime = 0;
    std::shared_ptr<MTEventSearchSession> m_runSession;
    std::atomic<Mode> m_mode { kModeSearch };
    std::atomic<std::int32_t> m_resultState { kResultsQuiet };
    MTEventSearchResultPages m_results;

private:
    void receiveStream();
    void decodeStream();
    void displayFrame();
    void searchWake();
    void decodePacket(const MTData& packet);
    // Waits until the search worker is done with the previous picture (false once the run
    // stops) and prepares for this picture's size.
    bool waitForSearchWorker(int width, int height);
    // Hands the picture waitForSearchWorker made room for to the search worker.
    void handOver(const std::uint8_t* pixels, std::ptrdiff_t stride, int channels, bool videoRange, std::int64_t time);
    // The grey of a decoded picture from its luma plane, when the decoder holds 8-bit planar YUV;
    // false otherwise. handed: the search worker took it (false once the run stops).
    bool handOverLuma(AVFrame& frame, std::int64_t time, bool& handed);
    void analyseOffline(const std::uint8_t* pixels, std::ptrdiff_t stride, int channels, bool videoRange, int width,
        int height, std::int64_t time);
    void releaseDecoder();
    // Lets stopSearch wake the connected socket; false when the run was stopped meanwhile.
    bool exposeSocket(MTSocket* socket);
    void setProgress(std::int64_t time, std::int64_t start, std::int64_t span);

    MTDataBuffer m_queue;
    CFThreadSync m_engineEvent;
    CFThread m_receiveWorker;
    CFThread m_decodeWorker;
    CFThread m_displayWorker;
    CFThread m_searchWorker;

    mutable std::mutex m_progressLock;
    float m_progress = 0.0f;
    std::mutex m_callbackLock; // held while the progress callback runs
    std::function<void(std::uint64_t)> m_progressCallback;
    std::mutex m_displayLock; // held while the display target is called
    UIWidgetImage* m_displayTarget = nullptr;
    // Read by the decoder without the lock: no copy for the display when nothing shows it.
    std::atomic<bool> m_hasDisplayTarget { false };

    std::atomic<bool> m_running { false };
    std::atomic<bool> m_receiving { false };
    std::atomic<int> m_runJobs { 0 }; // receive and decode jobs of the current run
    std::atomic<bool> m_frameFull { false }; // a picture waits for or is in the search worker
    std::atomic<bool> m_displayFull { false };
    std::atomic<bool> m_lastRunFailed { false };
    std::atomic<RunEnd> m_lastRunEnd { kRunEndNone };
    std::atomic<bool> m_stopping { false };
    std::atomic<bool> m_greyFromLuma { true };

    mutable std::mutex m_sessionLock;
    std::int64_t m_startTime = 0;

    std::mutex m_socketLock;
    MTSocket* m_socket = nullptr;

    // Decode worker only.
    std::unique_ptr<CVideoDecoder> m_decoder;
    int m_keyCodec = 0;
    int m_keyWidth = 0;
    int m_keyHeight = 0;
    std::vector<std::uint8_t> m_colourCopy; // the search worker's colour picture
    // A reference to the decoded picture whose luma the search worker reads: the decoder fills
    // a new buffer for its next picture meanwhile, so nothing is copied. Unreferenced by the
    // search worker when done.
    AVFrame* m_lumaFrame = nullptr;
    std::vector<std::uint8_t> m_displayCopy;
    int m_displayWidth = 0;
    int m_displayHeight = 0;
};
