// The waiting dialog: runs its job on the shared worker, shows what the job reports, cannot be
// closed meanwhile and ends as soon as the job returns.
#include "ui/UIDialogWaiting.h"
#include "ui/theme/UIResourceManager.h"

#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace
{

// The face as painted, with the spinner still (mode 0 draws no dots).
QImage face(UIDialogWaiting& d)
{
    d.spinner.mode = 0;
    QImage image(d.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    d.paintFace(painter);
    return image;
}

int pixelsUnlike(const QImage& image, const QRect& area, QColor background)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixelColor(x, y) != background;
    return n;
}

} // namespace

class WaitingDialog : public zyntest::ToolkitTest
{
};

TEST_F(WaitingDialog, RunsTheJobAndEndsWhenItReturns)
{
    UIDialogWaiting d(nullptr);
    std::atomic<bool> ranOnUiThread { true };
    std::chrono::steady_clock::time_point returned;
    std::atomic<bool> keysTried { false };
    const auto ui = std::this_thread::get_id();
    d.setJob([&](std::atomic<int>* message, std::atomic<int>* percent) {
        ranOnUiThread = std::this_thread::get_id() == ui;
        *percent = 150;
        *message = 1;
        // The job runs until the close keys were tried and the dialog showed its percentage
        // (a minute at most, against a hang).
        const auto hangGuard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while ((!keysTried || percent->load() != 100) && std::chrono::steady_clock::now() < hangGuard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        returned = std::chrono::steady_clock::now();
    });
    bool survivedCloseKeys = false;
    QTimer::singleShot(20, [&] {
        EXPECT_FALSE(d.closable);
        QTest::keyClick(&d, Qt::Key_Escape);
        QTest::keyClick(&d, Qt::Key_Return);
        d.close();
        zyntest::pumpEvents(5);
        survivedCloseKeys = d.isVisible();
        keysTried = true;
    });
    EXPECT_EQ(d.DoModal(), UIDialog::kIdOk);
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_FALSE(ranOnUiThread);
    EXPECT_TRUE(survivedCloseKeys);
    EXPECT_TRUE(d.closable);
    EXPECT_EQ(d.progress->percent, 100) << "shown as 100 and stored back";
    // It ends at the next 16 ms tick; the bound is only a ceiling for a dialog that waits on.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - returned).count(), 5000);
    EXPECT_EQ(d.size(), QSize(RES->scaled(100), RES->scaled(100)));
}

TEST_F(WaitingDialog, EndsWhenTheJobThrows)
{
    UIDialogWaiting d(nullptr);
    d.setJob([](std::atomic<int>*, std::atomic<int>* percent) {
        *percent = 30;
        throw std::runtime_error("job failed");
    });
    // A dialog that never ends would hang the test: end it from outside after a long while and
    // report that as the failure.
    bool forced = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        forced = true;
        d.closable = true;
        d.endModal(UIDialog::kIdCancel);
    });
    guard.start(10000);
    EXPECT_EQ(d.DoModal(), UIDialog::kIdOk);
    EXPECT_FALSE(forced) << "the wait did not end when the job threw";
    EXPECT_FALSE(d.progress->running);
}

TEST_F(WaitingDialog, PercentClampKeepsTheWorkersNewerValue)
{
    // The worker writes a value above 100 and then a lower one; the clamp on the UI thread must
    // never replace the lower one by 100 (a plain load and store would, when it runs between).
    std::atomic<int> percent { 0 };
    std::atomic<bool> stop { false };
    std::atomic<int> lost { 0 };
    std::thread worker([&] {
        for (int i = 0; i < 2000000 && !stop; ++i) {
            percent = 150;
            const int low = i % 100;
            percent = low;
            if (percent.load() != low && percent.load() == 100) {
                ++lost;
                stop = true;
            }
        }
        stop = true;
    });
    while (!stop)
        UIDialogWaiting::percentText(percent);
    worker.join();
    EXPECT_EQ(lost, 0);
}

TEST_F(WaitingDialog, PercentText)
{
    std::atomic<int> p { 150 };
    EXPECT_EQ(UIDialogWaiting::percentText(p), L"100%");
    EXPECT_EQ(p, 100);
    p = 42;
    EXPECT_EQ(UIDialogWaiting::percentText(p), L"42%");
    p = 0;
    EXPECT_EQ(UIDialogWaiting::percentText(p), L"0%");
}

TEST_F(WaitingDialog, ShowsThePercentageAndTheMessageOnlyWhenThereAreSome)
{
    UIDialogWaiting d(nullptr);
    static std::atomic<bool> release;
    release = false;
    d.messages = { L"Working" };
    d.setJob([&](std::atomic<int>*, std::atomic<int>*) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(d.Create());
    const QColor body = QColor::fromRgba(RES->color("SUBDLG_BODY_BG"));
    const int s100 = RES->scaled(100);
    const QRect middle(s100 / 4, s100 / 3, s100 / 2, s100 / 3);
    const QRect messageBand(2, RES->scaled(80), s100 - 4, RES->scaled(20) - 2);

    d.progress->percent = 42;
    d.progress->messageIndex = 0;
    d.spinner.lastAngle = 1.5707963; // the message at full strength
    EXPECT_GT(pixelsUnlike(face(d), middle, body), 20);
    d.progress->percent = -1;
    EXPECT_EQ(pixelsUnlike(face(d), middle, body), 0) << "no percentage below 0";

    d.spinner.lastAngle = 1.5707963;
    QImage withMessage = face(d);
    EXPECT_GT(pixelsUnlike(withMessage, messageBand, body), 10);
    d.progress->messageIndex = 1; // one past the last message
    EXPECT_EQ(pixelsUnlike(face(d), messageBand, body), 0);
    release = true;
    while (d.progress->running)
        zyntest::pumpEvents(1);
}

TEST_F(WaitingDialog, WithoutAJobItEndsAtOnce)
{
    UIDialogWaiting d(nullptr);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(d.DoModal(), UIDialog::kIdOk);
    EXPECT_LT(t.elapsed(), 5000); // the first tick, not a wait for a job that never comes
}
