#include "app/shell/AppMessageBox.h"

#include "core/CFEncoding.h"
#include "platform/MouseCapture.h"
#include "platform/WindowOwner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QThread>

#include <cstdio>

namespace
{

constexpr std::uint32_t kButtonsMask = 0xF;
constexpr std::uint32_t kIconMask = 0xF0;
constexpr std::uint32_t kAbortRetryIgnore = 0x2;
constexpr std::uint32_t kYesNoCancel = 0x3;
constexpr std::uint32_t kRetryCancel = 0x5;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;

struct ButtonId {
    QMessageBox::StandardButton button;
    int id;
};
constexpr ButtonId kButtonIds[] = {
    { QMessageBox::Ok, kMessageBoxIdOk },
    { QMessageBox::Cancel, kMessageBoxIdCancel },
    { QMessageBox::Abort, kIdAbort },
    { QMessageBox::Retry, kIdRetry },
    { QMessageBox::Ignore, kIdIgnore },
    { QMessageBox::Yes, kMessageBoxIdYes },
    { QMessageBox::No, kMessageBoxIdNo },
};

QMessageBox::StandardButtons buttonsOf(std::uint32_t style)
{
    switch (style & kButtonsMask) {
    case kMessageBoxOkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case kAbortRetryIgnore:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case kYesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case kMessageBoxYesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case kRetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    default:
        return QMessageBox::Ok;
    }
}

QMessageBox::Icon iconOf(std::uint32_t style)
{
    switch (style & kIconMask) {
    case kMessageBoxIconError:
        return QMessageBox::Critical;
    case kMessageBoxIconQuestion:
        return QMessageBox::Question;
    case kMessageBoxIconExclamation:
        return QMessageBox::Warning;
    case kMessageBoxIconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The answer a box gives when it is closed without a button: the one that declines.
int declineOf(std::uint32_t style)
{
    switch (style & kButtonsMask) {
    case kMessageBoxOkCancel:
    case kYesNoCancel:
    case kRetryCancel:
        return kMessageBoxIdCancel;
    case kMessageBoxYesNo:
        return kMessageBoxIdNo;
    case kAbortRetryIgnore:
        return kIdAbort;
    default:
        return kMessageBoxIdOk;
    }
}

} // namespace

AppMessageBoxSink::AppMessageBoxSink(std::wstring caption)
    : m_caption(std::move(caption))
{
}

std::unique_ptr<QMessageBox> AppMessageBoxSink::makeBox(
    const std::wstring& caption, const std::wstring& text, std::uint32_t style)
{
    auto box = std::make_unique<QMessageBox>(iconOf(style), QString::fromStdWString(caption),
        QString::fromStdWString(text), buttonsOf(style));
    box->setWindowModality(Qt::ApplicationModal);
    if (style & (kMessageBoxTopmost | kMessageBoxSetForeground))
        box->setWindowFlag(Qt::WindowStaysOnTopHint, (style & kMessageBoxTopmost) != 0);
    box->setProperty("zynStyle", QVariant::fromValue(style));
    return box;
}

int AppMessageBoxSink::answerOf(const QMessageBox& box)
{
    const auto style = box.property("zynStyle").value<std::uint32_t>();
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked)
        return declineOf(style);
    const QMessageBox::StandardButton button = box.standardButton(clicked);
    for (const ButtonId& entry : kButtonIds)
        if (entry.button == button)
            return entry.id;
    return declineOf(style);
}

int AppMessageBoxSink::showHere(const std::wstring& text, std::uint32_t style) const
{
    // Kept in the program's output too: a box can be closed before anyone read it.
    std::fprintf(stderr, "[message] %s\n", wideToUtf8(text).c_str());
    std::fflush(stderr);
    // The window manager hands the focus back to whichever window it likes, often the main
    // window, which then covers the dialog that asked and whose modal loop still runs.
    const QPointer<QWidget> asking = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                                        : QApplication::activeWindow();
    const std::unique_ptr<QMessageBox> box = makeBox(m_caption, text, style);
    // The box belongs to the window that asked: a click on that window never buries it.
    platform::setWindowOwner(*box, asking);
    // A box opened from a click runs before the clicked window lets the mouse go: while that
    // window holds the grab, the box's own buttons never see a click.
    platform::releaseCapture();
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (style & kMessageBoxSetForeground) {
        box->show();
        box->raise();
        box->activateWindow();
    }
    box->exec();
    if (asking && asking->isVisible()) {
        asking->raise();
        asking->activateWindow();
    }
    return answerOf(*box);
}

int AppMessageBoxSink::show(const std::wstring& text, std::uint32_t style)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return showHere(text, style);
    // A box that only informs is shown without holding the worker: the UI thread may itself be
    // waiting for that worker to end. A box that asks waits for its answer.
    if ((style & kButtonsMask) == kMessageBoxOk) {
        QMetaObject::invokeMethod(app, [this, text, style, keep = shared_from_this()] { showHere(text, style); },
            Qt::QueuedConnection);
        return kMessageBoxIdOk;
    }
    int answer = declineOf(style);
    QMetaObject::invokeMethod(
        app, [&] { answer = showHere(text, style); }, Qt::BlockingQueuedConnection);
    return answer;
}

void installAppMessageBox(const std::wstring& caption)
{
    setMessageBoxSink(std::make_shared<AppMessageBoxSink>(caption));
}
