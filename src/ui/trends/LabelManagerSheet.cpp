/*
 * Shows a dialog with one row per target of the model's snapshot and lets the user pick a label
 * for each. The constructor builds the fixed frame once; refreshNow() then fills the status line
 * and replaces the whole list of rows, and does so again after the model's changed signal. A chip
 * sends its choice straight to the model, and this code restyles chips only by rebuilding the
 * rows. The model is held by reference and must outlive the dialog.
 */
#include "ui/trends/LabelManagerSheet.h"

#include "model/RawValue.h"
#include "tracking/DurationFormat.h"
#include "ui/trends/TrendsPageContent.h"
#include "ui/trends/TrendsPageModel.h"
#include "ui/trends/TrendsPalette.h"
#include "ui/trends/TrendsSections.h"
#include "ui/widgets/BusyIndicator.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/PlainTextLabel.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"
#include "ui/widgets/TransparentScrollArea.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace vesper::ui {

namespace tp = trendspalette;

namespace {

const QString kAutoLabelingText = QStringLiteral("Auto-labeling with AI...");

QFont rounded(TextStyle style, QFont::Weight weight = QFont::Normal)
{
    return styledFont(style, weight, FontDesign::rounded);
}

CapsuleButton* labelChip(ProductivityLabel label, bool isCurrent)
{
    auto* chip = new CapsuleButton;
    chip->setObjectName(QStringLiteral("chip-") + rawValue(label));
    chip->setText(productivityLabelTitle(label));
    chip->setLabelFont(rounded(TextStyle::caption2, QFont::DemiBold));
    chip->setPadding(9, 5);
    const QColor color = productivityLabelColor(label);
    chip->setFill(isCurrent ? color : tp::kTrack);
    chip->setForeground(isCurrent ? QColor(Qt::white) : color);
    chip->setCheckable(true);
    // Done before makeRow() connects toggled, so marking the current chip doesn't count as a
    // choice by the user.
    chip->setChecked(isCurrent);
    return chip;
}

/// The row's faint rule along its bottom.
class LabelRow : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The rule takes the widget's last pixel row, at y = height - 1, with an opacity of 0.22 *
        // 0.45, about 0.1.
        painter.fillRect(QRect(0, height() - 1, width(), 1), tp::withOpacity(tp::kBorder, 0.22 * 0.45));
    }
};

} // namespace

LabelManagerSheet::LabelManagerSheet(TrendsPageModel& model, QWidget* parent) : QDialog(parent), m_model(model)
{
    setObjectName(QStringLiteral("labelManager"));
    setWindowTitle(QStringLiteral("Productivity labels"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(kMinimumSize);
    resize(kMinimumSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(plainTextLabel(QStringLiteral("Manage productivity labels"),
                                     styledFont(TextStyle::title2, QFont::DemiBold, FontDesign::serif),
                                     tp::kPrimaryText));
    titles->addWidget(plainTextLabel(QStringLiteral("Vesperan labels your 20 most-used apps and websites. Your changes "
                                                    "override automatic labels."),
                                     rounded(TextStyle::caption), tp::kSecondaryText));
    header->addLayout(titles);
    header->addStretch();
    m_done = new QPushButton(QStringLiteral("Done"));
    m_done->setObjectName(QStringLiteral("doneButton"));
    m_done->setDefault(true);
    // Choices have already gone to the model by then, so Done only closes the dialog.
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(m_done, 0, Qt::AlignTop);
    layout->addLayout(header);

    m_progressRow = new QWidget;
    auto* progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    m_busy = new BusyIndicator(tp::kSecondaryText);
    progress->addWidget(m_busy);
    m_status = plainTextLabel(QString(), rounded(TextStyle::caption), tp::kSecondaryText);
    m_status->setObjectName(QStringLiteral("labelingStatus"));
    progress->addWidget(m_status, 1);
    layout->addWidget(m_progressRow);

    m_scroll = transparentScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("labelRows"));
    // With the bar always shown, the width left for the rows doesn't depend on how many there are.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_scroll, 1);

    connect(&m_model, &TrendsPageModel::changed, this, &LabelManagerSheet::scheduleRefresh);
    // Has to come last, since refreshNow() uses the busy indicator, status label, progress row and
    // scroll area created above.
    refreshNow();
}

QString LabelManagerSheet::statusText() const
{
    // isHidden() reports the widget's own hidden flag, which refreshNow() sets, so the answer
    // holds even before the dialog is on screen, when isVisible() would be false.
    return m_progressRow->isHidden() ? QString() : m_status->text();
}

bool LabelManagerSheet::showsProgress() const
{
    return !m_progressRow->isHidden() && !m_busy->isHidden();
}

QList<QWidget*> LabelManagerSheet::rows() const
{
    if (!m_rowsHost)
        return {};
    // addWidget() makes each row a direct child of the host, in order of insertion, so this search
    // by name returns them in the snapshot's order.
    return m_rowsHost->findChildren<QWidget*>(QStringLiteral("labelRow"), Qt::FindDirectChildrenOnly);
}

void LabelManagerSheet::scheduleRefresh()
{
    // Deferring matters for the chips: refreshNow() deletes the rows, and running it straight from
    // a changed signal raised by a click would delete the chip while it is still emitting toggled.
    m_pendingRefresh.schedule();
}

void LabelManagerSheet::refreshNow()
{
    m_pendingRefresh.done();
    const trends::TrendsViewFrame& frame = m_model.frame();
    // While labelling runs, the row shows the indicator and the fixed text; otherwise it shows the
    // model's status alone, or hides when there is none.
    m_busy->setVisible(frame.isAutoLabeling);
    m_status->setText(frame.isAutoLabeling ? kAutoLabelingText : frame.autoLabelingStatus.value_or(QString()));
    m_progressRow->setVisible(frame.isAutoLabeling || frame.autoLabelingStatus.has_value());

    const int scrolled = m_scroll->verticalScrollBar()->value();
    m_rowsHost = new QWidget;
    auto* rows = new QVBoxLayout(m_rowsHost);
    rows->setContentsMargins(0, 0, 12, 0);
    rows->setSpacing(0);
    if (const auto& snapshot = m_model.snapshot()) {
        for (const ProductivityTarget& target : snapshot->topTargets)
            rows->addWidget(makeRow(target));
    }
    rows->addStretch();
    // The scroll area takes ownership and deletes the previous host with its rows, so pointers
    // from an earlier rows() call don't survive a refresh.
    m_scroll->setWidget(m_rowsHost);
    // setValue() clamps to the bar's range, so a position beyond the end of a shorter list lands
    // at its end.
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

QWidget* LabelManagerSheet::makeRow(const ProductivityTarget& target)
{
    auto* row = new LabelRow;
    row->setObjectName(QStringLiteral("labelRow"));
    row->setProperty("identifier", target.identifier);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 7);
    layout->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(tintedIcon(targetIconName(target.kind), tp::kSecondaryText, 12));
    icon->setFixedWidth(18);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(elidedLabel(target.title, rounded(TextStyle::callout, QFont::Medium), tp::kPrimaryText));
    QFont durationFont = rounded(TextStyle::caption2);
    durationFont.setStyleHint(QFont::Monospace);
    names->addWidget(plainTextLabel(formatDurationText(target.duration), durationFont, tp::kSecondaryText));
    layout->addLayout(names, 1);
    const ProductivityLabel current = m_model.label(target.identifier);
    for (ProductivityLabel label : kChipOrder) {
        CapsuleButton* chip = labelChip(label, label == current);
        // Copied for the lambda, since target refers into a snapshot that the model may have
        // replaced by the time the chip is pressed.
        const QString identifier = target.identifier;
        // Chosen by a click or a screen reader's toggle action alike.
        connect(chip, &QAbstractButton::toggled, this,
                [this, label, identifier] { m_model.chooseLabel(label, identifier); });
        layout->addWidget(chip);
    }
    return row;
}

void LabelManagerSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), tp::kPanel);
}

} // namespace vesper::ui
