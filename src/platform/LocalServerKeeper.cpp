#include "platform/LocalServerKeeper.h"

#include "platform/Logging.h"

#include <QEvent>
#include <QLocalServer>
#include <QtDebug>

namespace vesper::platform {

LocalServerKeeper::LocalServerKeeper(QLocalServer& server, QString path, QString name)
    : QObject(&server), m_server(server), m_path(std::move(path)), m_name(std::move(name))
{
    // Qt says nothing when it closes a server whose accept failed, but the server's socket notifier goes with the
    // socket: that is when the keeper looks, so that at rest it wakes nobody. It also looks once a minute, in case a
    // server closes in another way, and every few seconds while it cannot listen again.
    m_check.setInterval(kRestingCheck);
    connect(&m_check, &QTimer::timeout, this, &LocalServerKeeper::check);
    m_check.start();
    m_server.installEventFilter(this);
}

bool LocalServerKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_server && event->type() == QEvent::ChildRemoved)
        QTimer::singleShot(0, this, &LocalServerKeeper::check);
    return QObject::eventFilter(watched, event);
}

void LocalServerKeeper::check()
{
    if (m_server.isListening())
        return;
    m_check.setInterval(m_retry);
    if (!m_reported) {
        qCWarning(logging::platform).noquote()
            << "The" << m_name << "socket stopped listening:" << m_server.errorString() << "- listening again at"
            << m_path;
        m_reported = true;
    }
    QLocalServer::removeServer(m_path);
    if (!m_server.listen(m_path))
        return;
    m_check.setInterval(kRestingCheck);
    m_reported = false;
    qCInfo(logging::platform).noquote() << "The" << m_name << "socket listens again at" << m_path;
}

} // namespace vesper::platform
