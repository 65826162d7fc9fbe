// The channel information popover: its height by the streams known, its lines (resolution from
// the code or the size, codec names), Enter and Escape, and a picture with video and audio.
#include "ChannelListTestSupport.h"

#include "app/channels/MTChannelListInfoDlg.h"
#include "server/CSetupDevice.h"
#include "server/MTDataCodes.h"

#include <gtest/gtest.h>

#include <QTest>

using chlisttest::ChannelListTest;

namespace
{

// Holds the setup and the anchor widget as members, because a dialog keeps only pointers to both:
// `stream` hands out a reference into `setup`, and `open` stores its address in the dialog.
class InfoPopover : public ChannelListTest
{
protected:
    // Channel 5 ("Stairs") of the gaps fixture with the stream fields set.
    const CSetupDeviceStreamInfo& stream(bool video, bool audio)
    {
        // Kept in the member so that the returned reference stays valid after this method ends;
        // the next call replaces it, so an earlier reference must not be used after that.
        setup = chlisttest::publishFixture("channels-gaps.ini");
        // The row argument counts from 0, so 4 stands for channel number 5. The setup itself is
        // const; the stream fields can still be stored to.
        const CSetupDeviceStreamInfo& info = setup->channel(setup->channelIndexOf(4))->liveStream;
        info.hasVideo.store(video);
        info.hasAudio.store(audio);
        info.videoCodec.store(2);
        // Code 0 makes the video line fall back to the width and height below.
        info.resolutionCode.store(0);
        info.width.store(1920);
        info.height.store(1080);
        info.audioCodec.store(1);
        info.audioFormat.store(1);
        return info;
    }
    std::unique_ptr<MTChannelListInfoDlg> open(const CSetupDeviceStreamInfo& info)
    {
        // Replacing the anchor destroys the previous one, so a dialog opened on it has to be gone
        // by then. The tests ensure this by letting each dialog go out of scope at the end of a
        // loop round.
        anchor = std::make_unique<QWidget>();
        anchor->resize(400, 300);
        auto dialog = std::make_unique<MTChannelListInfoDlg>(anchor.get());
        dialog->streamInfo = &info;
        dialog->setAnchor(UIPopoverDialog::kSideRight, UIRect::fromXYWH(0, 40, 200, 28), false);
        return dialog;
    }
    std::shared_ptr<const CSetupData> setup;
    std::unique_ptr<QWidget> anchor;
};

} // namespace

TEST_F(InfoPopover, HeightAndLinesFollowTheStreamsKnown)
{
    // Two lines need 55 units and each known stream adds one line of 17: 55 + 17 = 72, 72 + 17 =
    // 89.
    struct Case {
        bool video, audio;
        int height;
        size_t lines;
    } const cases[]
        = { { false, false, 55, 2 }, { true, false, 72, 3 }, { false, true, 72, 3 }, { true, true, 89, 4 } };
    for (float scale : { 1.0f, 1.5f }) {
        chlisttest::loadTheme(scale);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(scale) + (c.video ? " video" : "") + (c.audio ? " audio" : ""));
            auto dialog = open(stream(c.video, c.audio));
            // The scaled size is cut, not rounded: at 1.5 a height of 55 gives 82.5 and so 82, and
            // 89 gives 133.
            EXPECT_EQ(dialog->popoverSize, QSize(int(250 * scale), int(c.height * scale)));
            // An assertion, since the lines are indexed right after it.
            ASSERT_EQ(dialog->lines().size(), c.lines);
            EXPECT_EQ(dialog->lines()[0], L"5) Stairs");
            EXPECT_EQ(dialog->lines()[1], L"- IP : 10.0.0.5");
            if (c.audio) {
                EXPECT_EQ(dialog->lines().back(),
                    L"- Audio: " + audioFormatCodeText(1) + L" (" + audioCodecCodeText(1) + L")");
            }
        }
    }
}

TEST_F(InfoPopover, VideoLineFromTheSizeOrTheResolutionCode)
{
    const CSetupDeviceStreamInfo& info = stream(true, false);
    EXPECT_EQ(channelInfoLines(info)[2], L"- Video: 1920x1080 (H.264)");
    // The 1920x1080 size stays stored, so this also shows that a non-zero code wins over the size.
    // The lines are built anew from the fields on each call.
    info.resolutionCode.store(3);
    info.videoCodec.store(4);
    EXPECT_EQ(channelInfoLines(info)[2], L"- Video: " + resolutionCodeText(3) + L" (N/A)");
}

TEST_F(InfoPopover, EnterAndEscapeClose)
{
    const CSetupDeviceStreamInfo& info = stream(true, true);
    for (const auto& [key, code] :
        { std::pair { Qt::Key_Return, UIDialog::kIdOk }, { Qt::Key_Escape, UIDialog::kIdCancel } }) {
        auto dialog = open(info);
        // Set up before `DoModal`, which returns only once the dialog is closed. The key is copied
        // by an init-capture because a structured binding can't be captured directly in C++17.
        chlisttest::onDialogShown<MTChannelListInfoDlg>(
            [key = key](MTChannelListInfoDlg* shown) { QTest::keyClick(shown, key); });
        EXPECT_EQ(dialog->DoModal(), code) << key;
    }
}

TEST_F(InfoPopover, PictureWithVideoAndAudioLines)
{
    for (float scale : { 1.0f, 1.5f }) {
        chlisttest::loadTheme(scale);
        auto dialog = open(stream(true, true));
        // `Create` and `show` instead of `DoModal`, so that the test keeps control and can take
        // the picture while the popover is open.
        ASSERT_TRUE(dialog->Create());
        dialog->show();
        QApplication::processEvents();
        const QImage shot
            = zyntest::renderToPng(dialog.get(), scale == 1.0f ? "chlist-info-1.0" : "chlist-info-1.5");
        // Light grey face with dark text on it.
        const QRect face(
            dialog->contentArrowLeft + int(15 * scale), int(10 * scale), int(200 * scale), int(60 * scale));
        // The sampled area lies to the right of `contentArrowLeft`. Over half of it must be face
        // colour and over 3 percent dark, so a face without text fails the second check.
        EXPECT_GT(chlisttest::shareNear(shot, face, QColor(0xE6, 0xE6, 0xE6), 10), 0.5);
        EXPECT_GT(chlisttest::shareNear(shot, face, Qt::black, 80), 0.03);
        dialog->OnCancel();
    }
}
