#include "thermal/XARVideoAnalyzer.h"
#include "thermal/XARVideoAnalyzerItem.h"
#include "ui/render/UID2D.h"

#include <QImage>

#include <algorithm>

#include <gtest/gtest.h>

namespace
{
// The record of one item as the channel text holds it, split back as the analyser splits it.
std::unique_ptr<XARVideoAnalyzerItem> readBack(const std::wstring& channelText)
{
    const auto records = splitRecordText(channelText);
    if (records.size() != 1)
        return nullptr;
    return std::make_unique<XARVideoAnalyzerItem>(records[0].firstLine, records[0].continuation, 0);
}

std::unique_ptr<XARVideoAnalyzerItem> rectangleItem()
{
    auto item = std::make_unique<XARVideoAnalyzerItem>(std::wstring(), std::vector<std::wstring>(), -1);
    auto shape = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    shape->setBounds(0.1f, 0.2f, 0.3f, 0.4f);
    item->adoptShape(shape);
    return item;
}
} // namespace

TEST(XARItemRecord, WrittenRecordIsByteExactWithTitleAndLimitsAsProperties)
{
    auto item = rectangleItem();
    item->title = L"Tank: north";
    item->lowerLimit = 45.5f;
    item->upperLimit = 80.25f;
    const std::wstring expected = L"ROI = TYPE=RECT : BOUND=(0.100000,0.200000,0.300000,0.400000) : ROTATE=0.000000"
                                  L" : FILL=(NONE) : STROKE=(NONE,0.000000,#000000)"
                                  L"\\\n\t$FLOWER_LIMIT = 45.500000"
                                  L"\\\n\t$FUPPER_LIMIT = 80.250000"
                                  L"\\\n\t$STITLE = Tank north";
    const std::wstring written = item->toRecordText();
    EXPECT_EQ(written.substr(0, written.find(L" : FILL")), expected.substr(0, expected.find(L" : FILL")));
    EXPECT_EQ(written.substr(written.find(L"\\\n")), expected.substr(expected.find(L"\\\n")));

    auto back = readBack(written + L"\n");
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->shape, nullptr);
    EXPECT_EQ(back->shape->type, UIShapeDrawer::kTypeRect);
    EXPECT_FLOAT_EQ(back->shape->x, 0.1f);
    EXPECT_FLOAT_EQ(back->shape->h, 0.4f);
    EXPECT_EQ(back->title, L"Tank north");
    EXPECT_FLOAT_EQ(back->lowerLimit, 45.5f);
    EXPECT_FLOAT_EQ(back->upperLimit, 80.25f);
    EXPECT_EQ(back->toRecordText(), written);
}

TEST(XARItemRecord, RoiFormsAndPropertyLookups)
{
    struct Case {
        const wchar_t* text;
        int type;
        float lower, upper;
        const wchar_t* title;
    } cases[] = {
        // No blanks around the equals sign.
        { L"ROI=TYPE=OVAL : BOUND=(0.1,0.1,0.2,0.2) : ROTATE=0\\\n\t$STITLE = Pump\n", UIShapeDrawer::kTypeOval,
            0.0f, 100.0f, L"Pump" },
        // A repeated limit line: the property set keeps the last one.
        { L"ROI = TYPE=POINT : BOUND=(0.5,0.5,0,0) : ROTATE=0\\\n\t$FLOWER_LIMIT = 1\\\n\t$FLOWER_LIMIT = 12.5\n",
            UIShapeDrawer::kTypePoint, 12.5f, 100.0f, L"" },
        { L"ROI = TYPE=POLY : BOUND=(0.1,0.1,0.5,0.5) : ROTATE=0\\\n\tV=(0.1,0.1)\\\n\tV=(0.6,0.1)\\\n\tV=(0.3,0.6)"
          L"\\\n\t$FUPPER_LIMIT = 60\n",
            UIShapeDrawer::kTypePoly, 0.0f, 60.0f, L"" },
    };
    for (const Case& c : cases) {
        auto item = readBack(c.text);
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->shape, nullptr) << std::wstring(c.text).size();
        EXPECT_EQ(item->shape->type, c.type);
        EXPECT_FLOAT_EQ(item->lowerLimit, c.lower);
        EXPECT_FLOAT_EQ(item->upperLimit, c.upper);
        EXPECT_EQ(item->title, c.title);
        EXPECT_TRUE(item->shape->hasDrawCallback());
    }
}

TEST(XARItemRecord, LegacyTabLineOfSevenPieces)
{
    auto item = readBack(L"SHAPE=RECT\tX=0.1\tY=0.2\tW=0.3\tH=0.4\tLL=10\tUL=60\tTITLE= Pump \n");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->shape, nullptr);
    EXPECT_EQ(item->shape->type, UIShapeDrawer::kTypeRect);
    EXPECT_FLOAT_EQ(item->shape->x, 0.1f);
    EXPECT_FLOAT_EQ(item->shape->y, 0.2f);
    EXPECT_FLOAT_EQ(item->shape->w, 0.3f);
    EXPECT_FLOAT_EQ(item->shape->h, 0.4f);
    EXPECT_FLOAT_EQ(item->lowerLimit, 10.0f);
    EXPECT_FLOAT_EQ(item->upperLimit, 60.0f);
    EXPECT_EQ(item->title, L"Pump");
    // Written back in the ROI form.
    EXPECT_EQ(item->toRecordText().rfind(L"ROI = TYPE=RECT : BOUND=(0.100000,0.200000,0.300000,0.400000)", 0), 0u);
}

TEST(XARItemRecord, RecordsThatMakeNoRegionKeepTheirPlaceAndAreWrittenBackUnchanged)
{
    const std::wstring cases[] = {
        // A BITMAP record would open the file it names.
        L"ROI = TYPE=BITMAP : BOUND=(0.1,0.1,0.2,0.2) : ROTATE=0 : FILE=(/etc/passwd)\\\n\t$STITLE = x",
        L"ROI = TYPE=TEXT : BOUND=(0.1,0.1,0.2,0.2) : ROTATE=0",
        L"ROI = TYPE=RECT : BOUND=(nan,0.1,inf,0.2) : ROTATE=0",
        L"ROI = TYPE=POLY : BOUND=(0.1,0.1,0.2,0.2) : ROTATE=0\\\n\tV=(nan,0.1)\\\n\tV=(0.2,0.2)\\\n\tV=(0.1,0.3)",
        L"ROI = no shape at all",
        L"X=0.1\tY=0.2\tSHAPE=CIRCLE\tLL=3",
    };
    for (const std::wstring& record : cases) {
        auto item = readBack(record + L"\n");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->shape, nullptr);
        EXPECT_EQ(item->toRecordText(), record);
    }
}

// A kept record that ends the text with a continuation mark: written without the mark (and the
// blanks its trimmed last line would lose), so it reads back as written.
TEST(XARItemRecord, AKeptRecordEndingTheTextIsWrittenAsItReadsBack)
{
    auto item = readBack(L"ROI = TYPE=TEXT : BOUND=(0,0,1,1)\\\n\t$SA = x\\\n\t$FB = \\\n");
    ASSERT_NE(item, nullptr);
    const std::wstring written = item->toRecordText();
    EXPECT_EQ(written, L"ROI = TYPE=TEXT : BOUND=(0,0,1,1)\\\n\t$SA = x\\\n\t$FB =");
    auto again = readBack(written + L"\n");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->toRecordText(), written);
    // A record of the mark alone keeps its place.
    auto mark = readBack(L"\\\n");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->toRecordText(), L"-");
    auto carriageReturn = readBack(L"\r\\\n");
    ASSERT_NE(carriageReturn, nullptr);
    EXPECT_EQ(carriageReturn->toRecordText(), L"-");
    auto markAgain = readBack(L"-\n");
    ASSERT_NE(markAgain, nullptr);
    EXPECT_EQ(markAgain->toRecordText(), L"-");
}

TEST(XARItemRecord, ChannelTextSplitsIntoRecordsAtLineBreaks)
{
    EXPECT_EQ(splitRecordText(L"ROI = TYPE=RECT : BOUND=(0,0,1,1)\n").size(), 1u);
    // A text without a line break gives no records; one starting with a line break, or with CR
    // LF line ends, gives its records (a CR is no line, and no part of one).
    EXPECT_TRUE(splitRecordText(L"ROI = TYPE=RECT : BOUND=(0,0,1,1)").empty());
    for (const wchar_t* text : { L"\nROI = TYPE=RECT : BOUND=(0,0,1,1)\n", L"\r\nROI = TYPE=RECT : BOUND=(0,0,1,1)\r\n",
             L"\r\nROI = TYPE=RECT : BOUND=(0,0,1,1)\r\r\n" }) {
        const auto one = splitRecordText(text);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].firstLine, L"ROI = TYPE=RECT : BOUND=(0,0,1,1)");
    }
    const auto crlf = splitRecordText(L"A\\\r\n\t$FX = 1\r\nB\r\n");
    ASSERT_EQ(crlf.size(), 2u);
    EXPECT_EQ(crlf[0].continuation, std::vector<std::wstring> { L"$FX = 1" });
    const auto two = splitRecordText(L"A\\\n\t$FX = 1\\\n\t$FY = 2\n\nB\n");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].firstLine, L"A\\");
    EXPECT_EQ(two[0].continuation, (std::vector<std::wstring> { L"$FX = 1\\", L"$FY = 2" }));
    EXPECT_EQ(two[1].firstLine, L"B");
}

TEST(XARItemRecord, HostileTextsAreBounded)
{
    std::wstring text;
    for (int i = 0; i < 100000; ++i)
        text += (i % 3 == 0) ? L"ROI = TYPE=BITMAP : FILE=(x)\\\n" : (i % 3 == 1) ? L"\t$FLOWER_LIMIT = nan\n" : L"junk\t=\t\n";
    const auto records = splitRecordText(text);
    EXPECT_FALSE(records.empty());
    int index = 0;
    for (const auto& r : records) {
        XARVideoAnalyzerItem item(r.firstLine, r.continuation, index++);
        EXPECT_EQ(item.shape, nullptr);
    }
}

// The value texts under a region in the setup dialog's picture: both lines whole, the range line
// reaching well past a hundred pixels.
TEST(XARItemRecord, ValueLabelsAreNotCut)
{
    auto item = rectangleItem();
    item->meanTemp = 25.5f;
    item->minTemp = -10.0f;
    item->maxTemp = 100.0f;
    UID2D renderer;
    renderer.create(400, 120);
    renderer.beginDraw();
    renderer.clear({ 0, 0, 0, 1 });
    // The shape at (0.1, 0.2, 0.3, 0.4) of a 400 x 100 canvas: left 40, bottom 60.
    item->shape->setCanvasGeometry(0, 0, 400, 100, 1.0f);
    item->shape->drawD2D(renderer, false, true);
    renderer.endDraw();
    const QImage image = renderer.pixels();
    // Texts from x 45, the range line's rows from 65 + 12 x 1.3 down.
    int rightmost = -1;
    for (int y = 80; y < 98; ++y)
        for (int x = 45; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 128)
                rightmost = std::max(rightmost, x);
    EXPECT_GT(rightmost, 45 + 140) << "\"Min:-10.00(C) / Max:100.00(C)\" ends there";
    EXPECT_LT(rightmost, 45 + 260);
}
