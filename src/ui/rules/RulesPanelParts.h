#pragma once

#include "ui/main/MainPalette.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/PlainTextLabel.h"
#include "ui/widgets/TextStyle.h"

#include <QAbstractButton>

#include <QColor>

#include <optional>

class QLabel;

namespace vesper::ui {

// What the rules page's sections and cards are made of: the section headers, the page's buttons and captions, and
// the labels and chips of both kinds of card.

/// A section header: a chevron that points down while the section is open, and the title.
class SectionHeader final : public QAbstractButton
{
    Q_OBJECT

public:
    SectionHeader(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// The page's wide buttons ("Create New App Group", "Block App Group").
CapsuleButton* rulesWideButton(const QString& text, const QString& icon, QWidget* parent);
/// A caption of the page: an empty section's note or a heading over a part of the rules list.
QLabel* rulesHeading(const QString& text, QWidget* parent);

/// The fill of both kinds of card.
inline const QColor kRulesCardFill = palette::srgb(0.976, 0.961, 0.937);
/// A label of the user's text in the page's fonts: never read as markup. Coloured by a style sheet unless told
/// otherwise: a label within no styled widget takes its colour from its palette just the same, and cheaper.
QLabel* rulesPlainLabel(TextStyle style, QFont::Weight weight, FontDesign design, const QColor& color, QWidget* parent,
                        LabelColoring coloring = LabelColoring::styleSheet);
/// A one-line label of the user's text that ends in an ellipsis where its row is too narrow.
QLabel* rulesElidingLabel(TextStyle style, QFont::Weight weight, const QColor& color, QWidget* parent);
/// A small sand capsule of a card: Edit, Take Break, Queue Unlock.
CapsuleButton* rulesChipButton(QWidget* parent);
/// Shows the label with the text, or hides it when there is none.
void setRulesOptionalText(QLabel* label, const std::optional<QString>& text);

} // namespace vesper::ui
