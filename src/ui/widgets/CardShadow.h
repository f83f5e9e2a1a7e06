#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <vector>

class QPainter;

namespace vesper::ui {

/// One ring of a soft shadow: how far it reaches beyond the card, and how opaque it is.
struct ShadowRing
{
    double spread;
    double opacity;
};

/// A blurred shadow behind a rounded card: the rings, in order, around the card shifted by the offset, their
/// corners rounded by the card's radius plus their spread.
void paintSoftShadow(QPainter& painter, const QRectF& card, double radius, const QColor& color, QPointF offset,
                     const std::vector<ShadowRing>& rings);

/// The rings of a shadow blurred by this much: six that fade outwards, the widest first.
std::vector<ShadowRing> cardShadowRings(double opacity, double blur);

/// A shadow blurred by this much, as the six rings of cardShadowRings: painted by the card's parent, so that what
/// changes inside the card repaints only itself, not the card and its blur. The card, opaque and rounded by the same
/// radius, is painted over it: the part it hides is left out. Where the shadow lies on whole device pixels it is
/// drawn from a small picture of its corners and edges, kept per look, the edges repeated.
void paintCardShadow(QPainter& painter, const QRectF& card, double radius, const QColor& colour, double opacity,
                     double blur, QPointF offset);

} // namespace vesper::ui
