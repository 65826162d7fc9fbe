#include "ui/UIWidgetButton.h"

#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/UIDialog.h"
#include "ui/UIFillStyle.h"

#include <QBrush>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

UIWidgetButton::UIWidgetButton()
{
    textColorSet[0] = defaultButtonTextColor(0);
    textColorSet[1] = defaultButtonTextColor(1);
    setMouseTracking(true);
}

void UIWidgetButton::setTextStyle(const std::string& box, const std::wstring& caption, const std::string& captionKey,
                                  const QFont* captionFont)
{
    // The first style call fixes the style; a later one only builds from its own arguments.
    if (style == kStyleNone) {
        style = kStyleText;
        boxName = box;
        text = caption;
        textKey = captionKey;
        font = captionFont;
    }
    buildImages(kStyleText, box, {}, caption, captionKey, captionFont, 1.0f);
}

void UIWidgetButton::setIconStyle(const std::string& box, const std::string& icon, float scaleOfIcon)
{
    if (style == kStyleNone) {
        style = kStyleIcon;
        boxName = box;
        iconName = icon;
        iconScale = scaleOfIcon;
    }
    buildImages(kStyleIcon, box, icon, {}, {}, nullptr, scaleOfIcon);
}

void UIWidgetButton::setIconTextStyle(const std::string& box, const std::string& icon, const std::wstring& caption,
                                      const std::string& captionKey, const QFont* captionFont)
{
    if (style == kStyleNone) {
        style = kStyleIconText;
        boxName = box;
        iconName = icon;
        text = caption;
        textKey = captionKey;
        font = captionFont;
    }
    buildImages(kStyleIconText, box, icon, caption, captionKey, captionFont, 1.0f);
}

void UIWidgetButton::rebuildStateImages()
{
    buildImages(style, boxName, iconName, text, textKey, font, iconScale);
}

void UIWidgetButton::buildImages(int buildStyle, const std::string& box, const std::string& icon,
                                 const std::wstring& caption, const std::string& captionKey,
                                 const QFont* captionFont, float scaleOfIcon)
{
    if (buildStyle == kStyleNone || nodeWidth <= 0 || nodeHeight <= 0)
        return;
    builtWidth = nodeWidth;
    builtHeight = nodeHeight;
    RES->setBuildingButtonTextColor(textColorSet[0], textColorSet[1]);
    if (captionFont)
        RES->buildingFont = captionFont;
    for (int state = 0; state < 4; ++state) {
        const QImage* image = nullptr;
        if (buildStyle == kStyleText)
            image = RES->buttonTextImage(box, state, nodeWidth, nodeHeight, caption, captionKey, 0);
        else if (buildStyle == kStyleIcon)
            image = RES->flexBoxStateIconImage(box, state, nodeWidth, nodeHeight, icon, scaleOfIcon, 0);
        else if (buildStyle == kStyleIconText)
            image = RES->flexBoxIconTextImage(box, state, nodeWidth, nodeHeight, icon, caption, captionKey, 0);
        stateImages[0][state] = image;
    }
    RES->buildingFont = nullptr;
}

void UIWidgetButton::resetMouseState()
{
    hoverState = -1;
    pressState = -1;
    pressed = false;
    update();
}

int UIWidgetButton::currentState() const
{
    if (selected)
        return kSelected;
    if (hoverState == 1 && pressState == 1)
        return kPressed;
    return hoverState == 1 ? kRollover : kNormal;
}

void UIWidgetButton::draw(UIGr& gr, const UIRect&)
{
    if (backdrop)
        backdrop->fillPart(gr, rootRect, nodeRect);
    if (!keepImages && (nodeWidth != builtWidth || nodeHeight != builtHeight))
        rebuildStateImages();
    if (const QImage* image = stateImages[imageSetIndex][currentState()])
        gr.graphics()->drawImage(QPointF(0, 0), *image);
}

void UIWidgetButton::drawIntoDialog(UIGr& gr)
{
    if (const QImage* image = stateImages[imageSetIndex][selected ? kSelected : kNormal])
        gr.graphics()->drawImage(QPointF(nodeRect.left, nodeRect.top), *image);
}

void UIWidgetButton::applyRect()
{
    UIWidget::applyRect();
    if (nodeWidth != 0 && nodeHeight != 0 && !keepImages && (nodeWidth != builtWidth || nodeHeight != builtHeight))
        rebuildStateImages();
}

void UIWidgetButton::mouseMoveEvent(QMouseEvent* e)
{
    if (rect().contains(e->position().toPoint())) {
        setCapture();
        if (hoverState == 1)
            return;
        hoverState = 1;
    } else {
        releaseCapture();
        hoverState = pressState = -1;
        pressed = false;
    }
    update();
}

void UIWidgetButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    pressState = hoverState;
    pressed = true;
    update();
}

void UIWidgetButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // A selected (disabled) button reports no click; leaving it while pressed cancels the press.
    const bool click = !selected && hoverState == 1 && pressState == 1;
    pressState = -1;
    pressed = false;
    update();
    if (click)
        if (auto* dialog = dynamic_cast<UIDialog*>(parentWidget()))
            dialog->onWidgetClicked(this);
}
