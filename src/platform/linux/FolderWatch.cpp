#include "platform/linux/FolderWatch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>
#include <QTimer>

namespace vesper::platform {

FolderWatch::FolderWatch(const QStringList& folders, std::chrono::milliseconds settle, QObject* parent)
    : QObject(parent), m_settle(new QTimer(this)), m_watcher(new QFileSystemWatcher(this))
{
    m_settle->setSingleShot(true);
    m_settle->setInterval(settle);
    connect(m_settle, &QTimer::timeout, this, &FolderWatch::changed);
    // /bin and /usr/bin are often one folder.
    QSet<QString> watched;
    QStringList existing;
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        if (!info.isDir() || watched.contains(info.canonicalFilePath()))
            continue;
        watched.insert(info.canonicalFilePath());
        existing.append(folder);
    }
    if (!existing.isEmpty())
        m_watcher->addPaths(existing);
    // Each change starts the wait again, so that a burst is told once, after its last change.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle, qOverload<>(&QTimer::start));
}

QStringList FolderWatch::folders() const
{
    return m_watcher->directories();
}

} // namespace vesper::platform
