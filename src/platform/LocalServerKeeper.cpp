#include "platform/LocalServerKeeper.h"

#include <QLocalServer>
#include <QtDebug>

namespace vesper::platform {

LocalServerKeeper::LocalServerKeeper(QLocalServer& server, QString path, QString name)
    : QObject(&server), m_server(server), m_path(std::move(path)), m_name(std::move(name))
{
    // Qt tells nothing when it closes a server whose accept failed, so the keeper looks; every few seconds, which
    // keeps its wake-ups at rest few.
    m_check.setInterval(3000);
    connect(&m_check, &QTimer::timeout, this, &LocalServerKeeper::check);
    m_check.start();
}

void LocalServerKeeper::check()
{
    if (m_server.isListening())
        return;
    if (!m_reported) {
        qWarning().noquote() << "The" << m_name << "socket stopped listening:" << m_server.errorString()
                             << "- listening again at" << m_path;
        m_reported = true;
    }
    QLocalServer::removeServer(m_path);
    if (!m_server.listen(m_path))
        return;
    m_reported = false;
    qInfo().noquote() << "The" << m_name << "socket listens again at" << m_path;
}

} // namespace vesper::platform
