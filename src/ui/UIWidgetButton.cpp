/*
 * Renders the looks of a button into images ahead of time and paints by picking one of them. A
 * style setter keeps its arguments in look and builds one or two sets of four state images;
 * setToggled() picks the set, and currentState() picks the state from the selected flag and the
 * mouse fields. A size change builds the images again from look, in applyRect() or at the next
 * draw(). Clicks run from press and release through buttonUp() to the dialog's onWidgetClicked().
 * The resizable variant replaces the rebuild with redraw(), which paints into bitmaps it keeps.
 */
#include "ui/UIWidgetButton.h"

#include "core/CFLanguage.h"
#include "ui/UIDialog.h"
#include "ui/UIFillStyle.h"
#include "ui/draw/UIGr.h"

#include <QBrush>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

namespace {

// One of the button's own bitmaps (a member), referred to without shared ownership.
UIImageRef ownImage(const QImage& image)
{
    // The ref points at the image but has no owner to count, so dropping it frees nothing. It
    // holds for as long as the member exists, even when a new QImage is assigned to that member,
    // because the address stays the same.
    return UIImageRef(UIImageRef(), &image);
}

} // namespace

UIWidgetButton::UIWidgetButton()
{
    textColorSet[0] = defaultButtonTextColor(0);
    textColorSet[1] = defaultButtonTextColor(1);
    // Without tracking, Qt sends moves only while a mouse button is held, and the rollover look
    // would not appear.
    setMouseTracking(true);
}

UIWidgetButton::~UIWidgetButton() = default;

void UIWidgetButton::onWindowCreated()
{
    // No layout pass has run yet, so the size comes from the window. A style set right after
    // creation can then build its images at once, if that size is not zero.
    nodeWidth = QWidget::width();
    nodeHeight = QWidget::height();
    buttonControlId = controlId() == kPlaceholderId ? 0 : controlId();
    overlayDirty = true;
}

// --- Style setters: the first call fixes the style; every call builds from its own arguments.

void UIWidgetButton::applyStyle(const StyleArgs& args)
{
    // A style set while the button has no size is only recorded here; applyRect() builds its
    // images once the size is known. Later rebuilds start from this recorded look.
    if (look.style == kStyleNone)
        look = args;
    buildImages(args);
}

void UIWidgetButton::setTextStyle(
    const std::string& box, const std::wstring& caption, const std::string& captionKey, const QFont* f)
{
    applyStyle({ .style = kStyleText, .box = box, .text = caption, .textKey = captionKey, .font = f });
}

void UIWidgetButton::setToggleTextStyle(const std::string& box, const std::string& boxOn,
    const std::wstring& caption, const std::string& captionKey, const QFont* f)
{
    applyStyle({ .style = kStyleToggleText, .box = box, .boxOn = boxOn, .text = caption, .textOn = caption,
        .textKey = captionKey, .textKeyOn = captionKey, .font = f });
}

void UIWidgetButton::setToggleTextPairStyle(const std::string& box, const std::string& boxOn,
    const std::wstring& caption, const std::string& captionKey, const std::wstring& captionOn,
    const std::string& captionKeyOn, const QFont* f)
{
    applyStyle({ .style = kStyleToggleTextPair, .box = box, .boxOn = boxOn, .text = caption, .textOn = captionOn,
        .textKey = captionKey, .textKeyOn = captionKeyOn, .font = f });
}

void UIWidgetButton::setIconStyle(const std::string& box, const std::string& icon, float scaleOfIcon)
{
    applyStyle({ .style = kStyleIcon, .box = box, .icon = icon, .iconScale = scaleOfIcon });
}

void UIWidgetButton::setToggleIconStyle(
    const std::string& box, const std::string& boxOn, const std::string& icon, float scaleOfIcon)
{
    // Both sets get the same icon, because buildImages() reads iconOn for the second one; an empty
    // name there would leave the toggled look without its icon.
    applyStyle({ .style = kStyleToggleIcon, .box = box, .boxOn = boxOn, .icon = icon, .iconOn = icon,
        .iconScale = scaleOfIcon });
}

void UIWidgetButton::setToggleIconPairStyle(const std::string& box, const std::string& boxOn,
    const std::string& icon, const std::string& iconOn, float scaleOfIcon)
{
    applyStyle({ .style = kStyleToggleIconPair, .box = box, .boxOn = boxOn, .icon = icon, .iconOn = iconOn,
        .iconScale = scaleOfIcon });
}

void UIWidgetButton::setIconTextStyle(const std::string& box, const std::string& icon,
    const std::wstring& caption, const std::string& captionKey, const QFont* f)
{
    applyStyle({ .style = kStyleIconText, .box = box, .icon = icon, .text = caption, .textKey = captionKey,
        .font = f });
}

void UIWidgetButton::setIconTextStyleByKey(
    const std::string& box, const std::string& icon, const std::string& captionKey, const QFont* f)
{
    // The caption is looked up once, in the language current at this call; the key goes along for
    // the image calls in buildImages().
    setIconTextStyle(box, icon, CFLanguage::instance().textByKey(captionKey), captionKey, f);
}

void UIWidgetButton::setToggleIconTextStyle(const std::string& box, const std::string& boxOn,
    const std::string& icon, const std::wstring& caption, const std::string& captionKey, const QFont* f)
{
    applyStyle({ .style = kStyleToggleIconText, .box = box, .boxOn = boxOn, .icon = icon, .iconOn = icon,
        .text = caption, .textOn = caption, .textKey = captionKey, .textKeyOn = captionKey, .font = f });
}

void UIWidgetButton::setToggleIconTextPairStyle(const std::string& box, const std::string& boxOn,
    const std::string& icon, const std::string& iconOn, const std::wstring& caption,
    const std::string& captionKey, const std::wstring& captionOn, const std::string& captionKeyOn,
    const QFont* f)
{
    applyStyle({ .style = kStyleToggleIconTextPair, .box = box, .boxOn = boxOn, .icon = icon, .iconOn = iconOn,
        .text = caption, .textOn = captionOn, .textKey = captionKey, .textKeyOn = captionKeyOn, .font = f });
}

void UIWidgetButton::setCustomStyle(
    const std::string& box, const std::string& cacheKey, const UIResourceManager::CustomDrawer& drawer)
{
    // A custom style has no caption, so textKey carries the cache key; buildImages() hands it to
    // flexBoxCustomImage() in that role.
    applyStyle({ .style = kStyleCustom, .box = box, .textKey = cacheKey, .painter = drawer });
}

void UIWidgetButton::setToggleCustomStyle(const std::string& box, const std::string& boxOn,
    const std::string& cacheKey, const UIResourceManager::CustomDrawer& drawer)
{
    applyStyle({ .style = kStyleToggleCustom, .box = box, .boxOn = boxOn, .textKey = cacheKey,
        .textKeyOn = cacheKey, .painter = drawer });
}

void UIWidgetButton::setCheckMarkStyle(int kind, std::uint32_t background, std::uint32_t mark,
    std::uint32_t spare, const QFont* f, const std::wstring& caption, const std::string& captionKey)
{
    applyStyle({ .style = kStyleCheckMark, .text = caption, .textKey = captionKey, .font = f,
        .checkMarkKind = kind, .backgroundColor = background, .markColor = mark, .spareColor = spare });
}

void UIWidgetButton::rebuildStateImages()
{
    buildImages(look);
}

// --- Building

void UIWidgetButton::buildImages(const StyleArgs& a)
{
    // Returns before builtWidth and builtHeight are touched, so the size still counts as not built
    // and a later applyRect() or draw() tries again.
    if (a.style == kStyleNone || nodeWidth <= 0 || nodeHeight <= 0)
        return;
    if (a.style == kStyleCheckMark) {
        buildCheckMarkImages(a);
        return;
    }
    // Records the size the images are made for; applyRect() and draw() compare against it to
    // decide on a rebuild.
    builtWidth = nodeWidth;
    builtHeight = nodeHeight;
    // Text colours and font reach the image calls below through fields of the shared resource
    // manager, not as arguments. They have to be set before the loop, and the font is cleared
    // after it so that it does not carry over to the next button.
    RES->setBuildingButtonTextColor(textColorSet[0], textColorSet[1]);
    if (a.font)
        RES->buildingFont = a.font;
    const int w = nodeWidth, h = nodeHeight;
    // Toggle styles fill both sets, eight images in all; the others fill four and leave the second
    // set as it was. A slot without an image is skipped when drawing.
    const bool toggle = a.style == kStyleToggleText || a.style == kStyleToggleTextPair
        || a.style == kStyleToggleIcon || a.style == kStyleToggleIconPair || a.style == kStyleToggleIconText
        || a.style == kStyleToggleIconTextPair || a.style == kStyleToggleCustom;
    for (int state = 0; state < 4; ++state) {
        for (int set = 0; set < (toggle ? 2 : 1); ++set) {
            const std::string& box = set ? a.boxOn : a.box;
            const std::string& icon = set ? a.iconOn : a.icon;
            const std::wstring& caption = set ? a.textOn : a.text;
            const std::string& captionKey = set ? a.textKeyOn : a.textKey;
            UIImageRef image;
            switch (a.style) {
            case kStyleText:
            case kStyleToggleText:
            case kStyleToggleTextPair:
                image = RES->buttonTextImage(box, state, w, h, caption, captionKey, set);
                break;
            case kStyleIcon:
            case kStyleToggleIcon:
            case kStyleToggleIconPair:
                image = RES->flexBoxStateIconImage(box, state, w, h, icon, a.iconScale, set);
                break;
            case kStyleIconText:
            case kStyleToggleIconText:
            case kStyleToggleIconTextPair:
                image = RES->flexBoxIconTextImage(box, state, w, h, icon, caption, captionKey, set);
                break;
            case kStyleCustom:
            case kStyleToggleCustom:
                image = RES->flexBoxCustomImage(box, state, w, h, captionKey, a.painter);
                break;
            default:
                break;
            }
            stateImages[set][state] = image;
        }
    }
    RES->buildingFont = nullptr;
}

void UIWidgetButton::buildCheckMarkImages(const StyleArgs& a)
{
    builtWidth = nodeWidth;
    builtHeight = nodeHeight;
    const int w = nodeWidth, h = nodeHeight;
    ownsImages = true;
    const char* markName = a.checkMarkKind == 1 ? "ICON_RADIO" : "ICON_CHECKBOX";
    const QFont* plain = a.font ? a.font : RES->defaultFont();
    // The caption is underlined in each state but normal, much like a link. With neither a given
    // nor a default font the caption is left out.
    QFont underlined;
    if (plain) {
        underlined = *plain;
        underlined.setUnderline(true);
    }
    for (int set = 0; set < 2; ++set) {
        const QImage* mark = RES->tintedScaledImage(markName, a.markColor, set);
        const int markWidth = mark ? mark->width() : 0;
        // The margin that centres the mark vertically also serves at its left and right. For a
        // height of 30 and a mark of 16, m is 7 and the text starts at 2 * 7 + 16 = 30; without a
        // mark, m is 15 and the text starts at 30 as well.
        const int m = mark ? (h - mark->height()) / 2 : h / 2;
        for (int state = 0; state < 4; ++state) {
            QImage& image = ownImages[set][state];
            image = QImage(w, h, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            {
                // The inner block ends gr, and with it the drawing, before the image is handed to
                // stateImages.
                UIGr gr(&image);
                gr.fillRect(a.backgroundColor, QRectF(-1, -1, w + 2, h + 2));
                if (mark)
                    gr.graphics()->drawImage(QPointF(m, m), *mark);
                const QFont* f = state == kNormal || !plain ? plain : &underlined;
                if (f) {
                    const QSizeF size = gr.measureText(a.text, f);
                    gr.drawTextAt(a.text, float(2 * m + markWidth), float((h - size.height()) * 0.5), f,
                        RES->brushForArgb(a.markColor));
                }
            }
            stateImages[set][state] = ownImage(image);
        }
    }
}

// --- State and drawing

void UIWidgetButton::setToggled(int on)
{
    imageSetIndex = on ? 1 : 0;
    update();
}

void UIWidgetButton::setText(const std::wstring& caption)
{
    // Changes the overlay's text only; a caption that is part of the state images stays. The dirty
    // flag makes the next draw measure the new text.
    overlayText = caption;
    overlayDirty = true;
    update();
}

void UIWidgetButton::setIconTextOverlay(const QFont* f, const std::string& icon, std::uint32_t normal,
    std::uint32_t rollover, std::uint32_t pressedColor, std::uint32_t fourth, std::uint32_t selectedColor)
{
    overlayEnabled = true;
    overlayFont = f;
    // The array order is the one overlayState() indexes by: 0 normal, 1 rollover, 2 pressed, 4
    // selected.
    const std::uint32_t colors[5] = { normal, rollover, pressedColor, fourth, selectedColor };
    for (int i = 0; i < 5; ++i) {
        // Entry 0 has to be resolved first, since the others copy from it; for the same reason it
        // cannot itself be "same as normal".
        if (i > 0 && colors[i] == kSameAsNormal) {
            overlayIcons[i] = overlayIcons[0];
            overlayBrushes[i] = overlayBrushes[0];
            continue;
        }
        overlayIcons[i] = icon.empty() ? nullptr : RES->tintedScaledImage(icon, colors[i], 0);
        overlayBrushes[i] = RES->brushForArgb(colors[i]);
    }
    overlayDirty = true;
    update();
}

void UIWidgetButton::resetMouseState()
{
    // In both fields 1 means yes and -1 means no. After this reset the next press works out the
    // hover for itself, without waiting for a move.
    hoverState = -1;
    pressState = -1;
    pressed = false;
    update();
}

int UIWidgetButton::currentState() const
{
    // Selected wins over the mouse. Pressed needs the pointer over the button as well, and a
    // button without the pointer is normal.
    if (selected)
        return kSelected;
    if (hoverState == 1 && pressState == 1)
        return kPressed;
    return hoverState == 1 ? kRollover : kNormal;
}

int UIWidgetButton::overlayState() const
{
    // Unlike in currentState(), the selected colours need an enabled button; a disabled one falls
    // through to the mouse states.
    if (selected && isEnabled())
        return 4;
    if (hoverState == 1 && pressState == 1)
        return 2;
    return hoverState == 1 ? 1 : 0;
}

// Returns two horizontal positions in one point: x is where the text box starts, y is the centre
// of the icon. The box is as wide as the widget and the text is aligned inside it, which is why
// the text position depends so little on the widget's width.
QPointF UIWidgetButton::overlayPositions(int alignment, float widgetWidth, float iconWidth, float gap,
    float offset, float textWidth, QPointF unchanged)
{
    const float w = iconWidth, g = gap, o = offset, t = textWidth, W = widgetWidth;
    switch (alignment) {
    case 1:
        return { o + w + g, w * 0.5f + o };
    case 2:
        // For a widget of 100, an icon of 16, a gap of 4, a text of 40 and no offset, this gives
        // 10 and 28. The text is centred in a box from 10 to 110 and covers 40 to 80, the icon
        // covers 20 to 36, and the whole block of 60 sits in the middle.
        return { (w + g) * 0.5f + o, ((W - (w + g + t)) + w) * 0.5f + o };
    case 3:
        // With the same numbers the text ends at the right edge, covering 60 to 100, and the
        // icon's centre is at 40 + 8 = 48, again 4 pixels before the text.
        return { o, W - (w + g + t) + w * 0.5f + o };
    default:
        return unchanged;
    }
}

void UIWidgetButton::drawOverlay(UIGr& gr, float left, float top)
{
    const int s = overlayState();
    const QImage* icon = overlayIcons[s];
    if (icon) {
        // Text is measured only when marked dirty. One result serves all the states, as their
        // icons are tints of the same named image.
        if (overlayDirty) {
            const float t = float(gr.measureText(overlayText, overlayFont).width());
            overlayIconY = nodeHeight * 0.5f;
            const QPointF p = overlayPositions(contentAlign, float(nodeWidth), float(icon->width()),
                contentGap, contentOffset, t, QPointF(overlayTextX, overlayIconX));
            overlayTextX = float(p.x());
            overlayIconX = float(p.y());
            overlayDirty = false;
        }
        gr.drawImageCentered(icon, left + overlayIconX, top + overlayIconY);
    } else if (overlayDirty) {
        // Without an icon there is no block to centre; the offset alone moves the box and
        // drawText() does the alignment.
        overlayTextX = contentOffset;
        overlayDirty = false;
    }
    // The box starts at the text x and is as wide as the widget, so a centred text sits where
    // the centred icon-and-text block puts it.
    gr.drawText(overlayText, left + overlayTextX, top, float(nodeWidth), float(nodeHeight), contentAlign,
        kAlignCenter, overlayFont, overlayBrushes[s]);
}

namespace
{

// A button that cannot be used is drawn faded in its normal look: its selected look (the
// current choice of a group) made a locked button look like the active one.
constexpr qreal kUnavailableOpacity = 0.35;

} // namespace

void UIWidgetButton::draw(UIGr& gr, const UIRect&)
{
    // Painted before the opacity is lowered, so an unavailable button fades over a background of
    // full strength.
    if (backdrop)
        backdrop->fillPart(gr, rootRect, nodeRect);
    if (!keepImages && (nodeWidth != builtWidth || nodeHeight != builtHeight))
        rebuildStateImages();
    const bool unavailable = !isEnabled();
    QPainter* p = gr.graphics();
    // The fade multiplies the opacity the painter came with, and that value is put back at the
    // end: a painter at 0.5 draws at 0.175 and leaves at 0.5.
    const qreal opacity = p->opacity();
    if (unavailable)
        p->setOpacity(opacity * kUnavailableOpacity);
    if (const QImage* image = stateImages[imageSetIndex][unavailable ? kNormal : currentState()].get())
        p->drawImage(QPointF(0, 0), *image);
    if (overlayEnabled)
        drawOverlay(gr, 0, 0);
    p->setOpacity(opacity);
}

void UIWidgetButton::drawIntoDialog(UIGr& gr)
{
    const bool unavailable = !isEnabled();
    QPainter* p = gr.graphics();
    const qreal opacity = p->opacity();
    if (unavailable)
        p->setOpacity(opacity * kUnavailableOpacity);
    // In the dialog's own picture the button shows no rollover or press, only normal or selected.
    // The coordinates are the dialog's, so image and overlay are shifted by nodeRect.
    const int state = unavailable || !selected ? kNormal : kSelected;
    if (const QImage* image = stateImages[imageSetIndex][state].get())
        p->drawImage(QPointF(nodeRect.left, nodeRect.top), *image);
    if (overlayEnabled)
        drawOverlay(gr, float(nodeRect.left), float(nodeRect.top));
    p->setOpacity(opacity);
}

void UIWidgetButton::applyRect()
{
    UIWidget::applyRect();
    // A move without a change of size keeps the images, and a collapsed button waits until it has
    // an area again.
    if (nodeWidth != 0 && nodeHeight != 0 && !keepImages
        && (nodeWidth != builtWidth || nodeHeight != builtHeight))
        rebuildStateImages();
}

// --- Input

void UIWidgetButton::mouseMoveEvent(QMouseEvent* e)
{
    if (rect().contains(e->position().toPoint())) {
        // The capture keeps moves coming after the pointer has left the button, which is how the
        // other branch learns of it and lets go.
        setCapture();
        if (!toolTipText.empty() && !isToolTipShown())
            setTimer(kTimerToolTip, kToolTipDelayMs); // restarted by every move: shown at rest
        if (hoverState == 1)
            return;
        hoverState = 1;
    } else {
        releaseCapture();
        hideToolTip();
        // Leaving also ends a press: coming back with the mouse button still down gives rollover
        // only, and onTimer() reports no more repeats.
        hoverState = pressState = -1;
        pressed = false;
    }
    update();
}

void UIWidgetButton::leaveEvent(QEvent*)
{
    hideToolTip();
}

void UIWidgetButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    hideToolTip();
    // The press counts where it lands: a click in place after the last one (which reset the
    // hover) has had no move to set it.
    hoverState = rect().contains(e->position().toPoint()) ? 1 : -1;
    // A press outside the rectangle leaves both fields at -1, so its release is no click.
    pressState = hoverState;
    if (autoRepeat)
        setTimer(kTimerRepeat, kRepeatFirstMs);
    pressed = true;
    update();
}

void UIWidgetButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    buttonUp();
}

void UIWidgetButton::buttonUp()
{
    // A selected (disabled) button reports no click; leaving it while pressed cancels the press.
    const bool click = !selected && hoverState == 1 && pressState == 1;
    // The click was decided above from the old values. All state is reset before notifyClicked(),
    // so the dialog's handler meets a button at rest, and nothing in this function runs after it.
    pressState = -1;
    pressed = false;
    killTimer(kTimerRepeat);
    update();
    if (click)
        notifyClicked();
}

void UIWidgetButton::notifyClicked()
{
    // Only the direct parent is asked; a button inside some other widget reports its click to no
    // one.
    if (auto* dialog = dynamic_cast<UIDialog*>(parentWidget()))
        dialog->onWidgetClicked(this);
}

void UIWidgetButton::onTimer(std::uint32_t id)
{
    if (id == kTimerToolTip) {
        // The timer serves once per rest of the pointer. The pointer may have gone or a press
        // begun since it was started, so both are checked again.
        killTimer(kTimerToolTip);
        if (hoverState == 1 && !pressed)
            showToolTip();
        return;
    }
    if (id != kTimerRepeat || !pressed || selected)
        return;
    // Replaces the longer or shorter first interval with the steady one. The release still reports
    // its own click through buttonUp(), so a brief press gives one click and a held one gives the
    // repeats and one more.
    setTimer(kTimerRepeat, kRepeatNextMs);
    update();
    notifyClicked();
}

// --- Tooltip: shown by the button itself after the pointer rests (Qt's own delay is longer).

void UIWidgetButton::setToolTip(const std::wstring& tip)
{
    // An empty text leaves an earlier tooltip in place.
    if (tip.empty())
        return;
    toolTipText = tip;
    if (!m_toolTip) {
        // The label is a window of its own without a Qt parent, so the unique_ptr is its one
        // owner. It is made at the first call and later calls only change the text.
        m_toolTip = std::make_unique<QLabel>(nullptr, Qt::ToolTip);
        m_toolTip->setMargin(4);
        if (const QFont* f = RES->gdiFont(kFontAlphabetBold, 14, 500))
            m_toolTip->setFont(*f);
    }
    m_toolTip->setText(QString::fromStdWString(tip));
    m_toolTip->adjustSize();
}

bool UIWidgetButton::isToolTipShown() const
{
    return m_toolTip && m_toolTip->isVisible();
}

void UIWidgetButton::showToolTip()
{
    if (!m_toolTip)
        return;
    // Placed below the pointer, 20 scaled pixels down, so that the pointer does not cover the
    // text.
    m_toolTip->move(QCursor::pos() + QPoint(0, RES->scaled(20)));
    m_toolTip->show();
}

void UIWidgetButton::hideToolTip()
{
    // Stops a tooltip still waiting to appear, besides hiding one already shown.
    killTimer(kTimerToolTip);
    if (m_toolTip)
        m_toolTip->hide();
}

// --- Resizable variant

UIWidgetButtonResizable::UIWidgetButtonResizable()
{
    ownsImages = true;
    keepImages = true; // the inherited rebuild never runs; redraw() does the work
}

void UIWidgetButtonResizable::onWindowCreated()
{
    UIWidgetButton::onWindowCreated();
    // The colour names are set and then read back from the resource manager, and the font is noted
    // too. redraw() runs at later times, when other buttons may have changed these shared fields,
    // and restores them from the copies.
    RES->setBuildingButtonTextColor(textColorSet[0], textColorSet[1]);
    capturedTextColorSet[0] = RES->buildingTextColorName(0);
    capturedTextColorSet[1] = RES->buildingTextColorName(1);
    capturedDefaultFont = RES->buildingFont ? RES->buildingFont : RES->defaultFont();
}

void UIWidgetButtonResizable::setIconTextStyle(const std::string& box, const std::string& icon,
    const std::wstring& caption, const std::string& captionKey, const QFont* f)
{
    // Replaces look at each call, where the base class keeps the first one.
    look = { .style = kStyleIconText, .box = box, .icon = icon, .text = caption, .textKey = captionKey, .font = f };
    setCount = 1;
    redraw();
}

void UIWidgetButtonResizable::setToggleIconTextStyle(const std::string& box, const std::string& boxOn,
    const std::string& icon, const std::wstring& caption, const std::string& captionKey, const QFont* f)
{
    setToggleIconTextPairStyle(box, boxOn, icon, icon, caption, captionKey, caption, captionKey, f);
    // redraw() has already run by now, but it goes by setCount and the names in look and does not
    // read the style.
    look.style = kStyleToggleIconText;
}

void UIWidgetButtonResizable::setToggleIconTextPairStyle(const std::string& box, const std::string& boxOn,
    const std::string& icon, const std::string& iconOn, const std::wstring& caption,
    const std::string& captionKey, const std::wstring& captionOn, const std::string& captionKeyOn,
    const QFont* f)
{
    look = { .style = kStyleToggleIconTextPair, .box = box, .boxOn = boxOn, .icon = icon, .iconOn = iconOn,
        .text = caption, .textOn = captionOn, .textKey = captionKey, .textKeyOn = captionKeyOn, .font = f };
    setCount = 2;
    redraw();
}

void UIWidgetButtonResizable::applyRect()
{
    UIWidgetButton::applyRect();
    // The base call only places the window, since keepImages turns its rebuild off. A hidden
    // button skips the drawing until a layout pass finds it visible.
    if (visible)
        redraw();
}

void UIWidgetButtonResizable::drawIntoDialog(UIGr& gr)
{
    const int set = std::min(imageSetIndex, 1);
    // Draws the box straight into the dialog at the node's size, without icon or caption and
    // without using the kept bitmaps.
    RES->drawFlexBox(gr, set ? look.boxOn : look.box, selected ? kSelected : kNormal, float(nodeRect.left),
        float(nodeRect.top), float(nodeWidth), float(nodeHeight));
}

void UIWidgetButtonResizable::redraw()
{
    const int w = nodeWidth, h = nodeHeight;
    if (w <= 0 || h <= 0)
        return;
    const bool changed = w != drawnWidth || h != drawnHeight;
    drawnWidth = w;
    drawnHeight = h;
    // The bitmaps only grow, each side for itself: after 100 x 30, a size of 80 x 40 makes them
    // 100 x 40. Growth implies a changed size, so new bitmaps, whose pixels start undefined, are
    // painted below in the same call.
    if (w > allocatedWidth || h > allocatedHeight) {
        allocatedWidth = std::max(allocatedWidth, w);
        allocatedHeight = std::max(allocatedHeight, h);
        for (auto& set : ownImages)
            for (QImage& image : set)
                image = QImage(allocatedWidth, allocatedHeight, QImage::Format_ARGB32);
    }
    if (!changed)
        return;
    RES->setBuildingButtonTextColor(capturedTextColorSet[0], capturedTextColorSet[1]);
    RES->buildingFont = look.font ? look.font : capturedDefaultFont;
    // Below compactWidth the caption is dropped and the icon stands alone: with 120, a width of
    // 119 is compact and 120 is not. Zero turns this off.
    const bool compact = compactWidth > 0 && w < compactWidth;
    for (int set = 0; set < setCount; ++set) {
        const std::string& box = set ? look.boxOn : look.box;
        const std::string& icon = set ? look.iconOn : look.icon;
        for (int state = 0; state < 4; ++state) {
            QImage& image = ownImages[set][state];
            // Clears the whole bitmap, including the part beyond w and h, because draw() hands the
            // full image to the painter.
            image.fill(Qt::transparent);
            UIGr gr(&image);
            if (compact)
                RES->drawFlexBoxStateIcon(gr, box, state, w, h, icon, 1.0f, set);
            else
                RES->drawFlexBoxIconText(gr, box, state, w, h, icon, set ? look.textOn : look.text, set);
            stateImages[set][state] = ownImage(image);
        }
    }
    RES->buildingFont = nullptr;
}
