/*
 * Lets the user choose a recording session, trim its time range, pick format, preset and
 * subtitles, and run the export. The state shared by the methods is the current session:
 * OnInitDialog takes it from the belt's export marks, followCurrentIndex from the center's index,
 * and onTimeChanged edits it through the two pickers. An accepted time goes into the session, is
 * clamped to the longest range, and rangeChanged then refreshes previews, file name and table.
 * While beltLinked is set, these edits also move the belt's marks. startVideoExport saves the
 * session, hands it to runProgress and then reads the engine's results, so runProgress must not
 * return before the job has ended.
 */
#include "export/ExportVideoMainDlg.h"

#include "export/CVideoEncoder.h"
#include "export/ExportCenter.h"
#include "export/ExportVideoEngine.h"
#include "export/ExportVideoSaveDlg.h"

#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFMessageBox.h"
#include "core/CFStringUtil.h"
#include "platform/Profile.h"
#include "playback/CExportImageCtrl.h"
#include "playback/MTTimebelt.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "shapes/UIShapeDrawer.h"
#include "ui/UIWidgetButton.h"
#include "ui/controls/UIWidgetButtonCheckbox.h"
#include "ui/controls/UIWidgetEdit.h"
#include "ui/controls/UIWidgetLabel.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <algorithm>

namespace
{
// These sizes are in unscaled units; OnCreate multiplies them by the resource scale before placing
// a widget.
constexpr int kPreviewWidth = 240;
constexpr int kPreviewHeight = 160;
constexpr int kPickerHeight = 40;
constexpr std::int64_t kPickerReach = 10800; // a picked session's times move 3 h either way
}

ExportVideoMainDlg::ExportVideoMainDlg(QWidget* parent)
    : ExportBaseMainDlg(parent)
{
    title = CFLanguage::instance().textByKey("ExportVideoDialogTitle");
    profileSection = L"ExportVideo";
    formats = {L"avi", L"mp4", L"mkv"};
    // The section name has to be set before this call, because the settings are read from it.
    // Inside a constructor the call reaches this class's version, which runs the base version
    // first.
    loadSettings();
    // Two columns of a preview over its picker.
    previewWidth = 2 * kPreviewWidth + kGap;
    previewHeight = kPreviewHeight + kGap + kPickerHeight;
    encodingRows = 2;
    auto& center = ExportVideoCenter::instance();
    if (center.needsReload)
        center.reload();
    // Kept as a replaceable function so that startVideoExport does not depend on the progress
    // dialog itself. The dialog lives on the stack for the length of DoModal, and the engine's
    // result flags are read straight after it returns.
    runProgress = [](ExportVideoMainDlg* owner, const std::shared_ptr<ExportVideoSession>& session,
                      const std::wstring& target, int preset, bool subtitles) {
        ExportVideoSaveDlg progress(owner, ExportVideoEngine::instance());
        progress.session = session;
        progress.targetPath = target;
        progress.presetIndex = preset;
        progress.includeSubtitle = subtitles;
        progress.DoModal();
    };
}

ExportVideoMainDlg::~ExportVideoMainDlg()
{
    // Called while this class's part of the object still exists, so virtual calls made from it
    // still reach the overrides here; from the base destructor they no longer would.
    finish();
}

void ExportVideoMainDlg::loadSettings()
{
    ExportBaseMainDlg::loadSettings();
    includeSubtitle = platform::Profile::readInt(profileSection, L"includeSubtitle", 1) != 0;
    encodingPreset = platform::Profile::readInt(profileSection, L"encodingPreset", CVideoEncoder::kDefaultPreset);
    // The profile can hold a number that names no preset. With a count of N, the values 0 to N-1
    // pass, and -1 or N falls back to the default.
    if (encodingPreset < 0 || encodingPreset >= kPresetCount)
        encodingPreset = CVideoEncoder::kDefaultPreset;
}

void ExportVideoMainDlg::saveSettings()
{
    // Without a checkbox, when the window was not created, the value loaded from the profile is
    // written back unchanged.
    if (subtitleCheck)
        includeSubtitle = subtitleCheck->ticked;
    ExportBaseMainDlg::saveSettings();
    platform::Profile::writeInt(profileSection, L"includeSubtitle", includeSubtitle ? 1 : 0);
    platform::Profile::writeInt(profileSection, L"encodingPreset", encodingPreset);
}

int ExportVideoMainDlg::OnCreate()
{
    if (ExportBaseMainDlg::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    // Scales units to pixels and cuts off the fraction: at a scale of 1.25 a preview is 300 by 200
    // pixels.
    auto px = [s](int units) { return static_cast<int>(units * s); };
    auto place = [this](const auto& widget, const UIRect& r) {
        widget->createAt(this, 0, UIConstraint::fixed(r.left), UIConstraint::fixed(r.top),
            UIConstraint::fixed(r.width()), UIConstraint::fixed(r.height()));
        addChild(widget);
    };
    // onDraw needs this area again to put the caption above the previews.
    m_timeArea = previewArea;
    const std::int64_t markStart = timebelt ? timebelt->exportMarkStart : 0;
    const std::int64_t markEnd = timebelt ? timebelt->exportMarkEnd : 0;
    const std::int64_t columns[2] = {markStart, markEnd};
    // Column 0 is the start of the range and column 1 the end; the second column stands one
    // preview width and one gap further right.
    for (int c = 0; c < 2; ++c) {
        const int left = previewArea.left + c * (px(kPreviewWidth) + px(kGap));
        auto preview = std::make_shared<CExportImageCtrl>();
        place(preview, UIRect::fromXYWH(left, previewArea.top, px(kPreviewWidth), px(kPreviewHeight)));
        auto picker = std::make_shared<UIWidgetTimePicker>();
        picker->showSeconds();
        picker->setLargeDigits();
        picker->setDelegate(this);
        place(picker, UIRect::fromXYWH(left, previewArea.top + px(kPreviewHeight + kGap), px(kPreviewWidth),
            px(kPickerHeight)));
        // With a belt, a picker is limited to the belt's range. Without one, the pickers get 0 and
        // 1, so that the start still lies before the end.
        if (timebelt)
            picker->setTimeWithRange(columns[c], timebelt->rangeStart, timebelt->rangeEnd);
        else
            picker->setTime(c);
        (c == 0 ? startPreview : endPreview) = preview;
        (c == 0 ? startPicker : endPicker) = picker;
    }

    const int row = px(kRowHeight), gap = px(kGap);
    // The preset row sits one row and one gap above the format row. onDraw uses the same rectangle
    // for the field label, so button and label stay in line.
    presetRow = UIRect::fromXYWH(formatLabelArea.left, formatLabelArea.top - row - gap, px(120), row);
    // The name PRESET is what itemCount, itemText and onItemSelected look for to tell this list
    // from the base dialog's lists; change it in all of them together.
    presetList = makeListButton(L"PRESET", 120, encodingPreset, 150, 230, presetRow.top);
    modeLabel = std::make_shared<UIWidgetLabel>();
    // The mode text starts right of the 120 unit wide preset button and takes the rest of the
    // encoding area.
    const int labelLeft = formatButtonArea.left + px(120) + gap;
    place(modeLabel, UIRect::fromXYWH(labelLeft, presetRow.top, encodingArea.right - labelLeft, row));
    modeLabel->font = bodyFont;
    modeLabel->horizontalAlignment = kAlignStart;
    modeLabel->backgroundColor = UIWidgetLabel::kNone;
    modeLabel->borderColor = UIWidgetLabel::kNone;
    formatList = makeListButton(L"FORMAT", 80, formatIndex, 100, 100);

    subtitleCheck = std::make_shared<UIWidgetButtonCheckbox>();
    subtitleCheck->setCheckboxStyleByKey(RES->color("SUBDLG_BODY_BG"), RES->color("SUBDLG_BODY_TEXT"),
        RES->color("SUBDLG_BODY_TEXT_SUB"), RES->font(1, 13, 0), "ExportIncludeSubtitle");
    // The ticked field is what saveSettings and startVideoExport read back, so it is set along
    // with the toggle state.
    subtitleCheck->ticked = includeSubtitle;
    subtitleCheck->setToggled(includeSubtitle ? 1 : 0);
    place(subtitleCheck, UIRect::fromXYWH(fileNameLabelArea.left, exportButtonArea.top,
        exportButtonArea.left - gap - fileNameLabelArea.left, exportButtonArea.height()));
    return 0;
}

bool ExportVideoMainDlg::OnInitDialog()
{
    ExportBaseMainDlg::OnInitDialog();
    // Locked first, and unlocked only in the branch that ends up with a session.
    lockControls(true);
    auto& center = ExportVideoCenter::instance();
    // A mark of 0 means it is not set; both are needed to make a session.
    if (timebelt && timebelt->exportMarkStart != 0 && timebelt->exportMarkEnd != 0) {
        const std::int64_t start = timebelt->exportMarkStart, end = timebelt->exportMarkEnd;
        // The conditional yields a shared_ptr of its own, null for an empty list, which the
        // reference keeps alive. It therefore does not dangle when addSession grows the list.
        const auto& newest = center.sessions.empty() ? nullptr : center.sessions.back();
        // Opening the dialog again on the same channel and marks selects the newest session
        // instead of adding a duplicate. Only the newest is compared, so an equal but older
        // session does not count.
        if (newest && newest->channel == channel && newest->startTime == start && newest->endTime == end)
            center.currentIndex = static_cast<std::int32_t>(center.sessions.size()) - 1;
        else
            center.addSession(extraId1, extraId2, channel, start, end);
        // The index is used without a bounds check, so addSession has to leave currentIndex on the
        // session it added.
        currentSession = center.sessions[static_cast<std::size_t>(center.currentIndex)];
        // followCurrentIndex compares this name to link the belt again when the user comes back to
        // this session.
        linkedSessionName = currentSession->name;
        beltLinked = true;
        // Must come after beltLinked is set, otherwise a shortened end would not reach the belt.
        // The previews and file name follow it so that they use the clamped range.
        clampSpan(true);
        redrawBelt();
        makeDefaultFileName();
        showRangePreviews();
        lockControls(false);
    } else {
        // Without marks no session is preselected, even when the list has some; the controls stay
        // locked until one is chosen.
        center.currentIndex = -1;
        currentSession.reset();
    }
    scrollSessionListToEnd();
    showSession(currentSession);
    return true;
}

void ExportVideoMainDlg::lockControls(bool lock)
{
    ExportBaseMainDlg::lockControls(lock);
    // The preset list is left out because its state depends on the session's shapes and is set by
    // showSession. Null entries are skipped, so the call also works before the widgets exist.
    for (UIWidget* w : {static_cast<UIWidget*>(startPicker.get()), static_cast<UIWidget*>(endPicker.get()),
             static_cast<UIWidget*>(subtitleCheck.get())}) {
        if (!w)
            continue;
        w->setDisabled(lock);
        w->setEnabled(!lock);
        w->update();
    }
}

void ExportVideoMainDlg::showSession(const std::shared_ptr<ExportVideoSession>& session)
{
    if (!presetList || !modeLabel)
        return;
    if (session) {
        // Either is enough, because a session's shapes may not be loaded yet; onTimeChanged loads
        // them only when it needs them. The preset can be changed only in the transcoding mode
        // that shapes bring.
        const bool shaped = !session->shapes.empty() || session->hasShapes;
        presetList->setDisabled(!shaped);
        presetList->setEnabled(shaped);
        modeLabel->textColor = shaped ? kTranscodeColour : RES->color("SUBDLG_BODY_TEXT");
        const CFLanguage& language = CFLanguage::instance();
        modeLabel->setText(shaped ? language.textByKey("ExportVideoModeTranscoding")
                                  : language.textByKey("ExportVideoModeCopying"));
    } else {
        presetList->setDisabled(true);
        presetList->setEnabled(false);
        modeLabel->textColor = RES->color("SUBDLG_BODY_TEXT_SUB");
        modeLabel->setText(CFLanguage::instance().textByKey("ExportVideoModeNoSession"));
    }
    presetList->update();
    modeLabel->update();
}

void ExportVideoMainDlg::showRangePreviews()
{
    if (!currentSession || !startPreview || !endPreview)
        return;
    // The start goes first because its answer decides the last argument of the request for the
    // end.
    const bool accepted
        = startPreview->showFrameAt(extraId1, extraId2, currentSession->channel, currentSession->startTime, 0);
    endPreview->showFrameAt(extraId1, extraId2, currentSession->channel, currentSession->endTime, accepted ? 20 : 0);
}

// Shortens the session to maxRangeSeconds, where 0 means no limit, by moving the end opposite to
// the one named. With a limit of 3600 and a range of 1000 to 10000, fromStart gives 1000 to 4600,
// otherwise 6400 to 10000. Session, picker and linked belt are changed together so that they keep
// showing one range.
void ExportVideoMainDlg::clampSpan(bool fromStart)
{
    if (!currentSession || maxRangeSeconds == 0
        || currentSession->endTime - currentSession->startTime <= maxRangeSeconds)
        return;
    if (fromStart) {
        currentSession->endTime = currentSession->startTime + maxRangeSeconds;
        if (endPicker)
            endPicker->setTime(currentSession->endTime);
        if (beltLinked && timebelt)
            timebelt->setExportRangeEnd(currentSession->endTime);
    } else {
        currentSession->startTime = currentSession->endTime - maxRangeSeconds;
        if (startPicker)
            startPicker->setTime(currentSession->startTime);
        if (beltLinked && timebelt)
            timebelt->setExportRangeStart(currentSession->startTime);
    }
}

void ExportVideoMainDlg::redrawBelt()
{
    if (timebelt)
        timebelt->requestRedraw(false);
}

// Tells whether a new start or end would leave out part of a timed shape's movement. Keyframe
// times are milliseconds after the shape's base time, while the range is in whole seconds. It sees
// only shapes in memory, so the caller loads them first, and it needs a current session.
bool ExportVideoMainDlg::cutsOffShape(bool start, std::int64_t time) const
{
    for (const auto& shape : currentSession->shapes) {
        // A shape that is not timed or has no keyframes has no moment that the range could cut
        // off.
        if (!shape || !shape->timed || shape->keyframeCount() == 0)
            continue;
        const auto base = static_cast<std::int64_t>(shape->baseTime);
        if (start && base + shape->firstKeyframeTime() / 1000 <= time)
            return true;
        // Rounded up so that a part-second counts. With base 1000 and a last keyframe at 4200 ms
        // the shape needs an end of 1005: 1004 cuts it off, 1005 does not. Widening before the
        // addition keeps the 999 from overflowing a narrower type.
        if (!start && base + (std::int64_t(shape->lastKeyframeTime()) + 999) / 1000 > time)
            return true;
    }
    return false;
}

// Phase 0 only records the time to go back to, phase 2 first asks about shapes that would be cut
// off, and any other phase applies the time directly.
void ExportVideoMainDlg::onTimeChanged(UIWidgetTimePicker* picker, std::int64_t time, std::int64_t, int phase)
{
    if (!currentSession || (picker != startPicker.get() && picker != endPicker.get()))
        return;
    const bool start = picker == startPicker.get();
    if (phase == 0) {
        rememberedTime = time;
        return;
    }
    if (phase == 2) {
        // cutsOffShape would find nothing in a session whose shapes are not loaded, and the
        // question would be left out.
        if (!currentSession->shapesLoaded)
            currentSession->load(true);
        if (cutsOffShape(start, time)
            && showMessageBoxStyled(kMessageBoxOkCancel,
                   CFLanguage::instance().textByKey("VE_MsgMovableShapeOutOfVideoTime"))
                != kMessageBoxIdOk) {
            // On a refusal the remembered time goes back into the picker, the session and the
            // linked belt, since earlier phases may already have applied times on the way. This
            // path returns before rangeChanged and so does not mark the session as modified.
            picker->setTime(rememberedTime);
            (start ? currentSession->startTime : currentSession->endTime) = rememberedTime;
            if (beltLinked && timebelt) {
                if (start)
                    timebelt->setExportRangeStart(rememberedTime);
                else
                    timebelt->setExportRangeEnd(rememberedTime);
                redrawBelt();
            }
            showRangePreviews();
            makeDefaultFileName();
            sessionTable->refreshRows();
            return;
        }
    }
    if (start) {
        // The start has to stay before the end. With the end at 500, a start of 510 is set back to
        // 500, which leaves an empty range that startVideoExport refuses with a message.
        if (time < endPicker->time()) {
            currentSession->startTime = time;
            if (beltLinked && timebelt)
                timebelt->setExportRangeStart(time);
            // Keeps the start just chosen and pulls the end in; the other branch passes false so
            // that the end just chosen stays.
            clampSpan(true);
        } else {
            startPicker->setTime(endPicker->time());
            currentSession->startTime = endPicker->time();
        }
    } else {
        if (time > startPicker->time()) {
            currentSession->endTime = time;
            if (beltLinked && timebelt)
                timebelt->setExportRangeEnd(time);
            clampSpan(false);
        } else {
            endPicker->setTime(startPicker->time());
            currentSession->endTime = startPicker->time();
        }
    }
    rangeChanged();
}

void ExportVideoMainDlg::rangeChanged()
{
    // The caller must have a current session. The marks and spans held for the previous range are
    // dropped, as they no longer fit the new one.
    currentSession->modified = true;
    currentSession->timeMarks.clear();
    currentSession->recordingSpans.clear();
    if (beltLinked)
        redrawBelt();
    showRangePreviews();
    makeDefaultFileName();
    // The rows show the session's start, end and duration, so they are out of date after a change
    // of range.
    sessionTable->refreshRows();
}

void ExportVideoMainDlg::makeDefaultFileName()
{
    setDefaultFileName(currentSession.get(), currentSession ? currentSession->startTime : 0);
}

void ExportVideoMainDlg::onDraw(UIGr& gr)
{
    ExportBaseMainDlg::onDraw(gr);
    const int caption = static_cast<int>(kCaptionHeight * RES->scale());
    drawSectionCaption(gr, UIRect::fromXYWH(m_timeArea.left, m_timeArea.top - caption, m_timeArea.width(), caption),
        "ExportTimeRange");
    drawFieldLabel(gr, presetRow, "ExportEncodingPreset");
}

void ExportVideoMainDlg::onWidgetClicked(UIWidget* widget)
{
    ExportBaseMainDlg::onWidgetClicked(widget);
    if (widget == exportButton.get()) {
        startVideoExport();
    } else if (widget == editButton.get() && currentSession && exportSessionEditor()) {
        exportSessionEditor()(this, currentSession);
        // The editor may have added or removed shapes, which changes the mode text and whether the
        // preset can be chosen.
        showSession(currentSession);
    }
}

std::wstring ExportVideoMainDlg::beltTime(std::int64_t time)
{
    return zonedAt(time).formatTime();
}

// Returns the path of the written file, or an empty string when a check refuses the export or the
// engine reports no success.
std::wstring ExportVideoMainDlg::startVideoExport()
{
    if (!currentSession)
        return {};
    if (currentSession->startTime == currentSession->endTime) {
        showMessageBox(CFLanguage::instance().textByKey("MsgPlayTimeBeltSameExportAB"));
        return {};
    }
    if (!currentSession->isValid())
        return {};
    const std::wstring target = checkedTargetPath();
    if (target.empty())
        return {};
    if (subtitleCheck)
        includeSubtitle = subtitleCheck->ticked;
    // Reached only after the checks above, so a refused export does not save the session here.
    currentSession->save();
    if (runProgress)
        runProgress(this, currentSession, target, encodingPreset, includeSubtitle);
    const ExportVideoEngine& engine = ExportVideoEngine::instance();
    if (engine.formatChanged()) {
        // The session's end, not the belt's mark: the mark may have been moved or cleared.
        showMessageBox(formatString(L"Export End time changed due to resolution change\n(%s - %s) -> (%s - %s)",
            beltTime(currentSession->startTime).c_str(), beltTime(currentSession->endTime).c_str(),
            beltTime(currentSession->startTime).c_str(), beltTime(engine.rangeEnd()).c_str()));
    }
    // Only ever set here, so a later export that deletes nothing does not take the note back.
    if (engine.oldestFileDeleted())
        oldestFileDeleted = true;
    // The belt's marks stay: the same range is often exported again, in another format.
    if (engine.incomplete())
        reportIncompleteExport(engine);
    if (!engine.succeeded())
        return {};
    showMessageBox(CFLanguage::instance().textByKey("ExportVideoCompleteMessage") + L"\n" + engine.targetPath());
    return engine.targetPath();
}

void ExportVideoMainDlg::reportIncompleteExport(const ExportVideoEngine& engine)
{
    // Times to the second, as the belt shows them; a part-second still written counts.
    const std::wstring from = beltTime(engine.writtenFrom() / 1000);
    const std::wstring to = beltTime(engine.writtenTo() / 1000);
    CFLog::instance().writeUser(formatString(L"- Written : %s - %s (incomplete)", from.c_str(), to.c_str()));
    // A language without this text gets the English one, which has the same four places to fill.
    std::wstring text = CFLanguage::instance().textByKey("ExportVideoIncompleteMessage");
    if (text.empty())
        text = L"The export is incomplete: the recording stopped arriving. Only %s - %s of %s - %s was written, kept in:";
    // Each value replaces the first "%s" still left, in the order written start, written end,
    // range start, range end. Replacing by hand instead of formatting means that a translation
    // with fewer places merely drops the last values, where a format call would depend on the text
    // matching its arguments.
    for (const std::wstring& value :
        { from, to, beltTime(currentSession->startTime), beltTime(currentSession->endTime) }) {
        const std::size_t at = text.find(L"%s");
        if (at != std::wstring::npos)
            text.replace(at, 2, value);
    }
    showMessageBox(text + L"\n" + engine.targetPath());
}

// Brings the dialog in line with the center's current index. An index outside the list, such as -1
// for no selection, gives a null session and an empty, locked dialog.
void ExportVideoMainDlg::followCurrentIndex()
{
    auto& center = ExportVideoCenter::instance();
    const int index = center.currentIndex;
    auto session = index >= 0 && index < static_cast<int>(center.sessions.size())
        ? center.sessions[static_cast<std::size_t>(index)]
        : nullptr;
    currentSession = session;
    if (session) {
        lockControls(false);
        // Each picker gets its own window around its own time: a start of 50000 can be moved
        // between 39200 and 60800.
        startPicker->setTimeWithRange(session->startTime, session->startTime - kPickerReach,
            session->startTime + kPickerReach);
        endPicker->setTimeWithRange(session->endTime, session->endTime - kPickerReach, session->endTime + kPickerReach);
        showRangePreviews();
        makeDefaultFileName();
        // Only the session made from the belt's marks may move them; editing another one leaves
        // the belt alone.
        beltLinked = session->name == linkedSessionName;
    } else {
        lockControls(true);
        // Placeholder times that keep the start before the end, as OnCreate uses without a belt.
        startPicker->setTime(0);
        endPicker->setTime(1);
        startPreview->clearImage();
        endPreview->clearImage();
        setFileNameText(L"");
    }
    // Runs after lockControls, so the preset list ends up in the state that the session's shapes
    // call for.
    showSession(currentSession);
    sessionTable->setDelegate(this);
}

ExportBaseMainDlg::SessionList ExportVideoMainDlg::sessionList()
{
    // The base dialog gets a pointer to the center's own index, so a selection it writes there is
    // seen by followCurrentIndex. The lambda refers to the center itself, not to this local name,
    // and stays usable after the return.
    auto& center = ExportVideoCenter::instance();
    return { static_cast<int>(center.sessions.size()), &center.currentIndex, currentSession.get(),
        [&center] { return center.removeCurrentSession(); } };
}

void ExportVideoMainDlg::drawSessionRow(UIGr& gr, int index, float width, float height)
{
    // The index has to be within the list; it is not checked here.
    const auto& session = *ExportVideoCenter::instance().sessions[static_cast<std::size_t>(index)];
    // Three lines of equal height: in a row of 60 the start with its duration is drawn at 0, the
    // end at 20 and the channel at 40.
    const float line = height / 3;
    drawSessionRowLine(gr, "ICON_CALENDAR",
        formatString(L"%s (%ds)", zonedAt(session.startTime).formatDateTime().c_str(),
            static_cast<int>(session.endTime - session.startTime)),
        0, line, width);
    drawSessionRowLine(gr, nullptr, L" - " + zonedAt(session.endTime).formatDateTime(), line, line, width);
    drawSessionRowLine(gr, "ICON_VIDEO", sessionChannelLabel(session), 2 * line, line, width);
}

int ExportVideoMainDlg::itemCount(UIWidgetButtonList* button)
{
    if (button && button->objectName() == "PRESET")
        return kPresetCount;
    return ExportBaseMainDlg::itemCount(button);
}

std::wstring ExportVideoMainDlg::itemText(UIWidgetButtonList* button, int index)
{
    if (!button || button->objectName() != "PRESET")
        return ExportBaseMainDlg::itemText(button, index);
    if (index < 0 || index >= kPresetCount)
        return {};
    const std::string name = CVideoEncoder::presetName(index);
    // Widens the name character by character, which is enough for plain ASCII names.
    return std::wstring(name.begin(), name.end());
}

void ExportVideoMainDlg::onItemSelected(UIWidgetButtonList* button, int index)
{
    if (!button || button->objectName() != "PRESET") {
        ExportBaseMainDlg::onItemSelected(button, index);
        return;
    }
    // An index outside the presets leaves the choice as it was. The value is used by the next
    // export and written to the profile by saveSettings.
    if (index >= 0 && index < kPresetCount)
        encodingPreset = index;
}
