// The picture shape: sizing to the picture, placement inside the image, opacity, the crossed box
// of a file that cannot be read (and the retry after a record is read), refused sizes, the record
// (golden and one-line paths), and sheets to look at.
#include "ShapeTestSupport.h"
#include "support/RenderToPng.h"

#include "core/CFStringUtil.h"
#include "shapes/UIShapeDrawerBitmap.h"
#include "shapes/UIShapeDrawerTextBox.h"
#include "ui/render/UID2D.h"
#include "ui/theme/UIResourceManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace
{

using shapetest::fixture;
using shapetest::readRecord;

// A picture file of one colour (a white frame makes its edges visible).
std::wstring writePicture(const QTemporaryDir& folder, const char* name, int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = folder.filePath(name);
    if (!image.save(path))
        return {};
    return path.toStdWString();
}

// Draws the shape on a black target of the canvas's size at scale 1; the first drawing loads.
QImage drawOnCanvas(UIShapeDrawerBitmap& shape, int width, int height, bool editing = false)
{
    UID2D renderer;
    renderer.create(width, height);
    renderer.beginDraw();
    renderer.clear({ 0.0f, 0.0f, 0.0f, 1.0f });
    shape.setCanvasGeometry(0, 0, width, height, 1.0f);
    shape.drawD2D(renderer, editing, false);
    renderer.endDraw();
    return renderer.pixels().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(ShapeBitmap, SizedToThePictureAndPlacedInsideTheImage)
{
    QTemporaryDir folder;
    struct Case {
        const char* name;
        int pictureW;
        int pictureH;
        QPoint placedAt; // on a 640 x 480 canvas
        QRectF box; // x, y, w, h
    } cases[] = {
        { "quarter.png", 320, 240, QPoint(320, 240), QRectF(0.25, 0.25, 0.5, 0.5) },
        { "wide.png", 1920, 1080, QPoint(500, 300), QRectF(0.0, 0.25, 1.0, 0.75) },
        { "tall.png", 480, 960, QPoint(100, 100), QRectF(0.0, 0.0, 0.375, 1.0) },
        { "right-edge.png", 320, 240, QPoint(630, 240), QRectF(0.5, 0.25, 0.5, 0.5) },
        { "bottom-right.png", 64, 48, QPoint(639, 479), QRectF(0.9, 0.9, 0.1, 0.1) },
        { "top-left.png", 64, 48, QPoint(-50, 2), QRectF(0.0, 0.0, 0.1, 0.1) },
        { nullptr, 0, 0, QPoint(320, 240), QRectF(0.45, 0.45, 0.1, 0.1) }, // missing file
    };
    for (const Case& c : cases) {
        UIShapeDrawerBitmap shape;
        shape.picturePath = c.name ? writePicture(folder, c.name, c.pictureW, c.pictureH, qRgb(200, 40, 40))
                                   : folder.filePath("absent.png").toStdWString();
        ASSERT_FALSE(shape.picturePath.empty());
        shape.pictureOpacity = 0.3f;
        shape.setPlacement(c.placedAt);
        drawOnCanvas(shape, 640, 480);
        const char* what = c.name ? c.name : "missing";
        EXPECT_NEAR(shape.x, c.box.x(), 1e-5) << what;
        EXPECT_NEAR(shape.y, c.box.y(), 1e-5) << what;
        EXPECT_NEAR(shape.w, c.box.width(), 1e-5) << what;
        EXPECT_NEAR(shape.h, c.box.height(), 1e-5) << what;
        EXPECT_FALSE(shape.placementPending);
        EXPECT_EQ(shape.pictureOpacity, 1.0f) << what; // placing resets the opacity
        EXPECT_EQ(shape.loadFailed, c.name == nullptr);
    }
    // sizeToImage keeps the position.
    UIShapeDrawerBitmap shape;
    shape.picturePath = writePicture(folder, "small.png", 160, 120, qRgb(0, 0, 255));
    shape.setBounds(0.2f, 0.3f, 0.9f, 0.9f);
    drawOnCanvas(shape, 640, 480);
    shape.sizeToImage();
    EXPECT_EQ(shape.x, 0.2f);
    EXPECT_EQ(shape.y, 0.3f);
    EXPECT_EQ(shape.w, 0.25f);
    EXPECT_EQ(shape.h, 0.25f);
}

TEST(ShapeBitmap, TheCanvasMakesAndPlacesItByType)
{
    // As the canvas does it: a shape of the picture type, its file, its place, an empty box.
    QTemporaryDir folder;
    const std::wstring path = writePicture(folder, "canvas.png", 160, 120, qRgb(0, 0, 250));
    std::shared_ptr<UIShapeDrawer> shape = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeBitmap);
    ASSERT_NE(shape, nullptr);
    auto* picture = dynamic_cast<UIShapeDrawerBitmap*>(shape.get());
    ASSERT_NE(picture, nullptr);
    picture->setPath(path);
    picture->setPlacement(QPoint(100, 100));
    shape->setBounds(-1.0f, -1.0f, -1.0f, -1.0f);
    const QImage out = drawOnCanvas(static_cast<UIShapeDrawerBitmap&>(*shape), 640, 480);
    EXPECT_FLOAT_EQ(shape->x, 20.0f / 640.0f);
    EXPECT_FLOAT_EQ(shape->y, 40.0f / 480.0f);
    EXPECT_EQ(shape->w, 0.25f);
    EXPECT_EQ(shape->h, 0.25f);
    EXPECT_EQ(out.pixel(100, 100), qRgb(0, 0, 250));
    // The text box shows its placeholders as the canvas asks before each drawing.
    std::shared_ptr<UIShapeDrawer> text = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeText);
    ASSERT_NE(text, nullptr);
    static_cast<UIShapeDrawerTextBox&>(*text).setText(L"{YMD}");
    static_cast<UIShapeDrawerTextBox&>(*text).applyTimePlaceholders(parseDateTime(L"2024/03/01 13:05:09"));
    EXPECT_EQ(static_cast<UIShapeDrawerTextBox&>(*text).shownText, L"2024/03/01");
}

TEST(ShapeBitmap, OpacityIsThePicturesTimesTheFade)
{
    QTemporaryDir folder;
    UIShapeDrawerBitmap shape;
    shape.picturePath = writePicture(folder, "red.png", 20, 20, qRgb(255, 0, 0));
    shape.setBounds(0.25f, 0.25f, 0.5f, 0.5f);
    struct Case {
        float picture;
        float fade;
        int red;
    } cases[] = { { 1.0f, 1.0f, 255 }, { 0.5f, 0.5f, 64 }, { 0.25f, 1.0f, 64 }, { 1.0f, 0.0f, 0 } };
    for (const Case& c : cases) {
        shape.pictureOpacity = c.picture;
        shape.fadeOpacity = c.fade;
        const QImage out = drawOnCanvas(shape, 80, 80);
        EXPECT_NEAR(qRed(out.pixel(40, 40)), c.red, 2) << c.picture << " x " << c.fade;
        EXPECT_EQ(qRed(out.pixel(10, 10)), 0);
    }
}

TEST(ShapeBitmap, UnreadableFilesShowACrossedBoxUntilTheRecordIsReadAgain)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("later.png");
    UIShapeDrawerBitmap shape;
    shape.picturePath = path.toStdWString();
    shape.setPlacement(QPoint(320, 240));
    const QImage crossed = drawOnCanvas(shape, 640, 480);
    ASSERT_TRUE(shape.loadFailed);
    // A box of a tenth of the image, (288, 216) to (352, 264), with both diagonals.
    // White lines over grey halos, half a pixel off the pixel grid.
    EXPECT_GT(qRed(crossed.pixel(320, 240)), 150); // where the diagonals cross
    EXPECT_GT(qRed(crossed.pixel(288 + 16, 216 + 12)), 100); // on the falling diagonal
    EXPECT_GT(qRed(crossed.pixel(352 - 16, 216 + 12)), 100); // on the rising diagonal
    EXPECT_GT(qRed(crossed.pixel(300, 216)), 150); // the top edge
    EXPECT_EQ(qRed(crossed.pixel(320, 226)), 0); // inside, off the lines
    EXPECT_EQ(qRed(crossed.pixel(250, 240)), 0); // outside

    // The file appears; drawing does not try again, but reading the record does.
    ASSERT_FALSE(writePicture(folder, "later.png", 64, 48, qRgb(0, 200, 0)).empty());
    drawOnCanvas(shape, 640, 480);
    EXPECT_TRUE(shape.picture.isNull());
    const auto split = shapetest::splitRecord(shape.toRecordString());
    shape.parseRecord(split.line, split.lines);
    EXPECT_FALSE(shape.loadFailed);
    const QImage shown = drawOnCanvas(shape, 640, 480);
    EXPECT_FALSE(shape.picture.isNull());
    EXPECT_EQ(shown.pixel(320, 240), qRgb(0, 200, 0));

    // Releasing the device objects loads again too.
    shape.releaseDeviceResources();
    EXPECT_TRUE(shape.picture.isNull());
    drawOnCanvas(shape, 640, 480);
    EXPECT_FALSE(shape.picture.isNull());
}

TEST(ShapeBitmap, OnlyRegularFilesAreRead)
{
    // A FIFO or a folder named by a record: the crossed box at once, nothing waits for a writer.
    QTemporaryDir folder;
    const QString fifo = folder.filePath("pipe.png");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder.png"));
    const std::wstring good = writePicture(folder, "good.png", 32, 24, qRgb(0, 0, 200));
    // A link to a picture file is read like the file.
    const QString link = folder.filePath("link.png");
    ASSERT_TRUE(QFile::link(QString::fromStdWString(good), link));
    struct Case {
        const char* name;
        std::wstring path;
        bool shown;
    } cases[] = { { "fifo", fifo.toStdWString(), false },
        { "folder", folder.filePath("folder.png").toStdWString(), false }, { "file", good, true },
        { "link to a file", link.toStdWString(), true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIShapeDrawerBitmap shape;
        shape.setBounds(0.25f, 0.25f, 0.5f, 0.5f);
        shape.setPath(c.path);
        const QImage out = drawOnCanvas(shape, 64, 48);
        EXPECT_EQ(shape.loadFailed, !c.shown);
        EXPECT_EQ(out.pixel(28, 20) == qRgb(0, 0, 200), c.shown);
    }
}

TEST(ShapeBitmap, PicturesTooLargeForTheRendererAreRefusedBeforeDecoding)
{
    // A BMP header announcing 100000 x 100000 pixels, and no pixels behind it.
    QTemporaryDir folder;
    const QString path = folder.filePath("huge.bmp");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray header(54, '\0');
        auto put32 = [&](int at, quint32 v) {
            for (int i = 0; i < 4; ++i)
                header[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        header[0] = 'B';
        header[1] = 'M';
        put32(2, 54 + 1000);
        put32(10, 54);
        put32(14, 40);
        put32(18, 100000);
        put32(22, 100000);
        header[26] = 1;
        header[28] = 24;
        file.write(header);
        file.write(QByteArray(1000, '\x7f'));
    }
    UIShapeDrawerBitmap shape;
    shape.picturePath = path.toStdWString();
    shape.setBounds(0.1f, 0.1f, 0.5f, 0.5f);
    drawOnCanvas(shape, 100, 100);
    EXPECT_TRUE(shape.loadFailed);
    EXPECT_TRUE(shape.picture.isNull());
}

TEST(ShapeBitmap, GoldenRecordsAndOneLinePaths)
{
    for (const char* file : { "bitmap-static.txt", "bitmap-timed.txt" }) {
        const std::wstring text = fixture(file);
        ASSERT_FALSE(text.empty()) << file;
        auto shape = readRecord(text);
        ASSERT_NE(shape, nullptr) << file;
        EXPECT_EQ(shape->type, UIShapeDrawer::kTypeBitmap) << file;
        EXPECT_EQ(shape->toRecordString(), text) << file;
    }
    auto still = std::dynamic_pointer_cast<UIShapeDrawerBitmap>(readRecord(fixture("bitmap-static.txt")));
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->picturePath, L"/home/user/Pictures/site logo.png");
    EXPECT_EQ(still->pictureOpacity, 0.75f);
    EXPECT_EQ(still->properties.ints.at("order"), 2);
    auto timed = std::dynamic_pointer_cast<UIShapeDrawerBitmap>(readRecord(fixture("bitmap-timed.txt")));
    ASSERT_NE(timed, nullptr);
    EXPECT_EQ(timed->picturePath, L"C:\\Users\\op\\logo.gif");
    EXPECT_EQ(timed->rotation, 90.0f);
    ASSERT_EQ(timed->keyframeCount(), 2);
    EXPECT_EQ(timed->keyframes[1], (ShapeKeyframe { 800, 0.5f, 0.5f, 0.2f, 0.1f }));

    UIShapeDrawerBitmap broken;
    broken.picturePath = L"/tmp/two\nlines\r.png";
    const std::wstring record = broken.toRecordString();
    EXPECT_EQ(shapetest::splitRecord(record).lines.size(), 2u);
    EXPECT_NE(record.find(L"\tPATH = /tmp/two lines .png\\\n"), std::wstring::npos);
    // A network path loses its leading backslashes when read, as the record always did.
    auto network = std::dynamic_pointer_cast<UIShapeDrawerBitmap>(
        UIShapeDrawer::create(L"TYPE=BITMAP : BOUND=(0,0,0.1,0.1)", { L"PATH = \\\\server\\share\\a.png" }));
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->picturePath, L"server\\share\\a.png");
    EXPECT_EQ(network->pictureOpacity, 1.0f);
}

namespace
{

void drawBitmapSheet(float scale)
{
    RES->setScale(scale);
    const int width = static_cast<int>(640 * scale);
    const int height = static_cast<int>(360 * scale);
    const QImage picture = shapetest::detailedPicture(width, height);
    QTemporaryDir folder;
    // A logo-like picture: a ring and a bar on transparent ground.
    QImage logo(120, 80, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    {
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor(250, 250, 250), 8));
        p.setBrush(QColor(200, 30, 60));
        p.drawEllipse(QRectF(8, 8, 64, 64));
        p.fillRect(QRectF(76, 30, 40, 20), QColor(30, 200, 90));
    }
    const QString logoPath = folder.filePath("logo.png");
    logo.save(logoPath);
    UID2D renderer;
    ASSERT_TRUE(renderer.create(width, height));
    renderer.beginDraw();
    renderer.drawBitmapAt(picture, 0.0f, 0.0f, 1.0f);
    struct Look {
        QPoint placedAt;
        bool missing;
        float opacity;
        float rotation;
        bool editing;
    } looks[] = {
        { QPoint(110, 90), false, 1.0f, 0.0f, true },
        { QPoint(320, 90), false, 0.5f, 0.0f, false },
        { QPoint(530, 90), false, 1.0f, 25.0f, true },
        { QPoint(160, 270), true, 1.0f, 0.0f, true },
        { QPoint(400, 270), true, 1.0f, 15.0f, false },
    };
    for (const Look& look : looks) {
        UIShapeDrawerBitmap shape;
        shape.picturePath = look.missing ? folder.filePath("none.png").toStdWString() : logoPath.toStdWString();
        shape.setCanvasGeometry(0, 0, width, height, scale);
        shape.setPlacement(QPoint(static_cast<int>(look.placedAt.x() * scale), static_cast<int>(look.placedAt.y() * scale)));
        UID2D scratch; // the first drawing places the box and loads the picture
        scratch.create(width, height);
        scratch.beginDraw();
        shape.drawD2D(scratch, false, false);
        scratch.endDraw();
        shape.pictureOpacity = look.opacity;
        shape.setRotation(look.rotation);
        shape.hoveredPart = 2;
        shape.drawD2D(renderer, look.editing, false);
    }
    renderer.endDraw();
    zyntest::savePng(renderer.pixels(), QString("shapes-bitmap-%1").arg(scale, 0, 'f', 1));
    RES->setScale(1.0f);
}

} // namespace

TEST(ShapeBitmap, SheetsAtScales)
{
    drawBitmapSheet(1.0f);
    drawBitmapSheet(1.5f);
}
