#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

namespace vesper::platform {

/// What one update check found.
struct UpdateCheckResult
{
    enum class Kind { upToDate, updateAvailable, failed };

    Kind kind = Kind::failed;
    /// The newest release's version text ("1.5 (31)"); empty when the check failed.
    QString version;
    /// Where the newest release can be fetched by the user; only for updateAvailable.
    QUrl releasePage;
    /// Why the check failed; empty otherwise.
    QString failure;
    /// The user asked for this check (an automatic check reports only a new release).
    bool userInitiated = false;

    bool operator==(const UpdateCheckResult&) const = default;
};

/// The update service: reads its feed address and signing key itself, checks a signed feed and reports what it
/// found. It only tells; it never downloads or runs anything.
class Updater : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~Updater() override = default;

    /// Begins the service's work (automatic checks when they are on). Called at most once.
    virtual void start() = 0;
    /// Whether a check can begin now: the service has started and no check is under way.
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    /// The service may refuse a value; read the flag back to know what it holds.
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    /// A check the user asked for; its result is reported whatever it is.
    virtual void checkForUpdates() = 0;

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void checkFinished(const vesper::platform::UpdateCheckResult& result);
};

} // namespace vesper::platform

Q_DECLARE_METATYPE(vesper::platform::UpdateCheckResult)
