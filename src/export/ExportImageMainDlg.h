#pragma once
// The still-image export dialog: one recorded frame becomes a still-image session (or the newest
// session when it is the same frame); the dialog lists the sessions of the current server, shows
// the chosen one's picture, and writes it as JPEG, PNG or GIF with its shapes drawn in.
#include "export/ExportBaseMainDlg.h"

#include <cstdint>
#include <memory>
#include <string>

class CExportImageCtrl;
class CVideoDisplayCtrl;
class ExportImageSession;

class ExportImageMainDlg : public ExportBaseMainDlg
{
public:
    explicit ExportImageMainDlg(QWidget* parent);
    ~ExportImageMainDlg() override;

    // The frame the display's single tile shows, as a session (its picture saved turned as shown).
    void addSessionFromTile(CVideoDisplayCtrl* display, int channel);
    // A decoded frame (BGRX, stride width x 4) as a session; rotation in quarter turns.
    void addSessionFromPixels(const std::uint8_t* pixels, int width, int height, int rotation, int channel,
        std::int64_t time, int millisecond);

    int OnCreate() override;
    bool OnInitDialog() override;
    void onWidgetClicked(UIWidget* widget) override;
    void onDraw(UIGr& gr) override;
    void makeDefaultFileName() override;

    // The export button: checks the folder and the name, draws the shapes over the session's
    // picture and writes the file. Returns the path written, or empty after a message.
    std::wstring exportCurrent();

    std::shared_ptr<ExportImageSession> currentSession;
    std::shared_ptr<CExportImageCtrl> preview;
    std::shared_ptr<UIWidgetButtonList> formatList;

private:
    SessionList sessionList() override;
    void drawSessionRow(UIGr& gr, int index, float width, float height) override;
    // currentSession follows the centre's currentIndex; controls, name and picture follow it.
    void followCurrentIndex() override;
    void makeNewestCurrent();
    // The picture of the session just added could not be written: reported, the session removed.
    void dropSessionWithoutPicture();
    // Whether the newest session already is this frame.
    bool newestIs(int channel, std::int64_t time, int millisecond) const;
};

// Draws the session's shapes over its picture (W x H of the picture) and writes the file.
// False when the picture cannot be read or the file cannot be written.
bool renderImageSession(const ExportImageSession& session, const std::wstring& targetPath);
