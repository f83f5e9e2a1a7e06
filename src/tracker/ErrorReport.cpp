/*
 * Keeps the banner's replaceable message and its list of notices, and sends every change through
 * the publisher, which stays silent when the value is equal. A notice raised for a cause is held
 * twice: m_raised ties it to the cause, m_notices holds what is shown. Raising and withdrawing
 * update both, and dismissing empties both but remembers the causes.
 */
#include "tracker/ErrorReport.h"

namespace vesper::tracker {

void ErrorReport::show(std::optional<QString> message)
{
    m_publisher.publish(m_message, std::move(message), Field::ErrorMessage);
}

std::optional<QString> ErrorReport::bannerText() const
{
    QStringList lines;
    if (m_message)
        lines.append(*m_message);
    lines.append(m_notices);
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(u'\n');
}

void ErrorReport::addNotices(const QStringList& notices)
{
    // Changes go into a copy because publish compares with the member: a list edited in place
    // would equal itself and no observer would hear of it.
    QStringList standing = m_notices;
    for (const QString& notice : notices) {
        // Checked against the growing copy, so a text given twice in one call is also added once.
        if (!standing.contains(notice))
            standing.append(notice);
    }
    m_publisher.publish(m_notices, std::move(standing), Field::ErrorNotices);
}

void ErrorReport::withdrawNotice(const QString& notice)
{
    QStringList standing = m_notices;
    standing.removeAll(notice);
    m_publisher.publish(m_notices, std::move(standing), Field::ErrorNotices);
}

void ErrorReport::raiseNotice(const QString& cause, const QString& notice)
{
    if (m_dismissedCauses.contains(cause))
        return;
    const auto raised = m_raised.constFind(cause);
    if (raised != m_raised.constEnd() && *raised == notice && m_notices.contains(notice))
        return;
    // New words replace the old ones of the same cause: with "A" raised and "B" given, "A" goes
    // before "B" is appended.
    if (raised != m_raised.constEnd() && *raised != notice)
        withdrawCause(cause);
    m_raised.insert(cause, notice);
    addNotices({notice});
}

void ErrorReport::withdrawCause(const QString& cause)
{
    const auto raised = m_raised.constFind(cause);
    if (raised == m_raised.constEnd())
        return;
    // Copied first, because the erase invalidates the iterator.
    const QString notice = *raised;
    m_raised.erase(raised);
    // Another cause may stand behind the same words.
    for (const QString& other : std::as_const(m_raised)) {
        if (other == notice)
            return;
    }
    withdrawNotice(notice);
}

void ErrorReport::dismiss()
{
    // The keys are gathered before m_raised is cleared. Notices that came through addNotices alone
    // have no key here, so they can be added again after a dismissal.
    for (auto raised = m_raised.constBegin(); raised != m_raised.constEnd(); ++raised)
        m_dismissedCauses.insert(raised.key());
    m_raised.clear();
    show(std::nullopt);
    m_publisher.publish(m_notices, QStringList(), Field::ErrorNotices);
}

void ErrorReport::showKeptThroughReload(const QString& message)
{
    show(message);
    // Outside a handler there is no end of the handler to forget it at: it would outlive every later reload.
    if (m_handlerDepth > 0)
        m_keptThroughReload = m_message;
}

void ErrorReport::reportSettingsWrite(const std::optional<QString>& failure)
{
    // The prefix marks the message as a settings failure, so a successful write leaves an
    // unrelated message standing.
    const QString prefix = QStringLiteral("Saving settings failed: ");
    if (failure)
        show(prefix + *failure);
    else if (m_message && m_message->startsWith(prefix))
        show(std::nullopt);
}

void ErrorReport::afterSuccessfulReload()
{
    show(m_keptThroughReload);
}

} // namespace vesper::tracker
