#pragma once
// The picture of the export dialogs, the video editor and the motion search: an image canvas that
// shows one recorded frame of a channel, fetched from the recording server (request 48 for the key
// frame at a time, request 49 for the exact frame at a millisecond), or a picture file.
//
// Requests are carried out off the UI thread, as jobs of the shared worker or, once the owner
// starts it, on the control's own "ExportImage" worker. A fetch takes the request as it stands
// when it starts, so a newer request supersedes one not started yet, and an exact-frame request
// also cancels a running exact-frame fetch. Destruction refuses new requests, makes queued jobs
// find the control gone, wakes a running fetch and waits for it within a bound.
#include "shapes/canvas/UIWidgetImage.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CFThread;

class CExportImageCtrl : public UIWidgetImage
{
public:
    static constexpr int kCommandKeyFrame = 1;
    static constexpr int kCommandExactFrame = 2;
    static constexpr int kCommandImageFile = 3;
    // How far past the asked time an exact-frame stream may run (60 hours).
    static constexpr std::int64_t kExactRangeSeconds = 216000;
    // Destruction waits this long for a running fetch that was woken.
    static constexpr int kDestroyWaitMs = 10000;

    CExportImageCtrl();
    ~CExportImageCtrl() override;

    // The key frame at a time; false (nothing done) for a negative channel or the same request.
    bool showFrameAt(std::int32_t extraId1, std::int32_t extraId2, std::int32_t channel, std::int64_t time,
        std::int32_t delayMs);
    // The first frame at or after time + millisecond; `force` repeats an unchanged request.
    bool showExactFrameAt(std::int32_t extraId1, std::int32_t extraId2, std::int32_t channel, std::int64_t time,
        std::uint16_t millisecond, bool force);
    void showImageFile(const std::wstring& path);
    // The next frame request is taken even when it equals the last one (something else drew
    // over the picture meanwhile); a request not yet started still fetches.
    void forgetLastRequest();
    // Every later request is refused (the owner is closing).
    void refuseRequests();

    // Requests go to the control's own "ExportImage" worker from now on (the shape editor).
    void startOwnWorker();
    // A fetch is running.
    bool isBusy() const;
    // The picture last handed to the canvas (null after the empty picture).
    QImage shownPicture() const;

    std::int64_t placeholderTime() override;
    // The time text shapes show over a picture file (its frame's time).
    void setPlaceholderTime(std::int64_t time);

private:
    struct State;
    void startCommand(int command);

    std::shared_ptr<State> m_state;
    std::unique_ptr<CFThread> m_worker;
};
