#include "ui/widgets/CardShadow.h"

#include "ui/widgets/Palette.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vesper::ui {

namespace {

/// Device pixels of straight edge the picture holds between its corners: an edge is drawn as copies of that stretch,
/// whose every row (or column) repeats along the whole edge of a longer card.
constexpr int kStraight = 32;

/// The shadow of one look around a card just large enough for its corners, with kStraight pixels of straight edge
/// between them.
struct ShadowSlices
{
    double radius;
    QRgb colour;
    double opacity;
    double blur;
    qreal ratio;
    /// Device pixels from each side of the picture to where every ring runs straight.
    int corner;
    QImage picture;
};

bool isWhole(double value)
{
    return std::abs(value - std::round(value)) < 1e-6;
}

const ShadowSlices& slicesFor(double radius, const QColor& colour, double opacity, double blur, qreal ratio)
{
    // Only a few looks are painted (the dashboard's soft and wide shadows, the sign-in card's); the bound keeps any
    // other from piling up.
    static constexpr std::size_t kMaximumKept = 8;
    static std::vector<ShadowSlices> kept;
    for (const ShadowSlices& slices : kept) {
        if (slices.radius == radius && slices.colour == colour.rgba() && slices.opacity == opacity &&
            slices.blur == blur && slices.ratio == ratio)
            return slices;
    }
    if (kept.size() >= kMaximumKept)
        kept.clear();
    const double reach = blur / 2;
    const int corner = static_cast<int>(std::ceil((reach + radius) * ratio)) + 1;
    const int side = 2 * corner + kStraight;
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    picture.setDevicePixelRatio(ratio);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        const double card = side / ratio - 2 * reach;
        paintSoftShadow(painter, QRectF(reach, reach, card, card), radius, colour, QPointF(),
                        cardShadowRings(opacity, blur));
    }
    kept.push_back({radius, colour.rgba(), opacity, blur, ratio, corner, std::move(picture)});
    return kept.back();
}

} // namespace

void paintSoftShadow(QPainter& painter, const QRectF& card, double radius, const QColor& color, QPointF offset,
                     const std::vector<ShadowRing>& rings)
{
    painter.setPen(Qt::NoPen);
    for (const ShadowRing& ring : rings) {
        painter.setBrush(palette::withOpacity(color, ring.opacity));
        painter.drawRoundedRect(card.translated(offset).adjusted(-ring.spread, -ring.spread, ring.spread, ring.spread),
                                radius + ring.spread, radius + ring.spread);
    }
}

std::vector<ShadowRing> cardShadowRings(double opacity, double blur)
{
    const int rings = 6;
    std::vector<ShadowRing> spread;
    for (int ring = rings; ring >= 1; --ring)
        spread.push_back({blur * ring / rings / 2, opacity / rings});
    return spread;
}

void paintCardShadow(QPainter& painter, const QRectF& card, double radius, const QColor& colour, double opacity,
                     double blur, QPointF offset)
{
    // Six antialiased fills of the card's whole area cost the most of a dashboard repaint; the picture is drawn
    // instead where its pixels fall exactly as the rings' would.
    const double reach = blur / 2;
    const QRectF shadow = card.translated(offset).adjusted(-reach, -reach, reach, reach);
    const QTransform device = painter.deviceTransform();
    const qreal ratio = device.m11();
    const QRectF pixels = device.mapRect(shadow);
    const bool onWholePixels = device.type() <= QTransform::TxScale && ratio > 0 && device.m22() == ratio &&
                               isWhole(pixels.left()) && isWhole(pixels.top()) && isWhole(pixels.width()) &&
                               isWhole(pixels.height());
    const ShadowSlices* slices = onWholePixels ? &slicesFor(radius, colour, opacity, blur, ratio) : nullptr;
    const int width = static_cast<int>(std::lround(pixels.width()));
    const int height = static_cast<int>(std::lround(pixels.height()));
    if (!slices || width <= 2 * slices->corner || height <= 2 * slices->corner) {
        paintSoftShadow(painter, card, radius, colour, offset, cardShadowRings(opacity, blur));
        return;
    }

    const int corner = slices->corner;
    const int far = corner + kStraight; // where the picture's right and bottom corners begin
    const int across = width - 2 * corner;
    const int down = height - 2 * corner;
    painter.save();
    // The pieces lie on whole pixels; copies are blended unscaled, and the middle's one pixel is repeated by nearest
    // sampling.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const auto piece = [&](QRect target, QRect source) {
        painter.drawImage(QRectF(shadow.topLeft() + QPointF(target.topLeft()) / ratio, QSizeF(target.size()) / ratio),
                          slices->picture, QRectF(source));
    };
    piece(QRect(0, 0, corner, corner), QRect(0, 0, corner, corner));
    piece(QRect(width - corner, 0, corner, corner), QRect(far, 0, corner, corner));
    piece(QRect(0, height - corner, corner, corner), QRect(0, far, corner, corner));
    piece(QRect(width - corner, height - corner, corner, corner), QRect(far, far, corner, corner));
    for (int x = 0; x < across; x += kStraight) {
        const int length = std::min(kStraight, across - x);
        piece(QRect(corner + x, 0, length, corner), QRect(corner, 0, length, corner));
        piece(QRect(corner + x, height - corner, length, corner), QRect(corner, far, length, corner));
    }
    for (int y = 0; y < down; y += kStraight) {
        const int length = std::min(kStraight, down - y);
        piece(QRect(0, corner + y, corner, length), QRect(0, corner, corner, length));
        piece(QRect(width - corner, corner + y, corner, length), QRect(far, corner, corner, length));
    }
    // The middle is left out where the card covers it: inside its corners, so straight on every side.
    const QRectF middle = shadow.adjusted(corner / ratio, corner / ratio, -corner / ratio, -corner / ratio);
    if (!card.adjusted(radius, 0, -radius, 0).contains(middle) &&
        !card.adjusted(0, radius, 0, -radius).contains(middle))
        piece(QRect(corner, corner, across, down), QRect(corner, corner, 1, 1));
    painter.restore();
}

} // namespace vesper::ui
