#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace vesper::platform {

/// A running application as the desktop reports it.
struct RunningApplication
{
    qint32 processIdentifier = 0;
    /// The desktop-entry id ("org.mozilla.firefox"), else the executable's name; nothing when unknown.
    std::optional<QString> bundleIdentifier{};
    std::optional<QString> localizedName{};
    /// Where the application is installed (its desktop entry), when known.
    std::optional<QString> bundlePath{};
    std::optional<QString> executablePath{};

    bool operator==(const RunningApplication&) const = default;
};

/// The desktop's applications and session: which application is in front, which run, and the events that
/// change them. Signals arrive on the main thread.
class Workspace : public QObject
{
    Q_OBJECT

public:
    /// A process identifier of 0 in a signal means the application could not be identified.
    static constexpr qint32 kUnknownProcess = 0;

    using QObject::QObject;

    /// The application in front, if any.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    virtual QList<RunningApplication> runningApplications() const = 0;
    /// The running application with this process identifier, if any.
    virtual std::optional<RunningApplication> runningApplication(qint32 processIdentifier) const;

    /// The outcome of sending the kill signal to an application's process.
    struct KillOutcome
    {
        enum class Result { terminated, denied, failed };
        Result result = Result::terminated;
        /// The system's error number when the signal could not be sent.
        int errorNumber = 0;
    };
    /// Sends signal 9 to the application's process, after checking it still is that application and belongs
    /// to the user. A process that no longer exists counts as terminated.
    virtual KillOutcome sendKillSignal(const RunningApplication& application) = 0;
    /// Asks the desktop to end the application by other means. True when the request was accepted.
    virtual bool forceTerminate(const RunningApplication& application) = 0;

    /// The icon that the installed application with this bundle identifier names: an icon-theme name or an image
    /// file's absolute path. Nothing when no such application is installed or it names no icon.
    virtual std::optional<QString> applicationIconName(const QString& bundleIdentifier);

    /// Why the desktop's windows cannot be seen now (no window list comes), as a sentence for the window's banner;
    /// nothing while they are seen. While blind, nothing is in front as far as Vesperan knows: no application
    /// collects time and none is blocked.
    virtual std::optional<QString> blindness() const { return std::nullopt; }
    /// The desktop's name for the window in front when no program can be named for it; nothing when its program is
    /// known or nothing is in front. Such a window takes no application's time.
    virtual std::optional<QString> unnamedFrontWindow() const { return std::nullopt; }

Q_SIGNALS:
    /// Another application came to the front. With kUnknownProcess and no frontmostApplication(), nothing is in
    /// front any more (the front window closed and no other took the focus): no application collects time then.
    void applicationActivated(qint32 processIdentifier);
    void applicationLaunched(qint32 processIdentifier);
    /// The running applications changed: one came or went, or one known before showed a window again.
    void runningApplicationsChanged();
    /// The user's session stopped being in use: switched away, screen locked, or the machine going to sleep.
    void sessionDidResignActive();
    void sessionDidBecomeActive();
    /// The machine woke from sleep.
    void didWake();
    /// blindness() or unnamedFrontWindow() changed.
    void sightChanged();
};

/// The banner's sentence for a workspace that sees no windows, with the desktop's own reason: the same words on
/// every desktop.
QString blindBecause(const QString& reason);

} // namespace vesper::platform
