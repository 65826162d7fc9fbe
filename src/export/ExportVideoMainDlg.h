#pragma once
// The video export dialog: the belt's two export marks become a video session (or the newest
// session when it covers the same range); the dialog lists the sessions of the current server,
// shows the chosen one's first and last frame, lets the user move its start and end, and exports
// it under the progress dialog on the video export engine.
#include "export/ExportBaseMainDlg.h"
#include "ui/pickers/UIWidgetTimePicker.h"

#include "core/CFZonedTime.h"

#include <cstdint>
#include <memory>
#include <string>

class CExportImageCtrl;
class ExportVideoEngine;
class ExportVideoSession;
class MTTimebelt;
class UIWidgetButtonCheckbox;
class UIWidgetLabel;

class ExportVideoMainDlg : public ExportBaseMainDlg, public UIWidgetTimePickerDelegate
{
public:
    static constexpr int kDefaultMaxRangeSeconds = 3600;
    static constexpr int kPresetCount = 9;
    // The mode label's colour for a transcoding export.
    static constexpr std::uint32_t kTranscodeColour = 0xFFFF0000u;

    explicit ExportVideoMainDlg(QWidget* parent);
    ~ExportVideoMainDlg() override;

    int OnCreate() override;
    bool OnInitDialog() override;
    void onWidgetClicked(UIWidget* widget) override;
    void onDraw(UIGr& gr) override;
    void makeDefaultFileName() override;
    void lockControls(bool lock) override;
    void loadSettings() override;
    void saveSettings() override;

    int itemCount(UIWidgetButtonList* button) override;
    std::wstring itemText(UIWidgetButtonList* button, int index) override;
    void onItemSelected(UIWidgetButtonList* button, int index) override;

    void onTimeChanged(UIWidgetTimePicker* picker, std::int64_t time, std::int64_t change, int phase) override;

    // Mode label, preset list and their colours for the session (or none).
    void showSession(const std::shared_ptr<ExportVideoSession>& session);
    void showRangePreviews();
    // Shortens the session to maxRangeSeconds, keeping its start (fromStart) or its end.
    void clampSpan(bool fromStart);
    // The export button: checks, then the progress dialog, then the result messages. Returns the
    // target path of a finished export, else empty.
    std::wstring startVideoExport();

    bool oldestFileDeleted = false;
    std::int32_t maxRangeSeconds = kDefaultMaxRangeSeconds;
    std::shared_ptr<ExportVideoSession> currentSession;
    bool includeSubtitle = true;
    std::int32_t encodingPreset = 5;
    std::int32_t extraId1 = -1;
    std::int32_t extraId2 = -1;
    std::int32_t channel = -1;
    CFZonedTime startZoned, endZoned;
    std::int64_t rememberedTime = 0;
    std::wstring linkedSessionName;
    bool beltLinked = false;
    std::shared_ptr<CExportImageCtrl> startPreview, endPreview;
    std::shared_ptr<UIWidgetTimePicker> startPicker, endPicker;
    MTTimebelt* timebelt = nullptr;
    UIRect presetRow;
    std::shared_ptr<UIWidgetButtonCheckbox> subtitleCheck;
    std::shared_ptr<UIWidgetButtonList> presetList;
    std::shared_ptr<UIWidgetButtonList> formatList;
    std::shared_ptr<UIWidgetLabel> modeLabel;

    // Runs the progress dialog (tests replace it): the session, target, preset and subtitles.
    std::function<void(ExportVideoMainDlg* owner, const std::shared_ptr<ExportVideoSession>& session,
        const std::wstring& target, int preset, bool subtitles)>
        runProgress;

private:
    SessionList sessionList() override;
    void drawSessionRow(UIGr& gr, int index, float width, float height) override;
    // The export broke off: what the file holds, in a message and the user log.
    void reportIncompleteExport(const ExportVideoEngine& engine);
    // currentSession follows the centre's current index; pickers, previews and name follow it.
    void followCurrentIndex() override;
    // The session's range was changed by a picker: recorded data refetched, all redrawn.
    void rangeChanged();
    // Whether moving the start (or end) to `time` cuts off a timed shape.
    bool cutsOffShape(bool start, std::int64_t time) const;
    void redrawBelt();
    std::wstring beltTime(std::int64_t time);

    UIRect m_timeArea;
};
