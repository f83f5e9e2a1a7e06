// A card's shadow drawn from its kept picture of corners and edges shows what its rings show, wherever the card stands,
// however large, at either pixel ratio, with the card painted over it; off whole pixels the rings are painted.

#include "ui/widgets/CardShadow.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace vesper::ui {
namespace {

const QColor kBackground(236, 231, 221);
const QColor kCardFill(238, 232, 222);

struct Look
{
    double radius;
    QColor colour;
    double opacity;
    double blur;
    QPointF offset;
};

struct Case
{
    const char* name;
    Look look;
    QRectF card;
    qreal ratio;
    /// Where the painter's origin lies on the picture, as a parent's painter lies under a child's.
    QPointF origin;
};

/// A scene of 400 x 300 with one card and its shadow: by the rings, or through paintCardShadow.
QImage scene(const Case& shown, bool byRings)
{
    QImage image(QSize(400, 300) * shown.ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(shown.ratio);
    image.fill(kBackground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(shown.origin);
    const Look& look = shown.look;
    if (byRings)
        paintSoftShadow(painter, shown.card, look.radius, look.colour, look.offset,
                        cardShadowRings(look.opacity, look.blur));
    else
        paintCardShadow(painter, shown.card, look.radius, look.colour, look.opacity, look.blur, look.offset);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kCardFill);
    painter.drawRoundedRect(shown.card, look.radius, look.radius);
    painter.end();
    return image;
}

int largestChannelDifference(const QImage& one, const QImage& other)
{
    int largest = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            const QRgb a = one.pixel(x, y);
            const QRgb b = other.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    }
    return largest;
}

TEST(CardShadow, ShowsWhatItsRingsShowWhereverTheCardStands)
{
    const Look soft{20, QColor(120, 104, 84), 0.08, 10, QPointF(0, 4)};
    const Look wide{20, QColor(44, 38, 31), 0.06, 40, QPointF(0, 4)};
    const Look signIn{24, QColor(117, 99, 81), 0.12, 32, QPointF(0, 6)};
    const Look sideways{12, QColor(20, 20, 20), 0.3, 12, QPointF(5, -3)};
    const Case cases[] = {
        {"soft", soft, QRectF(40, 30, 300, 220), 1, QPointF()},
        {"wide", wide, QRectF(60, 50, 280, 190), 1, QPointF()},
        {"sign-in", signIn, QRectF(50, 40, 290, 200), 1, QPointF()},
        {"shifted sideways and up", sideways, QRectF(30, 30, 200, 150), 1, QPointF()},
        {"odd position and size", wide, QRectF(57, 43, 271, 193), 1, QPointF()},
        {"under a moved painter", soft, QRectF(10, 10, 250, 180), 1, QPointF(33, 21)},
        {"just larger than its corners", wide, QRectF(100, 80, 43, 43), 1, QPointF()},
        {"smaller than its corners", wide, QRectF(100, 80, 30, 24), 1, QPointF()},
        {"off whole pixels", soft, QRectF(40.5, 30.25, 300, 220), 1, QPointF()},
        {"at twice the pixels", soft, QRectF(40, 30, 300, 220), 2, QPointF()},
        {"at twice the pixels, half a point in", wide, QRectF(60.5, 50.5, 280, 190), 2, QPointF()},
    };
    for (const Case& shown : cases) {
        SCOPED_TRACE(shown.name);
        const QImage byRings = scene(shown, true);
        const QImage bySlices = scene(shown, false);
        const QPointF belowTheCard =
            (QPointF(shown.card.center().x(), shown.card.bottom() + 2) + shown.origin) * shown.ratio;
        EXPECT_NE(byRings.pixelColor(belowTheCard.toPoint()), kBackground) << "a shadow shows below the card";
        EXPECT_LE(largestChannelDifference(byRings, bySlices), 2);
    }
}

TEST(CardShadow, ALookKeepsItsOwnPictureBesideOthers)
{
    // Looks painted in turn, again and again, each still shows its own rings: no look is drawn from another's picture.
    const Look looks[] = {
        {20, QColor(120, 104, 84), 0.08, 10, QPointF(0, 4)}, {20, QColor(44, 38, 31), 0.06, 40, QPointF(0, 4)},
        {20, QColor(44, 38, 31), 0.2, 40, QPointF(0, 4)},    {26, QColor(44, 38, 31), 0.06, 40, QPointF(0, 4)},
        {20, QColor(200, 30, 30), 0.06, 40, QPointF(0, 4)},
    };
    for (int round = 0; round < 3; ++round) {
        for (const Look& look : looks) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", blur " << look.blur << ", radius "
                                              << look.radius << ", opacity " << look.opacity);
            const Case shown{"", look, QRectF(60, 50, 280, 190), 1, QPointF()};
            EXPECT_LE(largestChannelDifference(scene(shown, true), scene(shown, false)), 2);
        }
    }
}

} // namespace
} // namespace vesper::ui
