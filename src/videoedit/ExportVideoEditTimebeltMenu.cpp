// The belt's setup button: remove a moving shape's time information, convert a static shape
// into a moving one, or hand a static rectangle to object tracking. The last values asked for
// are kept in the profile's "VideoEdit" section.
#include "videoedit/ExportVideoEditTimebelt.h"

#include "core/CFLanguage.h"
#include "core/CFStringUtil.h"
#include "platform/Profile.h"
#include "shapes/UIShapeDrawer.h"
#include "ui/UIPopoverDataInputDialog.h"
#include "ui/theme/UIResourceManager.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace
{

const wchar_t* const kSection = L"VideoEdit";
// Durations and shrink factors are kept as whole thousandths, so 2000 means 2.0 seconds and 1000
// means a factor of 1.0; the fail threshold is a plain integer.
constexpr int kDefaultDurationMs = 2000;
constexpr int kDefaultShrinkThousandths = 1000;
constexpr int kDefaultFailThreshold = 5;
// Ids passed to the delegate's startObjectTracking. The form works with radio indexes 0 and 1 and
// the profile with text tags, so neither of those may be passed on in their place.
constexpr std::int32_t kTrackerKcf = 2;
constexpr std::int32_t kTrackerCsrt = 7;

} // namespace

// Runs a menu popover above the setup button; true when it was confirmed.
static bool runAboveSetup(ExportVideoEditTimebelt& belt, UIPopoverDataInputDialog* form)
{
    const ExportVideoEditTimebelt::Button* setup = belt.button(ExportVideoEditTimebelt::kButtonMenu);
    // In the belt's own pixels: the popover adds the belt's place on the screen itself.
    form->setAnchor(UIPopoverDialog::kSideAbove, setup ? setup->rect : UIRect {}, false);
    return form->DoModal() == UIDialog::kIdOk;
}

// Offers the items that fit the selected shape, waits in a modal popover, then carries out the
// pick. Converting and tracking open forms of their own, so they run only after this popover is
// deleted.
void ExportVideoEditTimebelt::openShapeMenu()
{
    if (menuOpen)
        return;
    // The flag is static and so shared by all belts. Each path out from here has to reset it, or
    // no setup menu would open again.
    menuOpen = true;
    if (!selectedShape) {
        menuOpen = false;
        return;
    }
    const float s = RES->scale();
    int choice = 0;
    // Read once before the dialog, because choice 1 means "remove" for a timed shape and "convert"
    // for a static one.
    const bool timed = selectedShape->timed;
    QPointer<UIPopoverDataInputDialog> form
        = new UIPopoverDataInputDialog(this, static_cast<int>((timed ? 350 : 240) * s));
    UIPopoverDataInputDialog* raw = form.data();
    // Builds an item's action: it records the pick, then confirms the form. It writes to the local
    // choice by reference, so it may run only while this function is still waiting. Confirming
    // without a pick leaves 0, and nothing happens.
    auto choose = [&choice, raw](int c) {
        return [&choice, raw, c] {
            choice = c;
            raw->OnOK();
        };
    };
    if (timed) {
        form->addButtonItem(L"REMOVE", CFLanguage::instance().textByKey("VET_RemoveTimeInfo"), L"ICON_EDIT", choose(1));
    } else {
        form->addButtonItem(L"CHANGE", CFLanguage::instance().textByKey("VET_ConvertToMovable"), L"ICON_EDIT", choose(1));
        if (selectedShape->type == UIShapeDrawer::kTypeRect)
            form->addButtonItem(L"TRACKING", CFLanguage::instance().textByKey("VET_ConvertByObjectTracking"), L"ICON_EDIT", choose(2));
    }
    const bool confirmed = runAboveSetup(*this, raw);
    // The QPointer turns null if the dialog was destroyed during its modal loop; the delete then
    // does nothing.
    delete form.data();
    // Events handled while the popover was open may have cleared the selection, so it is tested
    // again.
    if (confirmed && selectedShape) {
        if (timed && choice == 1) {
            {
                // Held for the edit alone and released before wake(), which copies the shapes
                // under the same lock.
                platform::ScopedLock guard(*shapesLock);
                selectedShape->makeStatic();
            }
            markEdited();
            setKeyframeButtons(false);
            wake();
        } else if (!timed && choice == 1) {
            convertToMovable();
        } else if (!timed && choice == 2) {
            startTrackingWithOptions();
        }
    }
    menuOpen = false;
}

void ExportVideoEditTimebelt::convertToMovable()
{
    if (!session || !selectedShape)
        return;
    // The stored number is milliseconds, whatever its key says.
    const float d = platform::Profile::readInt(kSection, L"DurationSec", kDefaultDurationMs) / 1000.0f;
    QPointer<UIPopoverDataInputDialog> form
        = new UIPopoverDataInputDialog(this, static_cast<int>(150 * RES->scale()));
    form->addFloatItem(L"DURATION", CFLanguage::instance().textByKey("VET_ConvertDuration"), d, 1, 0.0f, 60.0f, 1.0f, {});
    form->addPlainItem(UIPopoverDataInputDialog::kCancel);
    form->addPlainItem(UIPopoverDataInputDialog::kOk);
    const bool confirmed = runAboveSetup(*this, form.data());
    // Whatever was typed is brought into range; a text that is no number reads as 0.
    const float e = form ? std::clamp(parseFloat(form->textValue(L"DURATION")), 0.0f, 60.0f) : 0.0f;
    delete form.data();
    if (!confirmed || !selectedShape)
        return;
    // Rounded, not truncated, so a float product just below a whole number doesn't lose a
    // millisecond. The clamp keeps the result within 0 to 60000.
    const int durationMs = static_cast<int>(std::lround(e * 1000.0f));
    platform::Profile::writeInt(kSection, L"DurationSec", durationMs);
    {
        // The change to a moving shape and both keyframes happen under one lock, so no other
        // holder sees the shape half converted.
        platform::ScopedLock guard(*shapesLock);
        // Only the whole seconds of the play position go in here; the first keyframe carries the
        // milliseconds as well.
        selectedShape->makeMovable(static_cast<std::uint64_t>(session->previewTime));
        selectedShape->addKeyframe(session->previewTime, static_cast<std::uint16_t>(session->previewMillisecond));
        // The second keyframe on the mark at or after the duration, else on the last mark.
        if (!m_marks->empty()) {
            // With the play position 3400 ms into the clip and a duration of 2000, the target is
            // 5400. Given marks at 5380 and 5420, the second keyframe lands on 5420, passed as
            // startTime + 5 seconds and 420 ms.
            const std::int64_t target = playOffsetMs() + durationMs;
            std::int32_t mark = snapMark(*m_marks, target);
            if (mark < 0)
                mark = static_cast<std::int32_t>(m_marks->size()) - 1;
            const std::int64_t offset = (*m_marks)[std::size_t(mark)].offsetMs;
            selectedShape->addKeyframe(session->startTime + offset / 1000, static_cast<std::uint16_t>(offset % 1000));
        }
    }
    markEdited();
    leaveTrackingMode();
    wake();
}

void ExportVideoEditTimebelt::startTrackingWithOptions()
{
    if (!selectedShape)
        return;
    // A missing or unknown tag selects KCF, index 0.
    const int preselected
        = platform::Profile::readString(kSection, L"TrackingAlgorithmTag", L"KCF") == L"CSRT" ? 1 : 0;
    const float shrink
        = platform::Profile::readInt(kSection, L"TrackingShrink", kDefaultShrinkThousandths) / 1000.0f;
    const int fail = platform::Profile::readInt(kSection, L"FailThreshold", kDefaultFailThreshold);
    // The order must match the index tests in this function: 0 is KCF, 1 is CSRT. The list is
    // static because the form is given its address.
    static const std::vector<std::wstring> kOptions = { L"KCF (Fast)", L"CSRT (Accurate)" };
    QPointer<UIPopoverDataInputDialog> form
        = new UIPopoverDataInputDialog(this, static_cast<int>(150 * RES->scale()));
    form->addRadioItem(L"ALGORITHM", CFLanguage::instance().textByKey("VET_OT_Algorithm"), &kOptions, preselected);
    form->addFloatItem(L"SHRINK", CFLanguage::instance().textByKey("VET_OT_ShrinkFactor"), shrink, 2, 0.25f, 1.0f, 0.25f, {});
    form->addIntItem(L"FAIL", CFLanguage::instance().textByKey("VET_OT_FailThreshold"), fail);
    form->addPlainItem(UIPopoverDataInputDialog::kCancel);
    form->addPlainItem(UIPopoverDataInputDialog::kOk);
    const bool confirmed = runAboveSetup(*this, form.data());
    // These values stand if the form was destroyed while open; otherwise they are read from it
    // before it is deleted.
    int algorithm = 0;
    float chosenShrink = 0.25f;
    int chosenFail = 0;
    if (form) {
        algorithm = form->radioValue(L"ALGORITHM");
        // Typed values are forced into range: 0.1 becomes 0.25 and 3 becomes 1.0.
        chosenShrink = std::clamp(parseFloat(form->textValue(L"SHRINK")), 0.25f, 1.0f);
        chosenFail = parseInt(form->textValue(L"FAIL"));
    }
    delete form.data();
    if (!confirmed || !selectedShape)
        return;
    // Saved only after confirmation, so cancelling keeps the earlier settings.
    platform::Profile::writeString(kSection, L"TrackingAlgorithmTag", algorithm == 0 ? L"KCF" : L"CSRT");
    platform::Profile::writeInt(kSection, L"TrackingShrink", static_cast<int>(chosenShrink * 1000.0f + 0.5f));
    platform::Profile::writeInt(kSection, L"FailThreshold", chosenFail);
    if (delegate)
        delegate->startObjectTracking(algorithm != 0 ? kTrackerCsrt : kTrackerKcf, chosenShrink, chosenFail);
    // From here the belt shows tracking mode, with the stop button in place of the keyframe
    // controls, until leaveTrackingMode() turns it back.
    trackingShown = true;
    if (Button* b = button(kButtonStop))
        b->hidden = false;
    for (std::int32_t id : { kButtonAdd, kButtonRemove })
        if (Button* b = button(id))
            b->hidden = true;
    setKeyframeButtons(false);
    update();
}
