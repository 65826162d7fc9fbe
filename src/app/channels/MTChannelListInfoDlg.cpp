/*
 * Formats a channel's stream fields into text lines and shows them in a popover. setAnchor() takes
 * the lines and derives the popover's size from their number, and onDraw() paints only those
 * stored lines, so text and size always belong to the same reading. Stream changes after that show
 * up at the next setAnchor().
 */
#include "app/channels/MTChannelListInfoDlg.h"

#include "app/channels/ChannelListRules.h"
#include "core/CFStringUtil.h"
#include "server/CSetupDevice.h"
#include "server/MTDataCodes.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QKeyEvent>

std::vector<std::wstring> channelInfoLines(const CSetupDeviceStreamInfo& info)
{
    std::vector<std::wstring> lines;
    const CSetupDevice* device = info.device;
    // A missing device still yields both opening lines, as "0) " and "- IP : ", so the title and
    // address keep their places.
    lines.push_back(
        formatString(L"%d) %s", device ? device->channelId : 0, device ? device->title.c_str() : L""));
    lines.push_back(formatString(L"- IP : %s", device ? device->host.c_str() : L""));
    if (info.hasVideo.load()) {
        const std::uint8_t code = info.resolutionCode.load();
        // A non-zero code names the resolution; code 0 falls back to the reported size, for
        // example "1920x1080".
        const std::wstring resolution = code != 0
            ? resolutionCodeText(code)
            : formatString(
                L"%dx%d", static_cast<int>(info.width.load()), static_cast<int>(info.height.load()));
        lines.push_back(formatString(L"- Video: %s (%s)", resolution.c_str(),
            channel_list::videoCodecText(info.videoCodec.load()).c_str()));
    }
    if (info.hasAudio.load())
        lines.push_back(
            formatString(L"- Audio: %s (%s)", audioFormatCodeText(info.audioFormat.load()).c_str(),
                audioCodecCodeText(info.audioCodec.load()).c_str()));
    return lines;
}

MTChannelListInfoDlg::MTChannelListInfoDlg(QWidget* anchor)
    : UIPopoverDialog(anchor)
{
}

void MTChannelListInfoDlg::setAnchor(int newSide, const UIRect& rect, bool noArrow)
{
    UIPopoverDialog::setAnchor(newSide, rect, noArrow);
    m_lines = streamInfo ? channelInfoLines(*streamInfo) : std::vector<std::wstring> {};
    const float s = RES->scale();
    float height = 55;
    // The 55 units cover the two lines that are present even without a stream; four lines give 55
    // + 2 * 17 = 89. The test also guards the unsigned subtraction when streamInfo is null and
    // there are no lines.
    if (m_lines.size() > 2)
        height += 17.0f * static_cast<float>(m_lines.size() - 2);
    popoverSize = QSize(static_cast<int>(250 * s), static_cast<int>(height * s));
}

int MTChannelListInfoDlg::OnCreate()
{
    if (UIPopoverDialog::OnCreate() == -1)
        return -1;
    setCornerRadius(static_cast<int>(16 * scale));
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brushForArgb(0xFFE6E6E6);
    setFrameColors(0xFF808080, 0xFFA9A9A9);
    titleFont = RES->font(kFontTitle, 12, kStyleBold);
    textFont = RES->font(kFontBody, 12, kStyleRegular);
    return 0;
}

bool MTChannelListInfoDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    // Return, keypad Enter and Escape are consumed here, so the base class does not see them;
    // other keys and events pass on to it.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnOK();
            return true;
        }
        if (key == Qt::Key_Escape) {
            OnCancel();
            return true;
        }
    }
    return UIPopoverDialog::PreTranslateMessage(target, event);
}

void MTChannelListInfoDlg::onDraw(UIGr& gr)
{
    const float s = RES->scale();
    const QBrush* black = RES->brushForArgb(0xFF000000);
    // The 17-unit step matches the height setAnchor() adds per line; change both together or the
    // last lines run out of the popover.
    float y = contentArrowTop + 10 * s;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        gr.drawTextAt(m_lines[i], contentArrowLeft + 15 * s, y, i == 0 ? titleFont : textFont, black);
        y += 17 * s;
    }
}
