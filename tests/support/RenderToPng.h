#pragma once
// Renders a widget into a PNG under the build's test-output folder so that a person can look at it.
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

class QWidget;

namespace zyntest {

// Folder for pictures and files tests leave behind ($ZYN_TEST_OUTPUT, else ./test-output).
QString outputFolder();

// Grabs the widget (shown offscreen if needed) and writes <name>.png; returns the picture.
QImage renderToPng(QWidget* widget, const QString& name);

// Renders top-level windows as the screen shows them (each at its position, cut to its mask,
// later ones on top) into one picture of the given screen area, and writes <name>.png.
QImage renderWindowsToPng(const QList<QWidget*>& windows, const QRect& area, const QString& name);

// Writes an image as <name>.png; returns the file path.
QString savePng(const QImage& image, const QString& name);

} // namespace zyntest
