/*
 * Encodes pictures with the simulator's own PNG writer and reads them back with Qt's independent
 * decoder.
 */
#include "SimPng.h"

#include <QImage>

#include <gtest/gtest.h>

TEST(SimPng, EncodedPicturesDecodeToTheSamePixels)
{
    // With its filter byte a row takes 901 bytes, so the data is 225,250 bytes against a limit of
    // 65,535 per stored block.
    const int w = 300, h = 250; // more than one stored deflate block
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = std::uint8_t(i * 7 + i / 911);
    std::vector<std::uint8_t> png = sim::encodePng(w, h, rgb);
    QImage image;
    ASSERT_TRUE(image.loadFromData(png.data(), int(png.size()), "PNG"));
    ASSERT_EQ(image.width(), w);
    ASSERT_EQ(image.height(), h);
    for (int y : {0, 101, h - 1})
        for (int x : {0, 150, w - 1}) {
            const std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
            // The mask drops the alpha byte that QImage adds on top of red, green and blue.
            EXPECT_EQ(image.pixel(x, y) & 0xFFFFFF, std::uint32_t(p[0] << 16 | p[1] << 8 | p[2])) << x << "," << y;
        }
}

TEST(SimPng, EmapPicturesAreStablePerId)
{
    EXPECT_EQ(sim::emapPicture(0x1a2f), sim::emapPicture(0x1a2f));
    EXPECT_NE(sim::emapPicture(0x1a2f), sim::emapPicture(7));
    std::vector<std::uint8_t> png = sim::emapPicture(7);
    QImage image;
    ASSERT_TRUE(image.loadFromData(png.data(), int(png.size()), "PNG"));
    EXPECT_EQ(image.size(), QSize(480, 320));
}
