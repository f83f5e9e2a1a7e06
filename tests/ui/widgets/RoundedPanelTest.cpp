// The rounded panel every ui area paints its cards and capsules with: the fill up to the edges, corners cut by the
// radius (half the height for a capsule, whatever the height becomes), an outline crisp on the edge pixel, and the
// half-pixel inset some cards keep without an outline.

#include "ui/widgets/RoundedPanel.h"

#include "ui/widgets/CapsuleButton.h"

#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

const QColor kFill(200, 40, 40);
const QColor kOutline(30, 60, 220);

/// The panel alone, over transparency.
QImage rendered(RoundedPanel& panel)
{
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    panel.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(RoundedPanel, FillsToTheEdgesAndCutsTheCornersByTheRadius)
{
    RoundedPanel panel(kFill, 6);
    panel.resize(40, 20);
    const QImage image = rendered(panel);
    EXPECT_EQ(image.pixelColor(20, 10), kFill);
    EXPECT_EQ(image.pixelColor(0, 10), kFill) << "no inset without one asked for";
    EXPECT_EQ(image.pixelColor(20, 0), kFill);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(2, 2), kFill) << "inside a 6-pixel corner";

    panel.setFill(kOutline);
    EXPECT_EQ(rendered(panel).pixelColor(20, 10), kOutline);
}

TEST(RoundedPanel, ACapsuleRoundsByHalfItsHeightAsItGrows)
{
    RoundedPanel capsule(kFill, RoundedPanel::kCapsule);
    RoundedPanel fixed(kFill, 10);
    for (const QSize size : {QSize(60, 20), QSize(60, 40)}) {
        capsule.resize(size);
        fixed.resize(size);
        const QImage round = rendered(capsule);
        EXPECT_EQ(round.pixelColor(30, size.height() / 2), kFill);
        EXPECT_GE(round.pixelColor(0, size.height() / 2).alpha(), 240) << "the rounded end reaches the edge";
        // Pixel (1, 1) lies outside a corner of radius 10 or more, (4, 4) outside one of radius 20 only.
        EXPECT_EQ(round.pixelColor(1, 1).alpha(), 0);
        EXPECT_EQ(round.pixelColor(4, 4).alpha(), size.height() == 40 ? 0 : 255);
        EXPECT_EQ(rendered(fixed).pixelColor(4, 4).alpha(), 255);
    }
}

TEST(RoundedPanel, AnOutlineLiesOnTheEdgePixelAndTheInsetHalvesItWithoutOne)
{
    RoundedPanel panel(kFill, 0);
    panel.resize(20, 20);
    panel.setOutline(kOutline);
    QImage image = rendered(panel);
    EXPECT_EQ(image.pixelColor(0, 10), kOutline);
    EXPECT_EQ(image.pixelColor(19, 10), kOutline);
    EXPECT_EQ(image.pixelColor(1, 10), kFill);

    panel.setOutline(Qt::transparent);
    panel.setInset(0.5);
    image = rendered(panel);
    EXPECT_NEAR(image.pixelColor(0, 10).alpha(), 128, 16) << "half the edge pixel";
    EXPECT_EQ(image.pixelColor(1, 10), kFill);

    panel.setInset(0);
    EXPECT_EQ(rendered(panel).pixelColor(0, 10), kFill);
}

// The capsule button built on it keeps its label's measure: its size still follows every new text and font.
TEST(RoundedPanel, ACapsuleButtonsSizeFollowsItsTextAndFont)
{
    CapsuleButton button;
    button.setPadding(10, 4);
    button.setText(QStringLiteral("Feedback"));
    const QSize first = button.sizeHint();
    const QFontMetrics metrics(button.font());
    EXPECT_EQ(first, QSize(20 + metrics.horizontalAdvance(QStringLiteral("Feedback")), 8 + metrics.height()));
    EXPECT_EQ(button.sizeHint(), first);

    button.setText(QStringLiteral("Feedback and ideas"));
    EXPECT_GT(button.sizeHint().width(), first.width());

    QFont larger = button.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    const QSize before = button.sizeHint();
    button.setLabelFont(larger);
    EXPECT_GT(button.sizeHint().width(), before.width());
    EXPECT_GT(button.sizeHint().height(), before.height());

    button.setText(QString());
    EXPECT_EQ(button.sizeHint(), QSize(20, 8));
}

} // namespace
} // namespace vesper::ui
