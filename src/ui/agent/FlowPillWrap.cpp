/*
 * Keeps a flow layout filled with pills made by the caller; each new set takes the previous one's
 * place, whose widgets are deleted once the event loop runs again.
 */
#include "ui/agent/FlowPillWrap.h"

#include "ui/widgets/FlowLayout.h"

namespace vesper::ui {

FlowPillWrap::FlowPillWrap(QWidget* parent)
    : QWidget(parent), m_layout(new FlowLayout(kColumnSpacing, kRowSpacing, this))
{
    m_layout->setLeastColumnWidth(kLeastColumnWidth);
}

void FlowPillWrap::setPills(const QList<QWidget*>& pills)
{
    for (QWidget* pill : std::as_const(m_pills)) {
        m_layout->removeWidget(pill);
        pill->deleteLater();
    }
    m_pills = pills;
    for (QWidget* pill : pills)
        m_layout->addWidget(pill);
}

} // namespace vesper::ui
