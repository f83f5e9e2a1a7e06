#include "tracker/ErrorReport.h"

namespace vesper::tracker {

void ErrorReport::show(std::optional<QString> message)
{
    m_publisher.publish(m_message, std::move(message), Field::ErrorMessage);
}

void ErrorReport::showKeptThroughReload(const QString& message)
{
    show(message);
    m_keptThroughReload = m_message;
}

void ErrorReport::afterSuccessfulReload()
{
    show(m_keptThroughReload);
}

} // namespace vesper::tracker
