#pragma once
// The title bar's server label: a server icon and the current account's title. A click opens
// the server change popover (through the owning dialog's onWidgetClicked); without a current
// account it shows nothing, takes no width and ignores clicks.
#include "ui/UIWidget.h"

class QFont;
class QImage;
class QPen;

class TitleRemoteLabel : public UIWidget
{
public:
    static constexpr std::uint32_t kTimerRepaint = 1;

    TitleRemoteLabel();
    // The width for the next layout pass: the title's width + 5 + the icon's, or 0 without an
    // account.
    int updatePreferredWidth();
    void draw(UIGr& gr, const UIRect& client) override;
    void drawIntoDialog(UIGr& gr) override;
    void drawContent(UIGr& gr, float x, float y);
    void drawHoverFrame(UIGr& gr, const UIRect& client);
    void onTimer(std::uint32_t id) override;

    const QFont* font = nullptr;
    const QImage* serverIcon = nullptr;
    bool hovered = false;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
