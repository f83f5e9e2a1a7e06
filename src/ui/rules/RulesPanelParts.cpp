/*
 * Makes the small widgets that the rules page is put together from: labels, capsule buttons and a
 * clickable section header. The functions hand back widgets already styled under the parent passed
 * in, and the caller adds what is still missing, such as a chip's text. The section header is a
 * checkable button whose painting reads the checked flag, so that flag is the open state.
 */
#include "ui/rules/RulesPanelParts.h"

#include "ui/rules/RulesPalette.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/ElidingLabel.h"
#include "ui/widgets/PlainTextLabel.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"

#include <QLabel>
#include <QPainter>

namespace vesper::ui {

QLabel* rulesPlainLabel(TextStyle style, QFont::Weight weight, FontDesign design, const QColor& color, QWidget* parent,
                        LabelColoring coloring)
{
    // Names and hosts come from the user: never read as markup.
    return plainTextLabel(QString(), styledFont(style, weight, design), color, parent, coloring);
}

QLabel* rulesElidingLabel(TextStyle style, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new ElidingLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(styledFont(style, weight, FontDesign::rounded));
    setLabelColor(label, color);
    return label;
}

CapsuleButton* rulesChipButton(QWidget* parent)
{
    auto* button = new CapsuleButton(parent);
    button->setFill(rulesPalette::kSand);
    button->setForeground(rulesPalette::kForest);
    button->setLabelFont(styledFont(TextStyle::caption, QFont::DemiBold, FontDesign::rounded));
    button->setPadding(10, 5);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// With no text the label is only hidden and keeps its old text, so its visibility tells whether
// there is one. Give the label a parent first: showing a parentless widget opens it as a window.
void setRulesOptionalText(QLabel* label, const std::optional<QString>& text)
{
    label->setVisible(text.has_value());
    if (text)
        label->setText(*text);
}

SectionHeader::SectionHeader(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    // QAbstractButton flips the checked flag on a click and repaints, which is what turns the
    // chevron.
    setCheckable(true);
    setChecked(true);
    setCursor(Qt::PointingHandCursor);
    setFont(styledFont(TextStyle::headline, QFont::Normal, FontDesign::serif));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SectionHeader::sizeHint() const
{
    // The 16 is the chevron's column and must match the title's left offset in paintEvent. A font
    // 20 high gives a header 24 high, one of 10 still gives 18.
    return {16 + fontMetrics().horizontalAdvance(text()), std::max(fontMetrics().height(), 14) + 4};
}

void SectionHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPixmap chevron = tintedIcon(QStringLiteral("chevron-right"), rulesPalette::kTaupe, 10);
    painter.save();
    // The origin moves to the chevron's centre, so the quarter turn spins the 10 px icon in place.
    // Without the restore below, the title would be shifted and rotated too.
    painter.translate(5, height() / 2.0);
    if (isChecked())
        painter.rotate(90);
    painter.drawPixmap(QPointF(-5, -5), chevron);
    painter.restore();
    painter.setFont(font());
    // The panel lies on the window's own light pane whatever the desktop's palette, as the cards' names do.
    painter.setPen(rulesPalette::kEspresso);
    painter.drawText(rect().adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

CapsuleButton* rulesWideButton(const QString& text, const QString& icon, QWidget* parent)
{
    auto* button = new CapsuleButton(parent);
    button->setText(text);
    button->setIconName(icon, 16);
    button->setForeground(Qt::white);
    button->setLabelFont(styledFont(TextStyle::headline, QFont::DemiBold, FontDesign::rounded));
    button->setPadding(14, 10);
    button->setFill(rulesPalette::kForest);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* rulesHeading(const QString& text, QWidget* parent)
{
    QLabel* label =
        rulesPlainLabel(TextStyle::caption, QFont::DemiBold, FontDesign::rounded, rulesPalette::kTaupe, parent);
    label->setText(text);
    return label;
}

} // namespace vesper::ui
