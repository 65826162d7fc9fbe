#pragma once
// A button that shows a server-zone date ("2024/06/13(Thu)") and, when clicked, opens a
// calendar balloon beside itself; a day chosen there becomes the button's date (12:00 server
// time) and goes to the delegate. One date balloon at a time in the process.
#include "ui/UIWidgetButton.h"
#include "ui/pickers/UIPickerPopover.h"
#include "ui/pickers/UIWidgetCalendar.h"

#include <cstdint>
#include <memory>
#include <string>

class UIWidgetButtonDate;

class UIWidgetButtonDateDelegate
{
public:
    virtual ~UIWidgetButtonDateDelegate() = default;
    virtual void onDateSelected(UIWidgetButtonDate* button, std::int64_t date) = 0;
};

// The calendar balloon; run modally by the button on its click.
class UIWidgetButtonDateCalendarDlg : public UIPickerPopover, public UIWidgetCalendarDelegate
{
public:
    UIWidgetButtonDateCalendarDlg(QWidget* button, int anchorSide, QPoint anchor, std::int64_t date,
        UIWidgetCalendarDataProvider* provider);

    int OnCreate() override;
    void onDateSelected(UIWidgetCalendar* calendar, std::int64_t date) override;
    void onTitleClicked(UIWidgetCalendar*) override { }

    std::shared_ptr<UIWidgetCalendar> calendar;
    std::int64_t date = 0; // in: the button's date; out: the chosen day
    UIWidgetCalendarDataProvider* provider = nullptr; // not owned
};

class UIWidgetButtonDate : public UIPickerButton
{
public:
    // Stores 12:00 server time of t's server-zone day and shows that date.
    void setDate(std::int64_t t);
    std::int64_t date() const { return m_date; }
    void setCalendarProvider(UIWidgetCalendarDataProvider* p) { provider = p; }
    void setDelegate(UIWidgetButtonDateDelegate* d) { delegate = d; }
    void openCalendar();

    // "%04d/%02d/%02d(%s)" of a server-zone date, with the weekday's language text.
    static std::wstring dateText(const CFSystemTime& day);
    // True while a date balloon runs anywhere in the process.
    static bool isPopoverOpen();

    UIWidgetCalendarDataProvider* provider = nullptr; // not owned; may be null
    UIWidgetButtonDateCalendarDlg* popover = nullptr; // the running balloon
    UIWidgetButtonDateDelegate* delegate = nullptr; // not owned

protected:
    void onWindowCreated() override;
    void openPopover() override { openCalendar(); }

private:
    std::int64_t m_date = 0; // 0 before the first setDate
};
