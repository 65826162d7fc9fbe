/*
 * Sizes and paints the account label and turns a left-button release into a click on the owning
 * dialog. The account is looked up again for each measurement, paint and click, so the label
 * follows a change without being told. Painting has two entries that share drawContent: draw works
 * in the label's own coordinates, drawIntoDialog in the dialog's.
 */
#include "app/shell/TitleRemoteLabel.h"

#include "app/shell/CClientProfile.h"
#include "ui/UIDialog.h"
#include "ui/UIFillStyle.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QMouseEvent>

namespace
{

// The profile keeps ownership; use the pointer at once and don't store it.
const CRemoteAccount* currentAccount()
{
    return CClientProfile::instance().currentAccount.get();
}

} // namespace

TitleRemoteLabel::TitleRemoteLabel()
{
    setMouseTracking(true); // hover without a button held
    font = RES->font(kFontAlphabet, 14, 0);
    serverIcon = RES->tintedScaledImage("ICON_SERVER", 0xFFFFFFFF);
}

int TitleRemoteLabel::updatePreferredWidth()
{
    int width = 0;
    if (const CRemoteAccount* account = currentAccount()) {
        const QSizeF text
            = UIGr(1, 1).measureText(account->title, font ? font : RES->font(kFontAlphabet, 14, 0));
        const int icon = serverIcon ? serverIcon->width() : 0;
        // Truncated to whole pixels: a text of 80.6 with a 20 pixel icon at scale 1 gives 105.
        width = static_cast<int>(text.width() + 5 * scale + icon);
    }
    constraints.cWidth = UIConstraint::fixed(width);
    return width;
}

void TitleRemoteLabel::draw(UIGr& gr, const UIRect& client)
{
    if (client.height() <= 0)
        return;
    if (backdrop)
        backdrop->fillPart(gr, rootRect, nodeRect);
    drawContent(gr, 1 * scale, 0);
    if (currentAccount() && hovered)
        drawHoverFrame(gr, client);
}

void TitleRemoteLabel::drawIntoDialog(UIGr& gr)
{
    if (isVisible())
        drawContent(gr, static_cast<float>(nodeRect.left) + 1 * scale, static_cast<float>(nodeRect.top));
}

void TitleRemoteLabel::drawContent(UIGr& gr, float x, float y)
{
    const CRemoteAccount* account = currentAccount();
    if (!account)
        return;
    if (serverIcon)
        gr.drawImageRect(serverIcon, QRectF(x + 1, y - 1, serverIcon->width(), serverIcon->height()));
    // With x = 1, scale 1 and a node 200 wide, the text box runs from 26 to 196, clear of the
    // icon's left edge.
    gr.drawText(account->title, x + 25 * scale, y, static_cast<float>(nodeWidth) - 30 * scale,
        static_cast<float>(nodeHeight), kAlignCenter, kAlignCenter, font, RES->brush("MAIN_DLG_TITLE_TEXT"));
}

void TitleRemoteLabel::drawHoverFrame(UIGr& gr, const UIRect& client)
{
    // Keeps the title colour's RGB and sets the alpha to 0x64, 100 of 255, for a faint frame.
    const std::uint32_t argb = (RES->color("MAIN_DLG_TITLE_TEXT") & 0x00FFFFFFu) | 0x64000000u;
    gr.drawRoundRect(RES->pen(argb, 1.0f), QRectF(0, 0, client.width() - 1, client.height() - 1), 5);
}

void TitleRemoteLabel::onTimer(std::uint32_t id)
{
    if (id == kTimerRepaint)
        update();
}

void TitleRemoteLabel::mouseMoveEvent(QMouseEvent* event)
{
    const bool inside = rect().contains(event->position().toPoint());
    if (inside && !hovered) {
        hovered = true;
        // With the mouse captured, moves outside the label still arrive here, which is how leaving
        // it is noticed.
        setCapture();
    } else if (!inside && hovered) {
        hovered = false;
        releaseCapture();
    }
    update();
}

void TitleRemoteLabel::mousePressEvent(QMouseEvent* event)
{
    // The press is the label's own: it must not reach the dialog, which would drag the window.
    event->accept();
}

void TitleRemoteLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Hover and capture end before the dialog hears of the click, so what it opens does not start
    // with the mouse still held by this label.
    hovered = false;
    releaseCapture();
    if (currentAccount()) {
        if (auto* dialog = dynamic_cast<UIDialog*>(parentWidget()))
            dialog->onWidgetClicked(this);
    }
    update();
}
