#pragma once

#include "tracker/PublishedFields.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesper::tracker {

/// What the main window's banner says: the message of the last refusal or failure (the published errorMessage),
/// which the window clears a few seconds later, and the notices (the published errorNotices), which stay until the
/// user dismisses the banner or their cause is gone. The one rule that spans collaborators: a failure reported inside
/// an event handler stays visible through the reload that follows in the same handler, instead of being cleared by
/// that reload's success. A reload takes back the message only, never a notice.
class ErrorReport
{
public:
    explicit ErrorReport(const FieldPublisher& publisher) : m_publisher(publisher) {}

    const std::optional<QString>& message() const { return m_message; }
    const QStringList& notices() const { return m_notices; }
    /// The banner's text: the message, then each notice, one a line; nothing when there is neither.
    std::optional<QString> bannerText() const;
    /// Replaces the message; nothing clears it.
    void show(std::optional<QString> message);
    /// Adds these notices after those that stand, until the banner is dismissed; one that stands already is not added
    /// again. A notice whose cause may go is raised for its cause instead.
    void addNotices(const QStringList& notices);
    /// Raises a notice for as long as its cause lasts, the cause named by a key. Dismissed while it stands, the notice
    /// is not raised again for the same cause: a cause that comes back anew comes under a new key.
    void raiseNotice(const QString& cause, const QString& notice);
    /// Takes back the notice of a cause that is gone.
    void withdrawCause(const QString& cause);
    /// The causes whose notices stand now.
    QStringList raisedCauses() const { return m_raised.keys(); }
    /// The banner's close button: the message and every notice go.
    void dismiss();
    /// Shows the failure and, inside a handler, keeps it through a reload in the same handler.
    void showKeptThroughReload(const QString& message);
    /// The outcome of a write of the settings: a failure is shown as "Saving settings failed: " and its text; a write
    /// that succeeded takes back such a failure, since the settings are on disk again.
    void reportSettingsWrite(const std::optional<QString>& failure);
    /// After a reload that succeeded: the banner shows what the current handler kept, or nothing.
    void afterSuccessfulReload();

    /// Marks one handler of an event (a notification, a timer tick) for as long as it lives.
    class HandlerScope
    {
    public:
        explicit HandlerScope(ErrorReport& report) : m_report(report) { ++m_report.m_handlerDepth; }
        ~HandlerScope()
        {
            if (--m_report.m_handlerDepth == 0)
                m_report.m_keptThroughReload.reset();
        }
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;

    private:
        ErrorReport& m_report;
    };

private:
    void withdrawNotice(const QString& notice);

    const FieldPublisher& m_publisher;
    std::optional<QString> m_message;
    QStringList m_notices;
    /// The notices raised for a cause, by the cause's key, and the causes whose notice the user dismissed.
    QHash<QString, QString> m_raised;
    QSet<QString> m_dismissedCauses;
    std::optional<QString> m_keptThroughReload;
    int m_handlerDepth = 0;
};

} // namespace vesper::tracker
