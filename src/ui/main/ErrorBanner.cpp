/*
 * Lays out a warning sign, a message and a close button in one row on a rounded, orange-tinted
 * panel. The text goes in through setMessage and is held only by the label, from which message
 * reads it back. A click on the close button is passed on as the dismissed signal; the banner
 * neither hides itself nor clears its text then, so that is up to whoever listens.
 */
#include "ui/main/ErrorBanner.h"

#include "ui/main/MainPalette.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/IconButtonName.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace vesper::ui {

namespace {

constexpr double kRadius = 16;

} // namespace

ErrorBanner::ErrorBanner(QWidget* parent) : RoundedPanel(palette::withOpacity(palette::kOrange, 0.1), kRadius, parent)
{
    setObjectName(QStringLiteral("errorBanner"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    auto* warning = new QLabel(this);
    warning->setPixmap(tintedIcon(QStringLiteral("warning-triangle"), palette::kOrange, 16));
    warning->setFixedSize(16, 16);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("errorText"));
    // With the label's default format, a message that looks like markup would be rendered as rich
    // text instead of shown as it stands.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setFont(styledFont(TextStyle::callout));
    m_text->setStyleSheet(QStringLiteral("color: %1;").arg(palette::kInk.name()));
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_close = new CapsuleButton(this);
    m_close->setIconName(QStringLiteral("xmark"), 11);
    m_close->setForeground(palette::kSecondaryText);
    m_close->setPadding(0, 0);
    m_close->setFixedSize(18, 18);
    nameIconButton(m_close, QStringLiteral("Dismiss"));
    layout->addWidget(warning, 0, Qt::AlignVCenter);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_close, &QAbstractButton::clicked, this, &ErrorBanner::dismissed);
}

void ErrorBanner::paintEvent(QPaintEvent* event)
{
    {
        // This painter must end with the inner scope, since a widget takes one active painter at a
        // time and the base class paints next. The background goes down first because the panel
        // colour has an opacity of 0.1.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::kBackground);
        painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    }
    RoundedPanel::paintEvent(event);
}

void ErrorBanner::setMessage(const QString& message)
{
    m_text->setText(message);
    // The label tells this banner of its new lines only at the banner's next layout pass; the layout that holds
    // the banner learns of them now, so that its height follows the text in this turn.
    updateGeometry();
}

QString ErrorBanner::message() const
{
    return m_text->text();
}

} // namespace vesper::ui
