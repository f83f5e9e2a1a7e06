#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QLocalServer;

namespace vesper::platform {

/// Keeps a local server listening at its path. A server whose accept fails (the process out of files, say) closes
/// itself, its socket file goes, and it would never listen again; the keeper notices at once, listens again at the
/// same path (retrying every few seconds while it cannot) and says so in the log. It belongs to the server.
class LocalServerKeeper : public QObject
{
    Q_OBJECT

public:
    /// `name` says in the log which socket it is, e.g. "single-instance".
    LocalServerKeeper(QLocalServer& server, QString path, QString name);

    /// How often it tries to listen again while it cannot; tests shorten it.
    void setCheckInterval(int milliseconds) { m_retry = milliseconds; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int kRestingCheck = 60'000;

    void check();

    QLocalServer& m_server;
    QString m_path;
    QString m_name;
    QTimer m_check;
    int m_retry = 3000;
    bool m_reported = false;
};

} // namespace vesper::platform
