#include "support/RenderToPng.h"

#include <QApplication>
#include <QDir>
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

QImage renderToPng(QWidget* widget, const QString& name)
{
    if (!widget->isVisible())
        widget->show();
    QApplication::processEvents();
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget->render(&image);
    savePng(image, name);
    return image;
}

} // namespace zyntest
