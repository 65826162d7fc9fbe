/*
 * Connects a date button with its modal calendar balloon. A click leads to openCalendar, which
 * runs the dialog; the calendar reports the chosen day to the dialog, which stores it and closes
 * with OK. The button then takes the day over through setDate and informs its delegate. Each run
 * is guarded by one flag shared by all date buttons.
 */
#include "ui/pickers/UIWidgetButtonDate.h"

#include "core/CFLanguage.h"
#include "ui/UIWidgetFactory.h"
#include "ui/pickers/UICalendarMonth.h"
#include "ui/theme/UIResourceManager.h"

#include <cwchar>

namespace
{

// Set and cleared through the reference that UIPickerPopoverRun holds. It has no lock, so it
// belongs to the GUI thread.
bool g_datePopoverOpen = false;

} // namespace

// --- The balloon

UIWidgetButtonDateCalendarDlg::UIWidgetButtonDateCalendarDlg(
    QWidget* button, int side, QPoint anchor, std::int64_t day, UIWidgetCalendarDataProvider* source)
    : UIPickerPopover(button, side, anchor)
    , date(day)
    , provider(source)
{
}

int UIWidgetButtonDateCalendarDlg::OnCreate()
{
    if (!createBalloon(UIPickerPopoverGeometry::dateSize(anchorSide), "SUBDLG_POPOVER_BG"))
        return -1;
    setFrameColors(RES->color("SUBDLG_POPOVER_BORDER_MAIN"), RES->color("SUBDLG_POPOVER_BORDER_SECONDARY"));
    calendar
        = makeWidgetAt<UIWidgetCalendar>(this, 0, content.left, content.top, content.width, content.height);
    addChild(calendar);
    calendar->setBackgroundStyle(UIWidgetCalendar::kBackgroundCached, "DateButtonCal");
    calendar->setDelegate(this);
    // The provider before the date: the month load that setDate starts asks it.
    if (provider)
        calendar->setDataProvider(provider);
    calendar->setDate(date);
    return 0;
}

void UIWidgetButtonDateCalendarDlg::onDateSelected(UIWidgetCalendar*, std::int64_t chosen)
{
    // Stored before OnOK ends the run, because openCalendar reads it as soon as the run returns.
    date = chosen;
    OnOK();
}

// --- The button

bool UIWidgetButtonDate::isPopoverOpen()
{
    return g_datePopoverOpen;
}

std::wstring UIWidgetButtonDate::dateText(const CFSystemTime& day)
{
    wchar_t digits[32];
    std::swprintf(digits, 32, L"%04d/%02d/%02d", int(day.year), int(day.month), int(day.day));
    // The remainder keeps the index inside the seven keys; a Thursday, day 4, uses WD_4.
    const std::wstring weekday
        = CFLanguage::instance().textByKey(UICalendarMonth::kWeekdayLanguageKeys[day.dayOfWeek % 7]);
    return std::wstring(digits) + L"(" + weekday + L")";
}

void UIWidgetButtonDate::setDate(std::int64_t t)
{
    CFZonedTime noon;
    // When no noon can be computed, the previous date and text both stay.
    if (!UIWidgetCalendar::noonOfDay(t, false, noon))
        return;
    m_date = static_cast<std::int64_t>(noon.utcSeconds);
    setText(dateText(noon.serverTime));
}

void UIWidgetButtonDate::onWindowCreated()
{
    UIWidgetButton::onWindowCreated();
    // A date set before the window existed is kept; 0 stands for none and becomes the current day.
    setDate(m_date != 0 ? m_date : UIWidgetCalendar::nowUtc()());
}

void UIWidgetButtonDate::openCalendar()
{
    // Tested before the run object exists, since its destructor would clear the flag of the
    // balloon already open.
    if (g_datePopoverOpen)
        return;
    UIPickerPopoverRun run(*this, g_datePopoverOpen);
    UIWidgetButtonDateCalendarDlg dialog(this, anchorSide,
        UIPickerPopoverGeometry::anchorPoint(anchorSide, getWindowRect()), m_date, provider);
    popover = &dialog;
    const int code = run.run(dialog);
    // The dialog lives on this stack frame, so the pointer must not outlast the run.
    popover = nullptr;
    // Finished before the delegate is called, so that it finds the flag cleared and may open
    // another balloon.
    run.finish();
    if (code != UIDialog::kIdOk)
        return;
    setDate(dialog.date);
    if (delegate)
        delegate->onDateSelected(this, dialog.date); // last: the owner may drop the button
}
