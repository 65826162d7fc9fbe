/*
 * Shows a borderless start-up picture while a worker thread runs, and closes once that thread has
 * finished. The worker never touches the dialog's drawing state: it posts stage messages to the
 * window handle, and onMessage() stores them on the UI thread for onDraw(). The end is signalled
 * by the atomic workerRunning, which the periodic timer polls. The thread is joined before the
 * window and the object go away.
 */
#include "app/shell/CDlgIntro.h"

#include "core/CFAppFolders.h"
#include "core/CFLanguage.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

CDlgIntro::CDlgIntro(std::wstring programFolder, Worker worker)
    : UIDialog(kTemplateId, nullptr)
    , m_programFolder(std::move(programFolder))
    , m_worker(std::move(worker))
{
    // An empty std::function would throw when called on the thread and end the process, so there
    // is always something to run.
    if (!m_worker) {
        m_worker = [](platform::WindowHandle splash) {
            platform::postMessage(splash, platform::kMsgStartupStage, 8, 0);
            platform::postMessage(splash, platform::kMsgStartupStage, 0, 0);
        };
    }
}

CDlgIntro::~CDlgIntro()
{
    // Covers a dialog destroyed without OnDestroy(): destroying a std::thread that is still
    // joinable terminates the process.
    if (m_thread.joinable())
        m_thread.join();
}

int CDlgIntro::OnCreate()
{
    if (UIDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    setFrameStyle(UIDialogGeometry::kFrameSecondary, 0);
    resizable = false;
    draggable = false;
    setCornerRadius(static_cast<int>(36 * s));
    dialogWidth = static_cast<int>(513 * s);
    dialogHeight = static_cast<int>(384 * s);
    setWindowTitle(QString::fromStdWString(CFLanguage::instance().textByKey("MainTitleString") + L" Remote"));
    stageFont = RES->font(kFontAlphabet, 14, 0);
    // A missing picture leaves the face empty; spinner and text still show.
    introImage.load(QString::fromStdString(nativePath(m_programFolder + L"imageIntro.png")));
    return 0;
}

bool CDlgIntro::OnInitDialog()
{
    UIDialog::OnInitDialog();
    const float s = RES->scale();
    // Set before the thread starts. Set afterwards, it could overwrite the false of a worker that
    // finished quickly, and the splash would never close.
    workerRunning = true;
    m_thread = std::thread([this, splash = handle()] {
        m_worker(splash);
        workerRunning = false;
    });
    spinner.radius = 12 * s;
    spinner.largestDot = 6 * s;
    spinner.smallestDot = 3 * s;
    spinner.centerX = static_cast<int>(50 * s);
    spinner.centerY = static_cast<int>(308 * s);
    spinner.mode = 1;
    spinner.restart();
    setTimer(kTimerTick, kTickMs);
    return true;
}

void CDlgIntro::OnDestroy()
{
    killTimer(kTimerTick);
    // Waits for the worker while the window still exists, because the worker posts to its handle.
    // This blocks the UI thread until the worker returns.
    if (m_thread.joinable())
        m_thread.join();
    introImage = QImage();
    UIDialog::OnDestroy();
}

void CDlgIntro::onTimer(std::uint32_t id)
{
    if (id != kTimerTick) {
        UIDialog::onTimer(id);
        return;
    }
    if (workerRunning) {
        // Each tick repaints, which keeps the spinner moving between stage messages.
        update();
        return;
    }
    killTimer(kTimerTick);
    OnOK();
}

platform::LParam CDlgIntro::onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam)
{
    if (id != platform::kMsgStartupStage)
        return UIDialog::onMessage(id, wparam, lparam);
    stage = static_cast<int>(wparam);
    // Stage 4 changes the stage but leaves the value of the previous message in place.
    if (wparam != 4)
        stageValue = static_cast<int>(lparam);
    update();
    return 0;
}

std::wstring CDlgIntro::stageText(int code)
{
    switch (code) {
    case 0:
        return L"Ready...";
    case 1:
        return L"Initializing resources...";
    case 2:
        return L"Preparing data drives...";
    case 8:
        return L"Reading System Info";
    default:
        return {};
    }
}

QPointF CDlgIntro::stageTextOrigin() const
{
    const float s = RES->scale();
    return { 70 * s, 300 * s };
}

void CDlgIntro::onDraw(UIGr& gr)
{
    if (!introImage.isNull())
        gr.drawImageFitted(&introImage, QRectF(0, 0, clientWidth, clientHeight), 0);
    if (!workerRunning)
        return;
    const QBrush* white = RES->brushForArgb(0xFFFFFFFF);
    const QPointF at = stageTextOrigin();
    gr.drawTextAt(stageText(stage), static_cast<float>(at.x()), static_cast<float>(at.y()), stageFont,
        white ? white : RES->brushForArgb(0xFF000000));
    spinner.draw(gr);
}
