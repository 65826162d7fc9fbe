#pragma once
// Stands in for SetCapture / ReleaseCapture / GetCapture: one window at a time gets every
// mouse event until it releases the capture.
class QWidget;

namespace platform {

void setCapture(QWidget* window);
void releaseCapture();
QWidget* captureWindow();

} // namespace platform
