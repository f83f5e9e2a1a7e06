#pragma once

#include "app/LaunchActivation.h"

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <memory>

class QLocalSocket;

namespace vesper::app {

/// One Vesperan per user: the first process listens on a local socket in a folder private to the user; a later
/// launch hands its arguments to it, and its activation token when the running one asks for it, and exits. A folder
/// that is not private (another user's, open to others, a symbolic link) is never used: what listens there could read a
/// sign-in callback's tokens.
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    enum class Claim { becameInstance, anotherInstanceRuns, refused };
    /// What a launch gives an instance that already runs.
    enum class HandOver {
        arguments,
        /// Nothing at all: the running instance neither hears of the launch nor comes forward.
        nothing,
    };

    /// The socket lives in the first of these folders that is private to the user or can be made so.
    explicit SingleInstance(QStringList socketFolders, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// The folders, best first: $XDG_RUNTIME_DIR/vesperan, then "vesperan" in the user's own private runtime folder
    /// under their cache (platform::privateRuntimeFallback()), and last, for a home too deep for a socket's address,
    /// "vesperan-<uid>" in the temporary folder (platform::shortRuntimeFallback()), which is used only when it is
    /// the user's alone: another user who made it first stops nothing but that folder.
    static QStringList defaultSocketFolders();

    /// Becomes the one instance, or finds the one that runs and hands it the arguments and the launch's activation
    /// (when it answers within the time-out), or refuses when no folder will do; refusal() then says why.
    Claim claim(const QStringList& arguments, HandOver handOver = HandOver::arguments,
                const LaunchActivation& activation = {});
    /// Why the claim was refused, for the user.
    const QString& refusal() const { return m_refusal; }
    /// The socket this instance listens on; empty until it became the instance.
    QString socketPath() const;

Q_SIGNALS:
    /// Another launch asked this instance to come forward, with its arguments and what its launcher gave it to take
    /// the focus with (nothing from a Vesperan that does not pass it on).
    void activationRequested(const QStringList& arguments, const app::LaunchActivation& activation);

private:
    /// Hands the arguments to an instance listening in one of the folders; false when none answers.
    bool handOverToRunningInstance(const QStringList& arguments, HandOver handOver,
                                   const LaunchActivation& activation) const;
    /// Listens in the first folder that will do; otherwise the reasons of each, for the refusal.
    QStringList listenInFirstUsableFolder();
    void acceptConnections();
    /// Reads one launch's message from the socket as it arrives.
    void receiveLaunch(QLocalSocket* socket);

    QStringList m_folders;
    std::unique_ptr<QLocalServer> m_server;
    QString m_refusal;
};

} // namespace vesper::app
