#include "ui/rules/GroupRow.h"

#include "platform/PlainText.h"
#include "ui/main/ApplicationIconCache.h"
#include "ui/main/TimelineWebsiteIconStore.h"
#include "ui/rules/RulesPalette.h"
#include "ui/rules/RulesPanelParts.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vesper::ui {

namespace {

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
        painter.setBrush(m_canDelete ? rulesPalette::kSand : kRulesCardFill);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        const QColor ink = palette::withOpacity(rulesPalette::kTaupe, m_canDelete ? 1.0 : 0.45);
        painter.drawPixmap(QPoint(6, 6), tintedIcon(QStringLiteral("trash"), ink, 14));
    }

private:
    bool m_canDelete = true;
};

} // namespace

GroupRow::GroupRow(QWidget* parent) : RoundedPanel(kRulesCardFill, 14, parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_name = rulesElidingLabel(TextStyle::callout, QFont::DemiBold, rulesPalette::kEspresso, this);
    m_summary = rulesElidingLabel(TextStyle::caption, QFont::Normal, rulesPalette::kTaupe, this);
    m_icons = new QWidget(this);
    // Icons past the row's width are cut rather than push the row's buttons out of the column.
    m_icons->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* iconLine = new QHBoxLayout(m_icons);
    iconLine->setContentsMargins(0, 0, 0, 0);
    iconLine->setSpacing(6);
    auto* iconRow = new QHBoxLayout;
    iconRow->setSpacing(4);
    iconLine->addLayout(iconRow);
    m_keywords = rulesPlainLabel(TextStyle::caption, QFont::Medium, FontDesign::rounded, rulesPalette::kTaupe, m_icons);
    iconLine->addWidget(m_keywords);
    iconLine->addStretch(1);
    texts->addWidget(m_name);
    texts->addWidget(m_summary);
    texts->addWidget(m_icons);
    row->addLayout(texts, 1);

    auto* edit = rulesChipButton(this);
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
    setRulesOptionalText(m_keywords, content.keywordCountText);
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
        // Said by its name ("XTerm"), not by the identifier in its object name.
        icon->setAccessibleName(target.tooltip);
        icon->setObjectName(target.id());
        iconRow->addWidget(icon);
    }
}

} // namespace vesper::ui
