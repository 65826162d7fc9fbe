// The live page's status line as drawn: its three lines stay inside the strip (the third is not
// cut at the bottom) and a text longer than its room ends before the edge.
#include "AppTestSupport.h"

#include "app/live/CStatusDisplayControl.h"
#include "core/CFLog.h"
#include "support/RenderToPng.h"
#include "ui/TableTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <optional>

#include <string>

namespace
{

class StatusLinePicture : public zyntest::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        zyntest::loadShellTheme(1.0f);
        CFLog::instance().writer().setFolder((zyntest::outputFolder() + "/status-line-log/").toStdWString());
    }
    void TearDown() override
    {
        CFLog::instance().writer().setFolder(L"");
        ShellTest::TearDown();
    }
};

// Pixels of a band that stand out from the strip's fill.
int inkIn(const QImage& image, const QRect& band, QColor fill)
{
    int n = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            n += !zyntest::near(image.pixelColor(x, y), fill, 60);
    return n;
}

} // namespace

TEST_F(StatusLinePicture, ThreeLinesFitTheStripAndALongTextStopsShortOfTheEdge)
{
    // The strip as the live page has it: 46 px tall.
    zyntest::WidgetHost host(520, 66);
    auto control = std::make_shared<CStatusDisplayControl>();
    control->searchProgress = [] { return std::optional<float>(); }; // no search badge
    auto status = host.place(control, 10, 10, 500, 46);
    ASSERT_TRUE(host.Create());
    host.show();
    CFLog& log = CFLog::instance();
    log.write(0, std::wstring(L"gyp gyp"));
    log.write(0, std::wstring(200, L'W'));
    log.write(0, std::wstring(L"gyp gyp"));
    const QImage shown = zyntest::paintOf(status.get());
    zyntest::savePng(shown, QStringLiteral("status-line-three-lines"));
    const QColor fill = QColor::fromRgba(RES->color("MAIN_DLG_STATUS_BG"));
    const int x0 = int(status->messageX), x1 = x0 + 60;
    // The first and the third line carry the same text: the same ink, none of it cut away.
    const int first = inkIn(shown, QRect(x0, 1, x1 - x0, 15), fill);
    const int third = inkIn(shown, QRect(x0, 30, x1 - x0, 15), fill);
    EXPECT_GT(first, 40);
    EXPECT_NEAR(third, first, first / 10);
    // The long line ends in an ellipsis before the border: no ink in its last columns.
    EXPECT_GT(inkIn(shown, QRect(x0, 16, 200, 13), fill), 100);
    EXPECT_EQ(inkIn(shown, QRect(496, 16, 3, 13), fill), 0);
}
