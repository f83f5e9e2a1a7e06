#include "ui/rules/RuleCard.h"

#include "ui/rules/RulesPalette.h"
#include "ui/rules/RulesPanelParts.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/CardColumn.h"
#include "ui/widgets/IconButtonName.h"
#include "ui/widgets/PlainTextLabel.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vesper::ui {

namespace {

constexpr int kCardInset = 12;
/// The least width a rule card keeps for its lines beside its pills.
constexpr int kLeastLinesWidth = 150;

/// The corner xmark: a circle of sand half outside the card.
class CornerButton final : public QAbstractButton
{
public:
    explicit CornerButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(rulesPalette::kSand);
        painter.drawEllipse(QRectF(rect()));
        painter.drawPixmap(QPoint(5, 5), tintedIcon(QStringLiteral("xmark"), rulesPalette::kTaupe, 8));
    }
};

/// The usage bar: a sand track and a forest fill of the progress.
class UsageBar final : public QWidget
{
public:
    explicit UsageBar(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(4);
        setMaximumWidth(120);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setProgress(double progress)
    {
        m_progress = std::clamp(progress, 0.0, 1.0);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(rulesPalette::kSand);
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
        painter.setBrush(palette::withOpacity(rulesPalette::kForest, 0.7));
        painter.drawRoundedRect(QRectF(0, 0, m_progress * width(), height()), 2, 2);
    }

private:
    double m_progress = 0;
};
void setPill(CapsuleButton* button, const std::optional<PillContent>& pill)
{
    button->setVisible(pill.has_value());
    if (!pill)
        return;
    button->setText(pill->text);
    button->setEnabled(pill->enabled);
    button->setForeground(palette::withOpacity(rulesPalette::kForest, pill->opacity));
    button->setFill(palette::withOpacity(rulesPalette::kSand, pill->opacity));
}

} // namespace

RuleCard::RuleCard(bool isOneTime, QWidget* parent) : QWidget(parent), m_isOneTime(isOneTime)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kCardInset, 10, kCardInset, 10);
    row->setSpacing(10);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    // The cards sit in no styled widget: their labels are coloured by palette, as a style sheet would colour them,
    // without styling each label of every card made anew.
    constexpr LabelColoring kByPalette = LabelColoring::palette;
    m_title = rulesElidingLabel(TextStyle::callout, QFont::DemiBold, rulesPalette::kEspresso, this);
    m_state = rulesPlainLabel(TextStyle::caption2, QFont::DemiBold, FontDesign::standard, rulesPalette::kForest, this,
                              kByPalette);
    titleLine->addWidget(m_title);
    titleLine->addWidget(m_state);
    titleLine->addStretch(1);
    lines->addLayout(titleLine);
    m_detail =
        rulesPlainLabel(TextStyle::caption, QFont::Normal, FontDesign::rounded, rulesPalette::kTaupe, this, kByPalette);
    lines->addWidget(m_detail);
    m_disabled = rulesPlainLabel(TextStyle::caption2, QFont::Normal, FontDesign::standard, rulesPalette::kTaupe, this,
                                 kByPalette);
    lines->addWidget(m_disabled);
    m_usageBar = new UsageBar(this);
    lines->addSpacing(2);
    lines->addWidget(m_usageBar);
    m_strict = rulesPlainLabel(TextStyle::caption2, QFont::Normal, FontDesign::standard, rulesPalette::kTaupe, this,
                               kByPalette);
    m_strict->setWordWrap(true);
    lines->addWidget(m_strict);
    m_breaks = rulesPlainLabel(TextStyle::caption2, QFont::Normal, FontDesign::standard, rulesPalette::kTaupe, this,
                               kByPalette);
    lines->addWidget(m_breaks);
    row->addLayout(lines, 1);
    // The lines give way to the buttons beside them in a narrow window instead of pushing the card past its column.
    for (QLabel* label : {m_detail, m_disabled, m_breaks})
        label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());

    m_lines = lines;
    m_pills = new QWidget(this);
    auto* pills = new QHBoxLayout(m_pills);
    pills->setContentsMargins(0, 0, 0, 0);
    pills->setSpacing(10);
    m_break = rulesChipButton(m_pills);
    m_unlock = rulesChipButton(m_pills);
    pills->addWidget(m_break, 0, Qt::AlignTop);
    pills->addWidget(m_unlock, 0, Qt::AlignTop);
    if (isOneTime) {
        m_edit = rulesChipButton(m_pills);
        m_edit->setText(QStringLiteral("Edit"));
        m_edit->setIconName(QStringLiteral("pencil"), 11);
        pills->addWidget(m_edit, 0, Qt::AlignTop);
        connect(m_edit, &QAbstractButton::clicked, this, &RuleCard::editClicked);
    }
    row->addWidget(m_pills, 0, Qt::AlignTop);
    m_corner = new CornerButton(this);
    // The recurring card's xmark leads to the rule's options, deleting among them.
    nameIconButton(m_corner, isOneTime ? QStringLiteral("Delete Block") : QStringLiteral("Delete Rule"));
    connect(m_break, &QAbstractButton::clicked, this, &RuleCard::breakClicked);
    connect(m_unlock, &QAbstractButton::clicked, this, &RuleCard::unlockClicked);
    connect(m_corner, &QAbstractButton::clicked, this, &RuleCard::cornerClicked);
}

void RuleCard::setContent(const RuleCardContent& content)
{
    // Most redraws change nothing on most cards: those are left alone.
    if (m_hasContent && content == m_content)
        return;
    const bool accentChanged = !m_hasContent || content.stateIsAccent != m_content.stateIsAccent;
    m_hasContent = true;
    m_content = content;
    m_title->setText(content.title);
    m_state->setVisible(!content.stateText.isEmpty());
    m_state->setText(content.stateText);
    if (accentChanged)
        setLabelColor(m_state, content.stateIsAccent ? rulesPalette::kForest : rulesPalette::kTaupe);
    m_detail->setText(content.detailLine);
    setRulesOptionalText(m_disabled, content.disabledLine);
    m_usageBar->setVisible(content.usageProgress.has_value());
    if (content.usageProgress)
        static_cast<UsageBar*>(m_usageBar)->setProgress(*content.usageProgress);
    setRulesOptionalText(m_strict, content.strictLine);
    setRulesOptionalText(m_breaks, content.breaksLine);
    setPill(m_break, content.breakPill);
    setPill(m_unlock, content.unlockPill);
    m_corner->setVisible(content.showsCornerButton);
    // The pills end before the corner button, beside it rather than under it.
    QMargins margins = layout()->contentsMargins();
    margins.setRight(content.showsCornerButton ? kCardInset + m_corner->width() : kCardInset);
    layout()->setContentsMargins(margins);
    m_pills->setVisible(content.breakPill || content.unlockPill || m_edit);
    placePills(width());
    placeCorner();
}

int RuleCard::heightAt(int width)
{
    placePills(width);
    return cardHeightAt(this, width);
}

bool RuleCard::pillsGoBelowAt(int width) const
{
    // Beside the lines while these keep a readable width; below them in a narrow column.
    const QMargins margins = layout()->contentsMargins();
    const int besideWidth = width - margins.left() - margins.right() - layout()->spacing() -
                            (m_pills->isVisibleTo(this) ? m_pills->sizeHint().width() : 0);
    return besideWidth < kLeastLinesWidth;
}

void RuleCard::placePills(int width)
{
    const bool below = pillsGoBelowAt(width);
    if (below == m_pillsBelow && (m_lines->indexOf(m_pills) >= 0 || layout()->indexOf(m_pills) >= 0))
        return;
    m_pillsBelow = below;
    m_lines->removeWidget(m_pills);
    layout()->removeWidget(m_pills);
    if (below)
        m_lines->addWidget(m_pills, 0, Qt::AlignLeft);
    else
        static_cast<QHBoxLayout*>(layout())->addWidget(m_pills, 0, Qt::AlignTop);
}

void RuleCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kRulesCardFill);
}

void RuleCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePills(width());
    placeCorner();
}

void RuleCard::placeCorner()
{
    // Inside the card's own bounds, so that nothing clips it; it sits in the top-trailing corner.
    m_corner->move(width() - m_corner->width() - 1, 1);
    m_corner->raise();
}

} // namespace vesper::ui
