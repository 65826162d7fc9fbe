#pragma once
// Export lies above playback: the playback page and the preview strip reach the export dialogs
// through these calls, which main.cpp fills. An empty call leaves its button or menu item doing
// nothing.
#include <cstdint>
#include <functional>

class CVideoDisplayCtrl;
class MTTimebelt;
class QWidget;

struct PlaybackExport {
    // The still-image dialog, run modally, with a session made from a decoded frame (BGRX,
    // stride width x 4; rotation 0..3 in quarter turns). Channel -1 opens it on no session.
    std::function<void(QWidget* parent, const std::uint8_t* pixels, int width, int height, int rotation,
        int channel, std::int64_t timeSeconds, int milliseconds)>
        imageFromPixels;
    // The still-image dialog with a session made from the picture the display's single tile shows.
    std::function<void(QWidget* parent, CVideoDisplayCtrl* display, int channel)> imageFromTile;
    // The video export dialog over the belt's marks, run modally. Answers true when the oldest
    // recording was deleted meanwhile: the caller then gives the belt its channels and range again.
    std::function<bool(QWidget* parent, MTTimebelt* belt, int channel)> videoDialog;
    // Both export centres rebuild their lists before the next dialog (another server).
    std::function<void()> markCentresForReload;
};
