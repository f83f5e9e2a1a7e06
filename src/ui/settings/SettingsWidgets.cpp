/*
 * Supplies the pieces that settings rows are put together from: plain-text labels, a self-painted
 * button, a switch and a rounded row holding title, detail and control. The row makes its texts
 * through the label factory, whose wrapping labels track the height their width needs. Text on
 * such a label should change through setWrappedText, because a bare setText may leave the old
 * minimum height in place. The button's size hint and painting share the same icon measures, so
 * they must change together.
 */
#include "ui/settings/SettingsWidgets.h"

#include "ui/settings/SettingsPalette.h"
#include "ui/widgets/PlainTextLabel.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vesper::ui::settings {

namespace {

/// A wrapping label that asks for the height its current width needs: nested box layouts settle the width only
/// after they have asked for heights, and would otherwise cut the last lines.
class WrappingLabel final : public QLabel
{
public:
    using QLabel::QLabel;

    /// Only once laid out on screen: before, the width is a placeholder and would ask for far too many lines.
    void fitHeight()
    {
        if (!isVisible() || width() <= 0)
            return;
        const int needed = heightForWidth(width());
        // Setting the minimum can cause another resize, which comes back here; skipping an
        // unchanged height ends that loop. A result of zero or less means no height is known for
        // this width.
        if (needed > 0 && needed != minimumHeight())
            setMinimumHeight(needed);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fitHeight();
    }
};

} // namespace

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, bool wraps, QWidget* parent)
{
    QLabel* label = wraps ? new WrappingLabel(text, parent) : new QLabel(text, parent);
    // Without this, QLabel guesses the format and could render text that looks like markup as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setLabelColor(label, color);
    label->setWordWrap(wraps);
    if (wraps) {
        // Full height at any width: the row grows rather than cut the text.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
    }
    return label;
}

void setWrappedText(QLabel* label, const QString& text)
{
    if (label->text() == text)
        return;
    label->setText(text);
    // New text need not resize the label, so no resize event can be relied on to refit it. The
    // class has no Q_OBJECT, hence dynamic_cast; a label that does not wrap gives null and just
    // keeps its new text.
    if (auto* wrapping = dynamic_cast<WrappingLabel*>(label))
        wrapping->fitHeight();
}

SettingsButton::SettingsButton(const QString& text, Style style, QColor tint, QWidget* parent)
    : QAbstractButton(parent), m_style(style), m_tint(tint)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFont(styledFont(TextStyle::callout, style == Style::outlined ? QFont::DemiBold : QFont::Medium,
                       FontDesign::rounded));
}

// Adds padding on both sides of the text, plus 14 for an icon and 6 for its gap. An outlined
// button with an icon and text 80 wide asks for 80 + 20 + 28 = 128; without the icon, 108.
QSize SettingsButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int icon = m_iconName.isEmpty() ? 0 : 14 + 6;
    const int horizontal = m_style == Style::outlined ? 14 : 12;
    const int vertical = m_style == Style::outlined ? 8 : 5;
    return {metrics.horizontalAdvance(text()) + icon + 2 * horizontal, metrics.height() + 2 * vertical};
}

void SettingsButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(m_style == Style::outlined ? 0.6 : 0.45);
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it from being
    // clipped at the widget's edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill;
    QColor foreground;
    QPen outline = Qt::NoPen;
    double radius = 6;
    switch (m_style) {
    case Style::prominent:
        fill = m_tint;
        foreground = Qt::white;
        break;
    case Style::bordered:
        fill = palette::withOpacity(m_tint, 0.14);
        foreground = m_tint;
        break;
    // This style ignores the tint and takes its colours from the shared palette.
    case Style::outlined:
        fill = colors::kRow;
        foreground = colors::kPrimaryText;
        outline = QPen(palette::withOpacity(colors::kSecondaryText, 0.25), 1);
        radius = 8;
        break;
    }
    // Dims only the fill, by dividing its brightness by 1.12; text and outline keep their colours.
    if (isDown())
        fill = fill.darker(112);
    painter.setBrush(fill);
    painter.setPen(outline);
    painter.drawRoundedRect(bounds, radius, radius);

    const QFontMetrics metrics(font());
    const int iconSize = m_iconName.isEmpty() ? 0 : 14;
    const int gap = iconSize > 0 ? 6 : 0;
    const int contentWidth = iconSize + gap + metrics.horizontalAdvance(text());
    // Centres icon, gap and text as one block. At width 128 with text 80 wide, the content is 100,
    // so the icon starts at 14 and the text at 34.
    int x = (width() - contentWidth) / 2;
    if (iconSize > 0) {
        painter.drawPixmap(x, (height() - iconSize) / 2, tintedIcon(m_iconName, foreground, iconSize));
        x += iconSize + gap;
    }
    // The outline pen is still set, and for the styles without an outline it is NoPen, which would
    // leave the text undrawn.
    painter.setPen(foreground);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

OnOffSwitch* settingSwitch(QWidget* parent)
{
    auto* toggle = new OnOffSwitch(colors::kSwitch, parent);
    toggle->setOnlyAsks(true);
    // Lets the switch take keyboard focus by Tab as well as by click.
    toggle->setFocusPolicy(Qt::StrongFocus);
    return toggle;
}

SettingRow::SettingRow(const QString& title, const QString& detail, QWidget* control, QWidget* parent)
    : RoundedPanel(palette::withOpacity(colors::kRow, 0.45), 14, parent), m_control(control)
{
    // A switch says nothing of itself: a screen reader names it by its row.
    if (control && control->accessibleName().isEmpty())
        control->setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    // A little more than the bare inset, so the text does not touch the rounded edge.
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(textLabel(title, styledFont(TextStyle::callout, QFont::DemiBold, FontDesign::rounded),
                               colors::kPrimaryText, false, this));
    // Kept in a member, unlike the title label, and made to wrap, so a long detail makes the row
    // taller.
    m_detail = textLabel(detail, styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded),
                         colors::kSecondaryText, true, this);
    texts->addWidget(m_detail);
    // The texts take all spare width through their stretch of 1, while the control, with stretch
    // 0, stays at the right.
    row->addLayout(texts, 1);
    // The row now owns the control, whatever parent it was made with, and deletes it along with
    // itself.
    control->setParent(this);
    row->addWidget(control, 0, Qt::AlignVCenter);
}

} // namespace vesper::ui::settings
