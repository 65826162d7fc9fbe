#pragma once
// Ownership between top-level windows for the window system.
class QWidget;

namespace platform {

// Makes a top-level widget that is not a Window of ours (a toolkit message box) belong to the
// window that holds owner, as a Window with a parent does: the window system keeps it above it.
void setWindowOwner(QWidget& window, const QWidget* owner);

} // namespace platform
