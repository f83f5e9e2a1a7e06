/*
 * Builds the cards, headers and buttons of the rules page and fills them with content. A card
 * makes its labels and buttons once, in its constructor; setContent can then run again and again,
 * comparing the new content with the stored copy and showing, hiding or rewriting parts. Only a
 * group's target icons are thrown away and remade, and only when needed. A rule card's arrangement
 * depends on its width as well as its content, so setContent and resizeEvent both end in
 * placePills and placeCorner. Clicks leave the cards as signals and change no state here.
 */
#include "ui/rules/RulesPanelCards.h"

#include "platform/PlainText.h"
#include "ui/main/ApplicationIconCache.h"
#include "ui/main/MainWidgets.h"
#include "ui/main/TimelineWebsiteIconStore.h"
#include "ui/rules/RulesPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vesper::ui {

namespace {

// Shared by both kinds of card and by the dimmed trash button, whose square therefore nearly
// merges with the card behind it.
const QColor kCardFill = palette::srgb(0.976, 0.961, 0.937);
// The side margins of a rule card. The right one grows by the corner button's width while that
// button shows: 12 + 18 = 30.
constexpr int kCardInset = 12;
/// The least width a rule card keeps for its lines beside its pills.
constexpr int kLeastLinesWidth = 150;

// The label starts empty, since setContent supplies the text. Its colour is set through a style
// sheet, so a later recolouring passes the same LabelColoring mode, as RuleCard::setContent does
// for the state label.
QLabel* plainLabel(TextStyle style, QFont::Weight weight, FontDesign design, const QColor& color, QWidget* parent)
{
    // Names and hosts come from the user: never read as markup.
    return plainTextLabel(QString(), styledFont(style, weight, design), color, parent, LabelColoring::styleSheet);
}

/// A one-line label of the user's text that ends in an ellipsis where its row is too narrow.
QLabel* elidingLabel(TextStyle style, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new ElidingLabel(parent);
    // This label is not made by plainTextLabel, so the format is set here: by default a QLabel
    // guesses, and would render text that looks like HTML.
    label->setTextFormat(Qt::PlainText);
    label->setFont(styledFont(style, weight, FontDesign::rounded));
    setLabelColor(label, color);
    return label;
}

// Gives the pills and Edit buttons one look. The caller sets the text, and setPill later replaces
// both colours with faded ones where a pill asks for it.
CapsuleButton* chipButton(QWidget* parent)
{
    auto* button = new CapsuleButton(parent);
    button->setFill(rulesPalette::kSand);
    button->setForeground(rulesPalette::kForest);
    button->setLabelFont(styledFont(TextStyle::caption, QFont::DemiBold, FontDesign::rounded));
    button->setPadding(10, 5);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

/// An 18 × 18 target icon: the image clipped to a rounded square, or a symbol on sand.
class TargetIcon final : public QWidget
{
public:
    // An absent image and a null pixmap are treated alike: both lead paintEvent to the symbol, so
    // callers can pass on a lookup's result unchecked.
    TargetIcon(std::optional<QPixmap> image, const QString& symbol, QWidget* parent)
        : QWidget(parent), m_image(std::move(image)), m_symbol(symbol)
    {
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 4, 4);
        if (m_image && !m_image->isNull()) {
            painter.setClipPath(clip);
            // The pixmap is stretched to the full 18 × 18 square whatever its proportions. The
            // sand is not painted on this path, so transparent parts of an image show the card.
            painter.drawPixmap(rect(), *m_image);
            return;
        }
        painter.fillPath(clip, rulesPalette::kSand);
        const QPixmap glyph = tintedIcon(m_symbol, rulesPalette::kTaupe, 10);
        // Centres the 10-pixel glyph: (18 - 10) / 2 leaves 4 pixels on each side.
        painter.drawPixmap(QPoint((width() - 10) / 2, (height() - 10) / 2), glyph);
    }

private:
    std::optional<QPixmap> m_image;
    QString m_symbol;
};

/// The trash button of a group card, dimmed while the group is in use.
class TrashButton final : public QAbstractButton
{
public:
    explicit TrashButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(26, 26);
        setCursor(Qt::PointingHandCursor);
    }
    // Changes the look only. The button stays enabled, so its tooltip still works and a click on a
    // dimmed button still reaches deleteClicked; a handler must not take the click as proof that
    // the group may go.
    void setCanDelete(bool canDelete)
    {
        m_canDelete = canDelete;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // This opacity multiplies with the ink's own, so the dimmed trash symbol ends up at about
        // 0.85 × 0.45 = 0.38, fainter than the square around it.
        painter.setOpacity(m_canDelete ? 1.0 : 0.85);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_canDelete ? rulesPalette::kSand : kCardFill);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        const QColor ink = palette::withOpacity(rulesPalette::kTaupe, m_canDelete ? 1.0 : 0.45);
        painter.drawPixmap(QPoint(6, 6), tintedIcon(QStringLiteral("trash"), ink, 14));
    }

private:
    bool m_canDelete = true;
};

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
        // With the expanding policy below, the bar fills a narrow column but stops at 120 pixels
        // in a wide one.
        setMaximumWidth(120);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setProgress(double progress)
    {
        // Keeps the fill inside the track: a progress of 1.3 draws a full bar, and a negative one
        // draws none.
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
        // The fill is computed from the current width at paint time, so a resize needs no new
        // setProgress: 0.25 on a 120-pixel bar fills 30 pixels.
        painter.drawRoundedRect(QRectF(0, 0, m_progress * width(), height()), 2, 2);
    }

private:
    double m_progress = 0;
};

// An absent text hides the label instead of emptying it, because a hidden widget takes no room in
// its layout and an empty label would still hold a line. The old text stays in the hidden label,
// so check visibility before reading it.
void setOptionalText(QLabel* label, const std::optional<QString>& text)
{
    label->setVisible(text.has_value());
    if (text)
        label->setText(*text);
}

// An absent pill is only hidden and keeps its former text and state. A present one sets every
// property that varies, so nothing remains from the item the card showed before.
void setPill(CapsuleButton* button, const std::optional<PillContent>& pill)
{
    button->setVisible(pill.has_value());
    if (!pill)
        return;
    button->setText(pill->text);
    button->setEnabled(pill->enabled);
    // Label and fill fade together by the pill's opacity, which is separate from whether the pill
    // can be clicked.
    button->setForeground(palette::withOpacity(rulesPalette::kForest, pill->opacity));
    button->setFill(palette::withOpacity(rulesPalette::kSand, pill->opacity));
}

} // namespace

// The checked state stands for an open section. It starts open, and QAbstractButton toggles it on
// a click, which also turns the chevron.
SectionHeader::SectionHeader(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setCheckable(true);
    setChecked(true);
    setCursor(Qt::PointingHandCursor);
    setFont(styledFont(TextStyle::headline, QFont::Normal, FontDesign::serif));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SectionHeader::sizeHint() const
{
    // The 16 pixels are the chevron's column and must match the left inset of the text in
    // paintEvent, or the title is cut off. The height leaves room for the chevron even with a
    // small font: a font height of 12 gives 14 + 4 = 18.
    return {16 + fontMetrics().horizontalAdvance(text()), std::max(fontMetrics().height(), 14) + 4};
}

void SectionHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPixmap chevron = tintedIcon(QStringLiteral("chevron-right"), rulesPalette::kTaupe, 10);
    painter.save();
    // Moves the origin to the chevron's centre, so that the rotation turns it in place; the
    // 10-pixel pixmap is then drawn from (-5, -5). A quarter turn clockwise makes the
    // right-pointing chevron point down.
    painter.translate(5, height() / 2.0);
    if (isChecked())
        painter.rotate(90);
    painter.drawPixmap(QPointF(-5, -5), chevron);
    painter.restore();
    painter.setFont(font());
    painter.setPen(rulesPalette::ink(rulesPalette::kEspresso, palette()));
    painter.drawText(rect().adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

GroupRow::GroupRow(QWidget* parent) : RoundedPanel(kCardFill, 14, parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_name = elidingLabel(TextStyle::callout, QFont::DemiBold, rulesPalette::kEspresso, this);
    m_summary = elidingLabel(TextStyle::caption, QFont::Normal, rulesPalette::kTaupe, this);
    // The strip and the summary share one place under the name: setContent shows the strip when
    // the group has icon targets and the summary when it has none.
    m_icons = new QWidget(this);
    // Icons past the row's width are cut rather than push the row's buttons out of the column.
    m_icons->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* iconLine = new QHBoxLayout(m_icons);
    iconLine->setContentsMargins(0, 0, 0, 0);
    iconLine->setSpacing(6);
    // The icons get a layout of their own inside the strip's, so they can be cleared without
    // touching the keyword label. setContent finds it as item 0 of the strip's layout, so nothing
    // may be inserted before it.
    auto* iconRow = new QHBoxLayout;
    iconRow->setSpacing(4);
    iconLine->addLayout(iconRow);
    m_keywords = plainLabel(TextStyle::caption, QFont::Medium, FontDesign::rounded, rulesPalette::kTaupe, m_icons);
    iconLine->addWidget(m_keywords);
    iconLine->addStretch(1);
    texts->addWidget(m_name);
    texts->addWidget(m_summary);
    texts->addWidget(m_icons);
    row->addLayout(texts, 1);

    // Held as a CapsuleButton here because the icon can't be set through m_edit, which is a plain
    // QAbstractButton pointer.
    auto* edit = chipButton(this);
    edit->setText(QStringLiteral("Edit"));
    edit->setIconName(QStringLiteral("pencil"), 11);
    m_edit = edit;
    m_delete = new TrashButton(this);
    // The tooltip tells whether the group can go; the name says what the button is.
    m_delete->setAccessibleName(QStringLiteral("Delete Group"));
    row->addWidget(m_edit, 0, Qt::AlignVCenter);
    row->addWidget(m_delete, 0, Qt::AlignVCenter);
    connect(m_edit, &QAbstractButton::clicked, this, &GroupRow::editClicked);
    connect(m_delete, &QAbstractButton::clicked, this, &GroupRow::deleteClicked);
}

void GroupRow::setContent(const GroupRowContent& content, TimelineWebsiteIconStore* iconStore)
{
    // Must be worked out before m_content is overwritten. The "drawn" property is unset on a new
    // row, which forces the first fill even if the content equals the default one. Equal targets
    // keep their existing icons, so an image loaded since then appears only if the property is
    // cleared before the next call.
    const bool iconsChanged = content.iconTargets != m_content.iconTargets || m_icons->property("drawn").isNull();
    if (!iconsChanged && content == m_content)
        return;
    m_content = content;
    m_name->setText(content.name);
    m_summary->setText(content.summaryText);
    m_summary->setVisible(content.iconTargets.isEmpty());
    m_icons->setVisible(!content.iconTargets.isEmpty());
    // The keyword count sits inside the icon strip, so it is seen only when the group also has
    // icon targets.
    setOptionalText(m_keywords, content.keywordCountText);
    // The cast holds because the constructor always puts a TrashButton here; the header can't name
    // the type, which is local to this file.
    static_cast<TrashButton*>(m_delete)->setCanDelete(content.canDelete);
    m_delete->setToolTip(content.deleteTooltip);
    if (!iconsChanged)
        return;
    m_icons->setProperty("drawn", true);
    auto* iconRow = static_cast<QHBoxLayout*>(m_icons->layout()->itemAt(0)->layout());
    // takeAt hands over the layout item but not its widget, which would stay on the strip as a
    // child. The widget is deleted first because it is reached through the item. An empty layout
    // returns null and ends the loop.
    while (QLayoutItem* item = iconRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const GroupIconTarget& target : content.iconTargets) {
        std::optional<QPixmap> image;
        QString symbol = QStringLiteral("app-fill");
        if (target.kind == GroupIconTarget::Kind::app) {
            image = ApplicationIconCache::shared().icon(target.key);
        } else {
            symbol = QStringLiteral("globe");
            // Without a store a website keeps its globe and nothing is requested. With one, a host
            // that has no entry yet is requested and shows the globe for now; a host with an entry
            // is not requested again.
            if (iconStore) {
                if (iconStore->iconsByHost().contains(target.key))
                    image = iconStore->iconsByHost().value(target.key);
                else
                    iconStore->loadIcon(target.key);
            }
        }
        auto* icon = new TargetIcon(image, symbol, m_icons);
        // Qt shows tooltip text that looks like HTML as rich text, so the target's text is passed
        // through plainTextToolTip first.
        icon->setToolTip(platform::plainTextToolTip(target.tooltip));
        icon->setObjectName(target.id());
        iconRow->addWidget(icon);
    }
}

// Builds all lines for both kinds of card and leaves it to setContent to hide the unused ones.
// Only a one-time card gets an Edit pill; on a recurring card m_edit stays null, and setContent
// relies on that.
RuleCard::RuleCard(bool isOneTime, QWidget* parent) : QWidget(parent), m_isOneTime(isOneTime)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kCardInset, 10, kCardInset, 10);
    row->setSpacing(10);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    m_title = elidingLabel(TextStyle::callout, QFont::DemiBold, rulesPalette::kEspresso, this);
    m_state = plainLabel(TextStyle::caption2, QFont::DemiBold, FontDesign::standard, rulesPalette::kForest, this);
    titleLine->addWidget(m_title);
    titleLine->addWidget(m_state);
    titleLine->addStretch(1);
    lines->addLayout(titleLine);
    m_detail = plainLabel(TextStyle::caption, QFont::Normal, FontDesign::rounded, rulesPalette::kTaupe, this);
    lines->addWidget(m_detail);
    m_disabled = plainLabel(TextStyle::caption2, QFont::Normal, FontDesign::standard, rulesPalette::kTaupe, this);
    lines->addWidget(m_disabled);
    m_usageBar = new UsageBar(this);
    lines->addSpacing(2);
    lines->addWidget(m_usageBar);
    m_strict = plainLabel(TextStyle::caption2, QFont::Normal, FontDesign::standard, rulesPalette::kTaupe, this);
    // The only line that wraps, so with this text showing the card's height depends on its width.
    m_strict->setWordWrap(true);
    lines->addWidget(m_strict);
    m_breaks = plainLabel(TextStyle::caption2, QFont::Normal, FontDesign::standard, rulesPalette::kTaupe, this);
    lines->addWidget(m_breaks);
    row->addLayout(lines, 1);
    // The lines give way to the buttons beside them in a narrow window instead of pushing the card past its column.
    for (QLabel* label : {m_detail, m_disabled, m_breaks})
        label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());

    // Kept because placePills moves the pills into this column when the card is narrow.
    m_lines = lines;
    // One container for all pills, so they can be measured, hidden and moved between the layouts
    // as a unit.
    m_pills = new QWidget(this);
    auto* pills = new QHBoxLayout(m_pills);
    pills->setContentsMargins(0, 0, 0, 0);
    pills->setSpacing(10);
    m_break = chipButton(m_pills);
    m_unlock = chipButton(m_pills);
    pills->addWidget(m_break, 0, Qt::AlignTop);
    pills->addWidget(m_unlock, 0, Qt::AlignTop);
    if (isOneTime) {
        m_edit = chipButton(m_pills);
        m_edit->setText(QStringLiteral("Edit"));
        m_edit->setIconName(QStringLiteral("pencil"), 11);
        pills->addWidget(m_edit, 0, Qt::AlignTop);
        connect(m_edit, &QAbstractButton::clicked, this, &RuleCard::editClicked);
    }
    row->addWidget(m_pills, 0, Qt::AlignTop);
    // Belongs to no layout: placeCorner positions it by hand, and setContent widens the right
    // margin to keep the other widgets clear of it.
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
    // Compared before m_content is replaced. The style sheet is set again only when the accent
    // changes, while a card without content yet always gets its colour.
    const bool accentChanged = !m_hasContent || content.stateIsAccent != m_content.stateIsAccent;
    // Without this flag, a first content equal to a default-constructed one would count as
    // unchanged and the card would never be filled.
    m_hasContent = true;
    m_content = content;
    m_title->setText(content.title);
    m_state->setVisible(!content.stateText.isEmpty());
    m_state->setText(content.stateText);
    if (accentChanged)
        setLabelColor(m_state, content.stateIsAccent ? rulesPalette::kForest : rulesPalette::kTaupe,
                      LabelColoring::styleSheet);
    m_detail->setText(content.detailLine);
    setOptionalText(m_disabled, content.disabledLine);
    m_usageBar->setVisible(content.usageProgress.has_value());
    if (content.usageProgress)
        static_cast<UsageBar*>(m_usageBar)->setProgress(*content.usageProgress);
    setOptionalText(m_strict, content.strictLine);
    setOptionalText(m_breaks, content.breaksLine);
    setPill(m_break, content.breakPill);
    setPill(m_unlock, content.unlockPill);
    m_corner->setVisible(content.showsCornerButton);
    // The pills end before the corner button, beside it rather than under it.
    QMargins margins = layout()->contentsMargins();
    margins.setRight(content.showsCornerButton ? kCardInset + m_corner->width() : kCardInset);
    layout()->setContentsMargins(margins);
    // A one-time card always shows the container, because its Edit pill is always there; a
    // recurring card shows it only when it has a break or unlock pill.
    m_pills->setVisible(content.breakPill || content.unlockPill || m_edit);
    // Has to come after the pill texts, the margins and the container's visibility are set, since
    // the available width is computed from all three.
    placePills();
    placeCorner();
}

void RuleCard::placePills()
{
    // Beside the lines while these keep a readable width; below them in a narrow column.
    const QMargins margins = layout()->contentsMargins();
    // The width left for the lines if the pills stood beside them. A card 320 wide with margins 12
    // and 30, spacing 10 and pills of 100 leaves 168, so they stay beside; at 300 it leaves 148,
    // under 150, and they go below. isVisibleTo is used because isVisible would be false until the
    // card itself is on screen. Where the pills stand now plays no part, so the result can't flip
    // back and forth at one width.
    const int besideWidth = width() - margins.left() - margins.right() - layout()->spacing() -
                            (m_pills->isVisibleTo(this) ? m_pills->sizeHint().width() : 0);
    const bool below = besideWidth < kLeastLinesWidth;
    // Skips the move when the pills already stand in the right place, which spares a new layout on
    // most resize steps. The indexOf checks make sure they are in one of the two layouts at all.
    if (below == m_pillsBelow && (m_lines->indexOf(m_pills) >= 0 || layout()->indexOf(m_pills) >= 0))
        return;
    m_pillsBelow = below;
    // Taken out of both layouts, since removing a widget from a layout that doesn't hold it does
    // nothing. The pills remain a child of the card throughout and are then appended last: under
    // the lines, or to their right.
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
    painter.fillRect(rect(), kCardFill);
}

// A new width can change the side the pills belong on, and it moves the card's right edge, which
// no layout follows for the corner button.
void RuleCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePills();
    placeCorner();
}

// On a card 300 wide the button's left edge lands at 300 - 18 - 1 = 281, while the widened margin
// ends the other content at 270, so the two don't overlap.
void RuleCard::placeCorner()
{
    // Inside the card's own bounds, so that nothing clips it; it sits in the top-trailing corner.
    m_corner->move(width() - m_corner->width() - 1, 1);
    // Keeps the button above the card's other children, so that none of them covers it or takes
    // its clicks.
    m_corner->raise();
}

// The expanding policy lets the button take the full width of its column, while its height stays
// at the size hint.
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

// Goes through plainLabel, so the text is shown literally, and uses the same muted colour as the
// cards' secondary lines.
QLabel* rulesHeading(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(TextStyle::caption, QFont::DemiBold, FontDesign::rounded, rulesPalette::kTaupe, parent);
    label->setText(text);
    return label;
}

} // namespace vesper::ui
