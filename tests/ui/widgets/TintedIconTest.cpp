// The application's monochrome icons drawn in a colour: drawn once per icon, colour and size and handed out again
// at every paint after, so that painting does not render the icon afresh nor pile up copies.

#include "ui/widgets/TintedIcon.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPainter>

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

TEST(TintedIcon, DrawsEveryIconPixelForPixelAsQtsIconEngineDoes)
{
    // The icons are drawn without Qt's icon engine: what users see must stay what the engine drew, at the small
    // sizes the screens use and at one past the icons' own size.
    const QStringList names = QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")});
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const QString path = QStringLiteral(":/icons/") + name;
        for (const int size : {8, 11, 16, 20, 30, 44}) {
            const QImage expected = QIcon(path).pixmap(size, size).toImage();
            ASSERT_FALSE(expected.isNull()) << "Qt's SVG icon engine drew nothing: its plugin is not installed";
            const QImage drawn = renderedIcon(path, QSize(size, size));
            ASSERT_FALSE(drawn.isNull()) << name.toStdString() << " at " << size;
            EXPECT_EQ(drawn.convertToFormat(expected.format()), expected) << name.toStdString() << " at " << size;
        }
    }
    EXPECT_TRUE(renderedIcon(QStringLiteral(":/icons/no-such-icon.svg"), QSize(16, 16)).isNull());
    EXPECT_TRUE(renderedIcon(QStringLiteral(":/icons/plus.svg"), QSize(0, 0)).isNull());
}

TEST(TintedIcon, IsTheIconEnginesDrawingInTheColour)
{
    const QColor colour(120, 90, 60, 200);
    for (const int size : {10, 16}) {
        QPixmap expected = QIcon(QStringLiteral(":/icons/trash.svg")).pixmap(size, size);
        ASSERT_FALSE(expected.isNull()) << "Qt's SVG icon engine drew nothing: its plugin is not installed";
        QPainter painter(&expected);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(expected.rect(), colour);
        painter.end();
        const QPixmap tinted = tintedIcon(QStringLiteral("trash"), colour, size);
        EXPECT_EQ(tinted.toImage(), expected.toImage()) << size;
        EXPECT_EQ(tinted.devicePixelRatio(), expected.devicePixelRatio());
    }
}

} // namespace
} // namespace vesper::ui
