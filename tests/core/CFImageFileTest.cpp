/*
 * Saves small pictures through saveImageFile and reads the files back with Qt to compare size,
 * format, colour and opacity. The input is a plain array of four bytes per pixel; the extension of
 * the path chooses the encoder, the angle turns the picture, and the last argument is the quality,
 * -1 when not given. picture() and expected() hold the same colour formula, so a pixel read back
 * tells which source pixel it was. Each fixture test writes into its own temporary folder.
 */
#include "core/CFImageFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Blue, green, red, fourth byte per pixel, rows top to bottom.
std::vector<std::uint8_t> picture(int width, int height, std::uint8_t fourth = 0xFF)
{
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bytes.push_back(static_cast<std::uint8_t>(x * 60));       // blue
            bytes.push_back(static_cast<std::uint8_t>(y * 100));      // green
            bytes.push_back(static_cast<std::uint8_t>(200 - x * 40)); // red
            bytes.push_back(fourth);
        }
    return bytes;
}

// Must stay in step with picture(). In a 4 by 2 picture all eight colours differ and no channel
// leaves a byte: red runs from 200 to 80, blue from 0 to 180, green is 0 or 100.
QRgb expected(int x, int y)
{
    return qRgb(200 - x * 40, y * 100, x * 60);
}

class ImageFileTest : public ::testing::Test {
protected:
    std::wstring path(const char* name) const { return (dir.path() + "/" + name).toStdWString(); }
    QTemporaryDir dir;
};

TEST(ImageFileType, ExtensionChoosesTheEncoder)
{
    // Case is ignored and JPEG is the fallback for a missing or unknown extension. In dir.png/file
    // the dot belongs to the folder, so the file has none.
    struct Case {
        const wchar_t* path;
        const char* mime;
    } cases[] = {
        {L"a.png", "image/png"},        {L"A.PNG", "image/png"},   {L"a.gif", "image/gif"},
        {L"a.tif", "image/tiff"},       {L"a.tiff", "image/tiff"}, {L"a.jpg", "image/jpeg"},
        {L"a.jpeg", "image/jpeg"},      {L"a.bmp", "image/bmp"},   {L"a.Bmp", "image/bmp"},
        {L"noextension", "image/jpeg"}, {L"a.pn", "image/jpeg"},   {L"dir.png/file", "image/jpeg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imageMimeTypeForPath(c.path), c.mime) << QString::fromWCharArray(c.path).toStdString();
}

TEST(ImageFileType, EncodersAreFoundByExactMimeType)
{
    platform::ImageFormat format{};
    EXPECT_GE(findImageEncoder("image/png", &format), 0);
    EXPECT_EQ(format, platform::ImageFormat::Png);
    EXPECT_GE(findImageEncoder("image/gif", &format), 0);
    EXPECT_EQ(format, platform::ImageFormat::Gif);
    // Unlike extensions, MIME types must match in case; -1 means there is no such encoder.
    EXPECT_EQ(findImageEncoder("image/PNG", &format), -1);
    EXPECT_EQ(findImageEncoder("image/webp", &format), -1);
}

TEST_F(ImageFileTest, EachTypeIsWrittenAsItsFormatAndReadsBack)
{
    struct Case {
        const char* name;
        const char* qtFormat;
        bool lossless;
    } cases[] = {
        {"p.png", "png", true}, {"p.bmp", "bmp", true},  {"p.tif", "tiff", true},
        {"p.gif", "gif", true}, {"p.jpg", "jpeg", false}, {"p", "jpeg", false},
    };
    auto pixels = picture(4, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(saveImageFile(path(c.name), pixels.data(), 4, 2, 0, -1));
        QImageReader reader(QString::fromStdWString(path(c.name)));
        // The name p has no extension, so the reader can only tell JPEG by the content.
        EXPECT_EQ(reader.format(), QByteArray(c.qtFormat));
        QImage back = reader.read();
        ASSERT_EQ(back.size(), QSize(4, 2));
        // JPEG may change colours slightly, so just its format and size are checked.
        if (!c.lossless)
            continue;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(back.pixel(x, y), expected(x, y)) << x << "," << y;
    }
}

TEST_F(ImageFileTest, TheFourthByteIsOpacityWhereTheTypeHasOne)
{
    // Column x has the fourth byte 0, 100, 200, 255.
    auto pixels = picture(4, 2);
    const int alphas[] = { 0, 100, 200, 255 };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            pixels[(y * 4 + x) * 4 + 3] = static_cast<std::uint8_t>(alphas[x]);
    // GIF has no partial opacity: 100 becomes 0 and 200 becomes 255. TIFF stores colour times
    // opacity, so red 160 at opacity 100 rounds to 63 and comes back as about 161, hence the
    // tolerance. BMP and JPEG read back as fully opaque.
    struct Case {
        const char* name;
        int expectedAlpha[4];
        int colourTolerance; // of the pixels that are not transparent; -1: as the opaque picture
    } cases[] = {
        { "a.png", { 0, 100, 200, 255 }, 0 },
        { "a.tif", { 0, 100, 200, 255 }, 2 }, // stored premultiplied
        { "a.gif", { 0, 0, 255, 255 }, 0 }, // one level: transparent below half opacity
        { "a.bmp", { 255, 255, 255, 255 }, 0 },
        { "a.jpg", { 255, 255, 255, 255 }, -1 },
    };
    const auto opaquePixels = picture(4, 2);
    // JPEG loses colour by itself, so its case is compared with this opaque file rather than with
    // the formula. Both must then agree exactly, which shows that the fourth byte had no
    // influence.
    ASSERT_TRUE(saveImageFile(path("opaque.jpg"), opaquePixels.data(), 4, 2, 0, -1));
    const QImage opaqueJpeg(QString::fromStdWString(path("opaque.jpg")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(saveImageFile(path(c.name), pixels.data(), 4, 2, 0, -1));
        QImage back = QImage(QString::fromStdWString(path(c.name))).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(back.size(), QSize(4, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const QRgb p = back.pixel(x, y);
                EXPECT_NEAR(qAlpha(p), c.expectedAlpha[x], 1) << x << "," << y;
                // A fully transparent pixel need not keep its colour.
                if (qAlpha(p) == 0)
                    continue;
                // Opaque formats keep the colours as given, not blended over black.
                const QRgb want = c.colourTolerance < 0 ? opaqueJpeg.pixel(x, y) : expected(x, y);
                const int tolerance = std::max(0, c.colourTolerance);
                EXPECT_NEAR(qRed(p), qRed(want), tolerance) << x << "," << y;
                EXPECT_NEAR(qGreen(p), qGreen(want), tolerance) << x << "," << y;
                EXPECT_NEAR(qBlue(p), qBlue(want), tolerance) << x << "," << y;
            }
    }
}

TEST_F(ImageFileTest, RotationTurnsClockwise)
{
    // Source pixel (x, y) goes to (1 - y, x) at 90 degrees, (3 - x, 1 - y) at 180 and (y, 3 - x)
    // at 270; the 90 and 270 degree turns swap width and height. So (3, 1) lands at (0, 3) in the
    // first file.
    auto pixels = picture(4, 2);
    ASSERT_TRUE(saveImageFile(path("r90.png"), pixels.data(), 4, 2, 90, -1));
    QImage r90(QString::fromStdWString(path("r90.png")));
    ASSERT_EQ(r90.size(), QSize(2, 4));
    // The top row is the left column read from bottom to top.
    EXPECT_EQ(r90.pixel(0, 0), expected(0, 1));
    EXPECT_EQ(r90.pixel(1, 0), expected(0, 0));
    EXPECT_EQ(r90.pixel(0, 3), expected(3, 1));

    ASSERT_TRUE(saveImageFile(path("r180.png"), pixels.data(), 4, 2, 180, -1));
    QImage r180(QString::fromStdWString(path("r180.png")));
    ASSERT_EQ(r180.size(), QSize(4, 2));
    EXPECT_EQ(r180.pixel(0, 0), expected(3, 1));

    ASSERT_TRUE(saveImageFile(path("r270.png"), pixels.data(), 4, 2, 270, -1));
    QImage r270(QString::fromStdWString(path("r270.png")));
    ASSERT_EQ(r270.size(), QSize(2, 4));
    EXPECT_EQ(r270.pixel(0, 0), expected(3, 0));

    ASSERT_TRUE(saveImageFile(path("r45.png"), pixels.data(), 4, 2, 45, -1));
    // An angle that is not a quarter turn still saves, with the size unchanged.
    EXPECT_EQ(QImage(QString::fromStdWString(path("r45.png"))).size(), QSize(4, 2));
}

TEST_F(ImageFileTest, JpegQualityIsPassedOnlyWhenGiven)
{
    // Uneven bytes give the encoder detail to lose; in a flat picture the quality would hardly
    // change the file size.
    std::vector<std::uint8_t> noisy(64 * 64 * 4);
    for (std::size_t i = 0; i < noisy.size(); ++i)
        noisy[i] = static_cast<std::uint8_t>((i * 7919u) >> 3);
    ASSERT_TRUE(saveImageFile(path("q100.jpg"), noisy.data(), 64, 64, 0, 100));
    ASSERT_TRUE(saveImageFile(path("q10.jpg"), noisy.data(), 64, 64, 0, 10));
    ASSERT_TRUE(saveImageFile(path("qdefault.jpg"), noisy.data(), 64, 64, 0, -1));
    ASSERT_TRUE(saveImageFile(path("q100.png"), noisy.data(), 64, 64, 0, 10));
    auto size = [&](const char* name) { return QFile(QString::fromStdWString(path(name))).size(); };
    EXPECT_GT(size("q100.jpg"), size("q10.jpg"));
    EXPECT_GT(size("qdefault.jpg"), size("q10.jpg"));
    EXPECT_LT(size("qdefault.jpg"), size("q100.jpg"));
    // Quality means nothing to PNG: the picture comes back exact.
    QImage png(QString::fromStdWString(path("q100.png")));
    // Despite its name the file was saved with quality 10. The bytes from index 1300 on are blue,
    // green and red, put together here as 0xRRGGBB. The mask drops the opacity, which is as
    // arbitrary as the colours.
    EXPECT_EQ(png.pixel(5, 5) & 0xFFFFFF, static_cast<QRgb>(noisy[(5 * 64 + 5) * 4 + 2] << 16 |
                                                            noisy[(5 * 64 + 5) * 4 + 1] << 8 |
                                                            noisy[(5 * 64 + 5) * 4]));
}

TEST_F(ImageFileTest, FailedSavesAreReportedAndLeaveTheOldFile)
{
    auto pixels = picture(4, 2);
    EXPECT_FALSE(saveImageFile(path("missing-folder/a.png"), pixels.data(), 4, 2, 0, -1));
    EXPECT_FALSE(saveImageFile(path("missing-folder/a.gif"), pixels.data(), 4, 2, 0, -1));
    EXPECT_FALSE(saveImageFile(path("empty.png"), pixels.data(), 0, 2, 0, -1));
    EXPECT_FALSE(saveImageFile(path("null.png"), nullptr, 4, 2, 0, -1));
    // Refused input must not leave an empty file behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdWString(path("empty.png"))));

    // A target that cannot be replaced stays as it was, and no temporary file is left behind.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.gif"));
    EXPECT_FALSE(saveImageFile(path("folder.png"), pixels.data(), 4, 2, 0, -1));
    EXPECT_FALSE(saveImageFile(path("folder.gif"), pixels.data(), 4, 2, 0, -1));
    EXPECT_TRUE(QFileInfo(QString::fromStdWString(path("folder.png"))).isDir());
    // Lists files only, so the two folders do not count, and it covers the failed saves further up
    // as well.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(ImageFileTest, GifKeepsAFewColoursExactly)
{
    std::vector<std::uint8_t> two(16 * 16 * 4);
    for (int i = 0; i < 16 * 16; ++i) {
        // The left half is dark, the right half light. Pixel 17 is row 1, column 1, in the dark
        // half.
        bool dark = (i % 16) < 8;
        two[i * 4 + 0] = dark ? 0x20 : 0xE0;
        two[i * 4 + 1] = dark ? 0x30 : 0xD0;
        two[i * 4 + 2] = dark ? 0x40 : 0xC0;
        two[i * 4 + 3] = i == 17 ? 0x00 : 0xFF; // one transparent pixel takes a palette entry too
    }
    ASSERT_TRUE(saveImageFile(path("two.gif"), two.data(), 16, 16, 0, -1));
    QImage back(QString::fromStdWString(path("two.gif")));
    ASSERT_EQ(back.size(), QSize(16, 16));
    // The bytes 20 30 40 are blue, green, red, so they read back as red 40, green 30, blue 20.
    EXPECT_EQ(back.pixel(0, 0), 0xFF403020u);
    EXPECT_EQ(back.pixel(15, 15), 0xFFC0D0E0u);
    EXPECT_EQ(qAlpha(back.pixel(1, 1)), 0);
}

} // namespace
