#pragma once
// The balloon a channel list opens from a row's info icon: channel number and name, IP address,
// and, once a stream has reported them, the video (resolution, codec) and audio (format, codec).
// The stream fields are written by the receiver thread, so they are read once, when the list sets
// the anchor, and painted from that copy.
#include "ui/UIPopoverDialog.h"

#include <string>
#include <vector>

class QFont;
struct CSetupDeviceStreamInfo;

class MTChannelListInfoDlg : public UIPopoverDialog
{
public:
    explicit MTChannelListInfoDlg(QWidget* anchor);

    // Reads the stream information and sizes the content: 250 wide, 55 high plus 17 per stream.
    void setAnchor(int side, const UIRect& anchorRect, bool noArrow) override;
    int OnCreate() override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void onDraw(UIGr& gr) override;

    // The lines shown, title first (what onDraw paints).
    const std::vector<std::wstring>& lines() const { return m_lines; }

    const CSetupDeviceStreamInfo* streamInfo = nullptr; // set by the list; not owned
    const QFont* titleFont = nullptr;
    const QFont* textFont = nullptr;

private:
    std::vector<std::wstring> m_lines;
};

// The lines of a channel's information, read from its stream fields now.
std::vector<std::wstring> channelInfoLines(const CSetupDeviceStreamInfo& info);
