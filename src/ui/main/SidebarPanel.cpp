/*
 * Draws the navigation column and turns clicks on its rows into section changes or signals. A
 * click on a section row only calls selectSection() on the model, and no highlight changes at that
 * point. The highlights follow when refresh() reads the selected section back and hands each
 * section row its flag. The constructor calls refresh() once, so a later change of section shows
 * after the next call. Rows paint themselves from that flag and the button's pressed state.
 */
#include "ui/main/SidebarPanel.h"

#include "ui/main/ContentViewModel.h"
#include "ui/main/MainPalette.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"

#include <QFrame>
#include <QPainter>
#include <QVBoxLayout>

namespace vesper::ui {

namespace {

// The icon is centred in a box of this width, so the titles start at the same x in every row.
constexpr int kIconBox = 22;
constexpr int kIconSize = 15;

} // namespace

SidebarRow::SidebarRow(const QString& title, const QString& iconName, QWidget* parent)
    : QAbstractButton(parent), m_iconName(iconName)
{
    setText(title);
    setToolTip(title);
    setCursor(Qt::PointingHandCursor);
    // The height is fixed to the one sizeHint() gives, while the width follows the column.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarRow::setSelected(bool selected)
{
    // refresh() sets all three section rows each time; only those whose state changes are
    // repainted.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize SidebarRow::sizeHint() const
{
    // Measured in the weight of a selected row, so the hint stays the same when the selection
    // moves.
    const QFontMetrics metrics(styledFont(TextStyle::callout, QFont::DemiBold, FontDesign::rounded));
    // The horizontal parts must match those in paintEvent(): a title 80 pixels wide asks for 14 +
    // 22 + 12 + 80 + 14 = 142.
    return QSize(14 + kIconBox + 12 + metrics.horizontalAdvance(text()) + 14,
                 std::max(kIconBox, metrics.height()) + 20);
}

void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A row pressed but not yet selected gets a weaker fill as feedback. The fill stops 8 pixels
    // short of both sides, though the whole width takes clicks.
    if (m_selected || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_selected ? palette::kSelectedFill : palette::withOpacity(palette::kSelectedFill, 0.6));
        painter.drawRoundedRect(QRectF(rect()).adjusted(8, 0, -8, 0), 10, 10);
    }
    const QColor iconColor = m_selected ? palette::kAccent : palette::kMuted;
    const QPixmap icon = tintedIcon(m_iconName, iconColor, kIconSize);
    painter.drawPixmap(14 + (kIconBox - kIconSize) / 2, (height() - kIconSize) / 2, icon);

    const QFont font =
        styledFont(TextStyle::callout, m_selected ? QFont::DemiBold : QFont::Medium, FontDesign::rounded);
    painter.setFont(font);
    painter.setPen(palette::kInk);
    const int textLeft = 14 + kIconBox + 12;
    // In a row 200 pixels wide the title gets 200 - 48 - 14 = 138; the lower bound keeps the width
    // from going negative in a very narrow one.
    const QRect textRect(textLeft, 0, std::max(0, width() - textLeft - 14), height());
    // One line; a narrow sidebar cuts the title.
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, textRect.width()));
}

// The model is held by reference and must outlive the panel. The rows are children of the panel,
// which deletes them.
SidebarPanel::SidebarPanel(ContentViewModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("sidebar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addSpacing(20);
    m_dashboard = new SidebarRow(QStringLiteral("Dashboard"), QStringLiteral("house"), this);
    m_trends = new SidebarRow(QStringLiteral("Trends"), QStringLiteral("chart-bar"), this);
    m_settings = new SidebarRow(QStringLiteral("Settings"), QStringLiteral("gear"), this);
    auto* tutorial = new SidebarRow(QStringLiteral("Video Tutorial"), QStringLiteral("play-rectangle"), this);
    auto* feedback = new SidebarRow(QStringLiteral("Send Feedback"), QStringLiteral("envelope"), this);
    for (QWidget* row : {static_cast<QWidget*>(m_dashboard), static_cast<QWidget*>(m_trends),
                         static_cast<QWidget*>(m_settings), static_cast<QWidget*>(tutorial)})
        layout->addWidget(row);
    layout->addStretch(1);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(56, 51, 45, 40);"));
    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(16, 0, 16, 4);
    dividerRow->addWidget(divider);
    layout->addLayout(dividerRow);
    layout->addWidget(feedback);
    layout->addSpacing(16);

    using Section = ContentViewModel::Section;
    connect(m_dashboard, &QAbstractButton::clicked, this, [this] { m_model.selectSection(Section::dashboard); });
    connect(m_trends, &QAbstractButton::clicked, this, [this] { m_model.selectSection(Section::trends); });
    connect(m_settings, &QAbstractButton::clicked, this, [this] { m_model.selectSection(Section::settings); });
    // These two rows stand for no section: they only pass the click on and are never marked as
    // selected.
    connect(tutorial, &QAbstractButton::clicked, this, &SidebarPanel::tutorialRequested);
    connect(feedback, &QAbstractButton::clicked, this, &SidebarPanel::feedbackRequested);
    refresh();
}

void SidebarPanel::refresh()
{
    using Section = ContentViewModel::Section;
    m_dashboard->setSelected(m_model.selectedSection() == Section::dashboard);
    m_trends->setSelected(m_model.selectedSection() == Section::trends);
    m_settings->setSelected(m_model.selectedSection() == Section::settings);
}

void SidebarPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette::kCard);
    // The shadow falls onto the main column, drawn by the content view; here only its edge line.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), palette::withOpacity(palette::kInk, 0.06));
}

} // namespace vesper::ui
