// The application's monochrome icons drawn in a colour: drawn once per icon, colour and size and handed out again
// at every paint after, so that painting does not render the icon afresh nor pile up copies.

#include "ui/main/MainWidgets.h"

#include <QImage>

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

/// The colours of the icon's opaque pixels.
QSet<QRgb> opaqueColours(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255)
                colours.insert(image.pixel(x, y));
        }
    }
    return colours;
}

TEST(TintedIcon, DrawsTheIconInTheColourOnceAndHandsTheSamePixmapOutAgain)
{
    const QColor red(200, 30, 30);
    const QColor blue(30, 30, 200);
    const QPixmap first = tintedIcon(QStringLiteral("plus"), red, 16);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(opaqueColours(first), QSet<QRgb>{red.rgba()});

    EXPECT_EQ(tintedIcon(QStringLiteral("plus"), red, 16).cacheKey(), first.cacheKey())
        << "a second paint draws what the first one drew";
    const QPixmap inBlue = tintedIcon(QStringLiteral("plus"), blue, 16);
    EXPECT_NE(inBlue.cacheKey(), first.cacheKey());
    EXPECT_EQ(opaqueColours(inBlue), QSet<QRgb>{blue.rgba()});
    const QPixmap larger = tintedIcon(QStringLiteral("plus"), red, 24);
    EXPECT_EQ(larger.size() / larger.devicePixelRatio(), QSize(24, 24));
    EXPECT_TRUE(tintedIcon(QStringLiteral("no-such-icon"), red, 16).isNull());
    EXPECT_TRUE(tintedIcon(QStringLiteral("plus"), red, 0).isNull());
}

} // namespace
} // namespace vesper::ui
