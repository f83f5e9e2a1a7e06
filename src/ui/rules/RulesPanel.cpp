#include "ui/rules/RulesPanel.h"

#include "blocking/rules/GroupOperations.h"
#include "blocking/rules/RecurringActivity.h"
#include "platform/PlainText.h"
#include "tracker/AppUsageTracker.h"
#include "ui/main/Alert.h"
#include "ui/main/ApplicationIconCache.h"
#include "ui/main/MainWidgets.h"
#include "ui/main/TimelineWebsiteIconStore.h"
#include "ui/rules/BlockSheet.h"
#include "ui/rules/RulesOrders.h"
#include "ui/rules/RulesPalette.h"
#include "ui/rules/RulesPanelSheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace vesper::ui {

namespace {

const QColor kCardFill = palette::srgb(0.976, 0.961, 0.937);
constexpr int kCardInset = 12;
/// The least width a rule card keeps for its lines beside its pills.
constexpr int kLeastLinesWidth = 150;

QLabel* plainLabel(TextStyle style, QFont::Weight weight, FontDesign design, const QColor& color, QWidget* parent)
{
    // Names and hosts come from the user: never read as markup.
    return plainTextLabel(QString(), styledFont(style, weight, design), color, parent, LabelColoring::styleSheet);
}

/// A one-line label of the user's text that ends in an ellipsis where its row is too narrow.
QLabel* elidingLabel(TextStyle style, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new ElidingLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(styledFont(style, weight, FontDesign::rounded));
    setLabelColor(label, color);
    return label;
}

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

CapsuleButton* wideButton(const QString& text, const QString& icon, QWidget* parent)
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

QLabel* heading(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(TextStyle::caption, QFont::DemiBold, FontDesign::rounded, rulesPalette::kTaupe, parent);
    label->setText(text);
    return label;
}

/// An 18 × 18 target icon: the image clipped to a rounded square, or a symbol on sand.
class TargetIcon final : public QWidget
{
public:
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
            painter.drawPixmap(rect(), *m_image);
            return;
        }
        painter.fillPath(clip, rulesPalette::kSand);
        const QPixmap glyph = tintedIcon(m_symbol, rulesPalette::kTaupe, 10);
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

void setOptionalText(QLabel* label, const std::optional<QString>& text)
{
    label->setVisible(text.has_value());
    if (text)
        label->setText(*text);
}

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

/// Puts the widgets into the layout in this order from the start, moving only those out of place.
void arrange(QVBoxLayout* layout, const QList<QWidget*>& widgets)
{
    for (qsizetype index = 0; index < widgets.size(); ++index) {
        if (layout->indexOf(widgets[index]) == index)
            continue;
        layout->removeWidget(widgets[index]);
        layout->insertWidget(static_cast<int>(index), widgets[index]);
    }
}

/// Drops the cards whose items are gone.
template <typename Card> void dropMissing(QHash<QUuid, Card*>& cards, const QSet<QUuid>& present)
{
    for (auto it = cards.begin(); it != cards.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        it = cards.erase(it);
    }
}

QString groupNameIn(const QHash<QUuid, const AppGroup*>& groupsById, const QUuid& id)
{
    const AppGroup* group = groupsById.value(id);
    return group ? group->name : QStringLiteral("Deleted Group");
}

} // namespace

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
    return {16 + fontMetrics().horizontalAdvance(text()), std::max(fontMetrics().height(), 14) + 4};
}

void SectionHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPixmap chevron = tintedIcon(QStringLiteral("chevron-right"), rulesPalette::kTaupe, 10);
    painter.save();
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
    m_icons = new QWidget(this);
    // Icons past the row's width are cut rather than push the row's buttons out of the column.
    m_icons->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* iconLine = new QHBoxLayout(m_icons);
    iconLine->setContentsMargins(0, 0, 0, 0);
    iconLine->setSpacing(6);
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
    const bool iconsChanged = content.iconTargets != m_content.iconTargets || m_icons->property("drawn").isNull();
    if (!iconsChanged && content == m_content)
        return;
    m_content = content;
    m_name->setText(content.name);
    m_summary->setText(content.summaryText);
    m_summary->setVisible(content.iconTargets.isEmpty());
    m_icons->setVisible(!content.iconTargets.isEmpty());
    setOptionalText(m_keywords, content.keywordCountText);
    static_cast<TrashButton*>(m_delete)->setCanDelete(content.canDelete);
    m_delete->setToolTip(content.deleteTooltip);
    if (!iconsChanged)
        return;
    m_icons->setProperty("drawn", true);
    auto* iconRow = static_cast<QHBoxLayout*>(m_icons->layout()->itemAt(0)->layout());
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
            if (iconStore) {
                if (iconStore->iconsByHost().contains(target.key))
                    image = iconStore->iconsByHost().value(target.key);
                else
                    iconStore->loadIcon(target.key);
            }
        }
        auto* icon = new TargetIcon(image, symbol, m_icons);
        icon->setToolTip(platform::plainTextToolTip(target.tooltip));
        icon->setObjectName(target.id());
        iconRow->addWidget(icon);
    }
}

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
    m_strict->setWordWrap(true);
    lines->addWidget(m_strict);
    m_breaks = plainLabel(TextStyle::caption2, QFont::Normal, FontDesign::standard, rulesPalette::kTaupe, this);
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
    m_pills->setVisible(content.breakPill || content.unlockPill || m_edit);
    placePills();
    placeCorner();
}

void RuleCard::placePills()
{
    // Beside the lines while these keep a readable width; below them in a narrow column.
    const QMargins margins = layout()->contentsMargins();
    const int besideWidth = width() - margins.left() - margins.right() - layout()->spacing() -
                            (m_pills->isVisibleTo(this) ? m_pills->sizeHint().width() : 0);
    const bool below = besideWidth < kLeastLinesWidth;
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
    painter.fillRect(rect(), kCardFill);
}

void RuleCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePills();
    placeCorner();
}

void RuleCard::placeCorner()
{
    // Inside the card's own bounds, so that nothing clips it; it sits in the top-trailing corner.
    m_corner->move(width() - m_corner->width() - 1, 1);
    m_corner->raise();
}

AppBlockingView::AppBlockingView(AppUsageTracker& tracker, Options options, QWidget* parent)
    : QWidget(parent), m_tracker(tracker), m_options(std::move(options))
{
    setObjectName(QStringLiteral("appBlockingView"));
    if (m_options.loadsFavicons)
        m_iconStore = new TimelineWebsiteIconStore([this] { return m_tracker.now(); }, this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);

    m_createGroup = wideButton(QStringLiteral("Create New App Group"), QStringLiteral("plus-circle-fill"), this);
    stack->addWidget(m_createGroup);

    auto* groups = new QVBoxLayout;
    groups->setSpacing(8);
    m_groupsHeader = new SectionHeader(QStringLiteral("App Groups"), this);
    groups->addWidget(m_groupsHeader);
    m_noGroups = heading(QStringLiteral("No app groups yet."), this);
    m_noGroups->setFont(styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded));
    groups->addWidget(m_noGroups);
    m_groupsScroll = transparentScrollArea(this);
    m_groupsScroll->setObjectName(QStringLiteral("appGroupsList"));
    m_groupsList = new QWidget;
    m_groupsLayout = new QVBoxLayout(m_groupsList);
    m_groupsLayout->setContentsMargins(0, 0, 0, 0);
    m_groupsLayout->setSpacing(8);
    m_groupsLayout->addStretch(1);
    m_groupsScroll->setWidget(m_groupsList);
    groups->addWidget(m_groupsScroll);
    stack->addLayout(groups);

    m_block = wideButton(QStringLiteral("Block App Group"), QStringLiteral("shield-lefthalf-filled"), this);
    stack->addWidget(m_block);

    auto* rules = new QVBoxLayout;
    rules->setSpacing(8);
    m_rulesHeader = new SectionHeader(QStringLiteral("Block Rules"), this);
    rules->addWidget(m_rulesHeader);
    m_noRules = heading(QStringLiteral("No block rules yet."), this);
    m_noRules->setFont(styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded));
    rules->addWidget(m_noRules);
    m_rulesList = new QWidget(this);
    m_rulesLayout = new QVBoxLayout(m_rulesList);
    m_rulesLayout->setContentsMargins(0, 0, 0, 0);
    m_rulesLayout->setSpacing(10);
    m_oneTimeHeading = heading(QStringLiteral("One-Time Blocks"), m_rulesList);
    m_recurringHeading = heading(QStringLiteral("Recurring Rules"), m_rulesList);
    m_recurringHeading->setContentsMargins(0, 4, 0, 0);
    m_rulesLayout->addWidget(m_oneTimeHeading);
    m_rulesLayout->addWidget(m_recurringHeading);
    rules->addWidget(m_rulesList);
    stack->addLayout(rules);
    stack->addStretch(1);

    connect(m_createGroup, &QAbstractButton::clicked, this, [this] { openGroupSheet(std::nullopt); });
    connect(m_block, &QAbstractButton::clicked, this, [this] { openBlockSheet(std::nullopt); });
    connect(m_groupsHeader, &QAbstractButton::clicked, this, [this] { toggleSection(m_groupsExpanded); });
    connect(m_rulesHeader, &QAbstractButton::clicked, this, [this] { toggleSection(m_rulesExpanded); });
    connect(&m_tracker, &AppUsageTracker::publishedFieldChanged, this, [this](AppUsageTracker::Field field) {
        using Field = AppUsageTracker::Field;
        switch (field) {
        case Field::AppGroups:
        case Field::SessionBlocks:
        case Field::RecurringBlocks:
        case Field::ActiveRecurringBlockIDs:
        case Field::UsageLimitProgressByRecurringBlockID:
        case Field::HardBlockSettings:
        case Field::LastRefresh:
            m_pendingRefresh.schedule();
            break;
        default:
            break;
        }
    });
    if (m_iconStore)
        connect(m_iconStore, &TimelineWebsiteIconStore::iconsChanged, this, [this] {
            // Icons are drawn once per row; a new favicon redraws the rows of its groups.
            for (GroupRow* row : std::as_const(m_groupRows))
                row->iconStrip()->setProperty("drawn", QVariant());
            m_pendingRefresh.schedule();
        });
    refresh();
}

AppBlockingView::~AppBlockingView()
{
    if (m_presented)
        delete m_presented.data();
}

void AppBlockingView::refreshNow()
{
    if (m_pendingRefresh.isScheduled())
        refresh();
}

void AppBlockingView::refresh()
{
    m_pendingRefresh.done();
    ++m_refreshCount;
    QHash<QUuid, const AppGroup*> groupsById;
    groupsById.reserve(m_tracker.appGroups().size());
    for (const AppGroup& group : m_tracker.appGroups())
        groupsById.insert(group.id, &group);
    refreshGroups();
    refreshRules(groupsById);
}

void AppBlockingView::refreshGroups()
{
    QList<AppGroup> groups = m_tracker.appGroups();
    sortGroupsByRecentChange(groups);
    // Which groups a block still uses, gathered once instead of a search per group.
    const QSet<QUuid> used = groupsInUse(m_tracker.sessionBlocks(), m_tracker.recurringBlocks(), m_tracker.now());

    QSet<QUuid> present;
    QList<QWidget*> order;
    m_shownGroups.clear();
    for (const AppGroup& group : groups) {
        present.insert(group.id);
        m_shownGroups.insert(group.id, group);
        GroupRow*& row = m_groupRows[group.id];
        if (!row) {
            row = new GroupRow(m_groupsList);
            const QUuid id = group.id;
            connect(row, &GroupRow::editClicked, this, [this, id] { openGroupSheet(m_shownGroups.value(id)); });
            connect(row, &GroupRow::deleteClicked, this, [this, id] { deleteGroupIfFree(m_shownGroups.value(id)); });
        }
        row->setContent(groupRowContent(group, !used.contains(group.id)), m_iconStore);
        order.append(row);
    }
    dropMissing(m_groupRows, present);
    m_shownGroupOrder = order;
    arrange(m_groupsLayout, order);

    const bool open = m_groupsExpanded;
    m_noGroups->setVisible(open && groups.isEmpty());
    m_groupsScroll->setVisible(open && !groups.isEmpty());
    fitGroupsList();
}

void AppBlockingView::fitGroupsList()
{
    // Up to five cards the list grows with them; from six on it scrolls within 280 points. The rows are measured
    // themselves: one just made is not shown until the next turn of the event loop, and its layout would leave it
    // out.
    int contentHeight = 0;
    int rows = 0;
    const int width = m_groupsScroll->viewport()->width();
    for (QWidget* row : std::as_const(m_shownGroupOrder)) {
        row->show();
        contentHeight += (rows++ > 0 ? m_groupsLayout->spacing() : 0) +
                         (row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height());
    }
    if (rows == 0)
        return;
    const bool scrolls = rows >= 6;
    m_groupsScroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_groupsScroll->setFixedHeight(scrolls ? std::min(contentHeight, 280) : contentHeight);
}

void AppBlockingView::refreshRules(const QHash<QUuid, const AppGroup*>& groupsById)
{
    const Date now = m_tracker.now();
    const QList<SessionBlock> running = runningOneTimeBlocks(m_tracker.sessionBlocks(), now);
    QList<RecurringBlock> rules = m_tracker.recurringBlocks();
    sortRecurringBlocks(rules);

    QList<QWidget*> order;
    const bool grouped = !running.isEmpty() && !rules.isEmpty();
    if (grouped)
        order.append(m_oneTimeHeading);

    QSet<QUuid> present;
    m_shownBlocks.clear();
    for (const SessionBlock& block : running) {
        present.insert(block.id);
        m_shownBlocks.insert(block.id, block);
        RuleCard*& card = m_oneTimeCards[block.id];
        if (!card) {
            card = new RuleCard(true, m_rulesList);
            const QUuid id = block.id;
            connect(card, &RuleCard::breakClicked, this,
                    [this, id] { m_tracker.rules().startBreakForSessionBlock(id); });
            connect(card, &RuleCard::unlockClicked, this,
                    [this, id] { m_tracker.rules().requestStrictUnlockForSessionBlock(id); });
            connect(card, &RuleCard::cornerClicked, this, [this, id] { askToDelete(m_shownBlocks.value(id)); });
            connect(card, &RuleCard::editClicked, this, [this, id] { openEditActiveBlock(m_shownBlocks.value(id)); });
        }
        OneTimeBlockFacts facts;
        facts.block = block;
        facts.groupName = groupNameIn(groupsById, block.groupID);
        facts.now = now;
        facts.isStrictLocked = m_tracker.rules().isSessionBlockStrictLocked(block);
        facts.queuedUnlockDate = queuedStrictUnlockDate(block);
        facts.isOnBreak = m_tracker.rules().isBreakActiveForSessionBlock(block.id);
        facts.remainingBreaks = m_tracker.rules().remainingBreaksForSessionBlock(block.id);
        facts.breakSecondsLeft = m_tracker.rules().remainingBreakTimeForSessionBlock(block.id);
        card->setContent(oneTimeCardContent(facts));
        order.append(card);
    }
    dropMissing(m_oneTimeCards, present);

    if (grouped)
        order.append(m_recurringHeading);
    present.clear();
    m_shownRules.clear();
    const QSet<QUuid>& activeIDs = m_tracker.activeRecurringBlockIDs();
    const QHash<QUuid, double>& progress = m_tracker.usageLimitProgressByRecurringBlockID();
    // The strict test may read today's usage: once for every rule of the redraw.
    const QSet<QUuid> strictLocked = m_tracker.rules().strictLockedRecurringBlockIDs(now);
    for (const RecurringBlock& rule : rules) {
        present.insert(rule.id);
        m_shownRules.insert(rule.id, rule);
        RuleCard*& card = m_recurringCards[rule.id];
        if (!card) {
            card = new RuleCard(false, m_rulesList);
            const QUuid id = rule.id;
            connect(card, &RuleCard::breakClicked, this,
                    [this, id] { m_tracker.rules().startBreakForRecurringBlock(id); });
            connect(card, &RuleCard::unlockClicked, this,
                    [this, id] { m_tracker.rules().requestStrictUnlockForRecurringBlock(id); });
            connect(card, &RuleCard::cornerClicked, this, [this, id] { openRuleOptions(m_shownRules.value(id)); });
        }
        RecurringRuleFacts facts;
        facts.rule = rule;
        facts.groupName = groupNameIn(groupsById, rule.groupID);
        facts.conditionText = displayDescription(rule.condition);
        facts.now = now;
        facts.isActive = activeIDs.contains(rule.id);
        facts.isStrictLocked = strictLocked.contains(rule.id);
        facts.queuedUnlockDate = queuedStrictUnlockDate(rule, now, m_tracker.calendar());
        if (progress.contains(rule.id))
            facts.usageProgress = progress.value(rule.id);
        facts.isOnBreak = m_tracker.rules().isBreakActiveForRecurringBlock(rule.id);
        facts.remainingBreaks = m_tracker.rules().remainingBreaksForRecurringBlock(rule.id);
        facts.breakSecondsLeft = m_tracker.rules().remainingBreakTimeForRecurringBlock(rule.id);
        card->setContent(recurringCardContent(facts));
        order.append(card);
    }
    dropMissing(m_recurringCards, present);

    m_oneTimeHeading->setVisible(grouped);
    m_recurringHeading->setVisible(grouped);
    arrange(m_rulesLayout, order);
    const bool open = m_rulesExpanded;
    const bool empty = running.isEmpty() && rules.isEmpty();
    m_noRules->setVisible(open && empty);
    m_rulesList->setVisible(open && !empty);
}

void AppBlockingView::toggleSection(bool& expanded)
{
    expanded = !expanded;
    m_groupsHeader->setChecked(m_groupsExpanded);
    m_rulesHeader->setChecked(m_rulesExpanded);
    refresh();
}

QList<GroupRow*> AppBlockingView::groupRows() const
{
    QList<GroupRow*> rows;
    if (!m_groupsScroll->isVisibleTo(this))
        return rows;
    for (int index = 0; index < m_groupsLayout->count(); ++index) {
        if (auto* row = qobject_cast<GroupRow*>(m_groupsLayout->itemAt(index)->widget()))
            rows.append(row);
    }
    return rows;
}

QList<RuleCard*> AppBlockingView::ruleCards() const
{
    QList<RuleCard*> cards;
    if (!m_rulesList->isVisibleTo(this))
        return cards;
    for (int index = 0; index < m_rulesLayout->count(); ++index) {
        if (auto* card = qobject_cast<RuleCard*>(m_rulesLayout->itemAt(index)->widget()))
            cards.append(card);
    }
    return cards;
}

void AppBlockingView::present(QDialog* dialog, bool modal)
{
    if (!dialog)
        return;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_presented = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (m_presented == dialog)
            m_presented = nullptr;
        // The follow-up opens once this one has gone.
        QTimer::singleShot(0, this, &AppBlockingView::presentNext);
    });
    if (modal)
        dialog->open();
    else
        dialog->show();
}

void AppBlockingView::presentNext()
{
    if (!m_followUp || m_presented)
        return;
    const std::function<QDialog*()> next = std::exchange(m_followUp, nullptr);
    present(next());
}

void AppBlockingView::openGroupSheet(const std::optional<AppGroup>& group)
{
    if (m_presented || !m_options.groupSheetOpener)
        return;
    present(m_options.groupSheetOpener(group, window()));
}

void AppBlockingView::openBlockSheet(const std::optional<RecurringBlock>& editing)
{
    if (m_presented)
        return;
    present(makeBlockSheet(editing));
}

QDialog* AppBlockingView::makeBlockSheet(const std::optional<RecurringBlock>& editing)
{
    auto* sheet = new BlockSheet(m_tracker, std::nullopt, editing, window());
    sheet->setObjectName(QStringLiteral("blockSheet"));
    if (m_options.groupSheetOpener) {
        // The panel's opener only makes the group sheet, which the panel presents; over a block sheet it is opened
        // here, and goes once closed.
        const GroupSheetOpener opener = m_options.groupSheetOpener;
        sheet->setGroupSheetOpener([opener](const AppGroup& group, QWidget* parent) {
            QDialog* groupSheet = opener(group, parent);
            if (groupSheet) {
                groupSheet->setAttribute(Qt::WA_DeleteOnClose);
                groupSheet->open();
            }
            return groupSheet;
        });
    }
    return sheet;
}

void AppBlockingView::openEditActiveBlock(const SessionBlock& block)
{
    if (m_presented)
        return;
    present(new EditActiveBlockSheet(m_tracker, block, window()));
}

void AppBlockingView::openRuleOptions(const RecurringBlock& rule)
{
    if (m_presented)
        return;
    // Every action closes the sheet; the one it leads to opens once the sheet has gone.
    auto sheetHolder = std::make_shared<QPointer<RuleOptionsSheet>>();
    const auto close = [sheetHolder] {
        if (*sheetHolder)
            (*sheetHolder)->reject();
    };
    const QUuid id = rule.id;
    RuleOptionsSheet::Actions actions;
    actions.onDisable = [this, id, close] {
        // The length is read again at the click: the settings may have changed since the sheet opened.
        m_tracker.rules().temporarilyDisableRecurringBlock(
            id, m_tracker.hardBlockSettings().recurringRuleTemporaryDisableMinutes);
        close();
    };
    actions.onEdit = [this, id, close] {
        for (const RecurringBlock& current : m_tracker.recurringBlocks()) {
            if (current.id == id) {
                m_followUp = [this, current] { return makeBlockSheet(current); };
                break;
            }
        }
        close();
    };
    actions.onDelete = [this, rule, close] {
        m_followUp = [this, rule] { return makeDeleteConfirmation(rule); };
        close();
    };
    actions.onCancel = close;
    const Date now = m_tracker.now();
    const RuleOptionsAvailability availability =
        ruleOptionsAvailability(rule.strictMode, m_tracker.rules().isRecurringBlockStrictLocked(rule, now),
                                m_tracker.rules().isBreakActiveForRecurringBlock(rule.id));
    auto* sheet = new RuleOptionsSheet(m_tracker.hardBlockSettings().recurringRuleTemporaryDisableMinutes, availability,
                                       std::move(actions), window());
    *sheetHolder = sheet;
    // Not modal: a modal sheet would have the press outside it refused before it could cancel.
    present(sheet, false);
}

void AppBlockingView::deleteGroupIfFree(const AppGroup& group)
{
    if (!m_tracker.rules().canDeleteAppGroup(group.id)) {
        m_tracker.setErrorMessage(kGroupInUseMessage);
        return;
    }
    askToDelete(group);
}

void AppBlockingView::askToDelete(const PendingDelete& item)
{
    if (m_presented)
        return;
    present(makeDeleteConfirmation(item));
}

QDialog* AppBlockingView::makeDeleteConfirmation(const PendingDelete& item)
{
    QString title;
    QString message;
    if (std::holds_alternative<SessionBlock>(item)) {
        title = QStringLiteral("Delete block session?");
        message = QStringLiteral("Are you sure you want to delete this active block session?");
    } else if (std::holds_alternative<RecurringBlock>(item)) {
        title = QStringLiteral("Delete recurring block?");
        message = QStringLiteral("Are you sure you want to delete this block rule?");
    } else {
        title = QStringLiteral("Delete app group?");
        message = QStringLiteral("Are you sure you want to delete this app group?");
    }
    QMessageBox* box = makeAlert(QMessageBox::Warning, title, message, window());
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    connect(remove, &QPushButton::clicked, this, [this, item] {
        if (const auto* block = std::get_if<SessionBlock>(&item))
            m_tracker.rules().removeSessionBlock(block->id);
        else if (const auto* rule = std::get_if<RecurringBlock>(&item))
            m_tracker.rules().removeRecurringBlock(rule->id);
        else if (const auto* group = std::get_if<AppGroup>(&item))
            m_tracker.rules().deleteAppGroup(group->id);
    });
    return box;
}

AppBlockingView* installRulesPanel(QScrollArea* pane, AppUsageTracker& tracker, AppBlockingView::Options options)
{
    auto* panel = new AppBlockingView(tracker, std::move(options));
    pane->setWidgetResizable(true);
    pane->setWidget(panel);
    return panel;
}

} // namespace vesper::ui
