#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>

class QFileSystemWatcher;
class QTimer;

namespace vesper::platform {

/// Tells that something was added, removed or renamed in one of some folders, once for a burst of changes: when the
/// folders have been still for the settle time. A package puts its files in place one by one; whoever looks again
/// then looks once, at all of them.
class FolderWatch final : public QObject
{
    Q_OBJECT

public:
    /// Watches those of the folders that are there, each once however it is named.
    FolderWatch(const QStringList& folders, std::chrono::milliseconds settle, QObject* parent = nullptr);

    /// The folders watched.
    QStringList folders() const;

signals:
    void changed();

private:
    QTimer* m_settle = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;
};

} // namespace vesper::platform
