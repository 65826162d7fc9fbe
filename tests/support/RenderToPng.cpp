/*
 * Paints widgets into images in memory and writes them as PNG files below one output folder. Both
 * render functions let pending events run before they paint and end in savePng(). They also return
 * the image, so a test can check its pixels.
 */
#include "support/RenderToPng.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QWidget>

#include <cstdlib>

namespace zyntest {

QString outputFolder()
{
    const char* env = std::getenv("ZYN_TEST_OUTPUT");
    QString folder = env && *env ? QString::fromLocal8Bit(env) : QDir::currentPath() + "/test-output";
    QDir().mkpath(folder);
    return folder;
}

QString savePng(const QImage& image, const QString& name)
{
    QString path = outputFolder() + "/" + name + ".png";
    image.save(path, "PNG");
    return path;
}

QImage renderWindowsToPng(const QList<QWidget*>& windows, const QRect& area, const QString& name)
{
    QApplication::processEvents();
    QImage screen(area.size(), QImage::Format_ARGB32);
    screen.fill(QColor(0x50, 0x58, 0x60));
    QPainter painter(&screen);
    for (QWidget* w : windows) {
        if (!w->isVisible())
            continue;
        QImage face(w->size(), QImage::Format_ARGB32_Premultiplied);
        face.fill(Qt::transparent);
        w->render(&face);
        // A window at (110, 60) in an area starting at (100, 50) is drawn at (10, 10).
        const QPoint at = w->geometry().topLeft() - area.topLeft();
        painter.save();
        // An empty mask means that none is set; used as a clip, it would hide the whole window.
        QRegion shape = w->mask().isEmpty() ? QRegion(w->rect()) : w->mask();
        painter.setClipRegion(shape.translated(at));
        painter.drawImage(at, face);
        painter.restore();
    }
    painter.end();
    savePng(screen, name);
    return screen;
}

QImage renderToPng(QWidget* widget, const QString& name)
{
    if (!widget->isVisible())
        widget->show();
    // Showing and laying out can change the size, so it is read only after this.
    QApplication::processEvents();
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget->render(&image);
    savePng(image, name);
    return image;
}

} // namespace zyntest
