/*
 * Saves the export text to disk and describes a failure in a sentence for the user. The blocking
 * write can be called directly or run on the global thread pool, in which case its outcome travels
 * through a promise and its future to a watcher that calls back.
 */
#include "tracking/HistoryExportWriter.h"

#include <QDir>
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QSaveFile>
#include <QThreadPool>

#include <memory>

namespace vesper {

namespace {

QString failure(const QString& path, const QString& reason)
{
    // Both values go in with one call, so a "%2" inside the path is not taken for the place of the
    // reason.
    return QStringLiteral("The file \"%1\" could not be saved: %2").arg(QDir::toNativeSeparators(path), reason);
}

} // namespace

HistoryExportWriteOutcome writeHistoryExportFile(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(path, file.errorString());
    const QByteArray contents = text.toUtf8();
    if (file.write(contents) != contents.size()) {
        // Read before cancelWriting, which sets an error of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        return failure(path, reason);
    }
    // Only the commit replaces the destination, and errors of buffered writes may first show here.
    if (!file.commit())
        return failure(path, file.errorString());
    return std::nullopt;
}

void writeHistoryExportAsync(const QString& path, const QString& text, QObject* context,
                             std::function<void(HistoryExportWriteOutcome failure)> done)
{
    // A watcher owned by the context delivers the outcome on the context's thread, and dies with it: the pool thread
    // never touches the context.
    auto* watcher = new QFutureWatcher<HistoryExportWriteOutcome>(context);
    // Connected before setFuture, so that a write finishing at once is not missed.
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done = std::move(done)] {
        // Deletion is deferred because the watcher is still emitting and its result is read below.
        watcher->deleteLater();
        if (done)
            done(watcher->result());
    });

    // A QPromise can only be moved; sharing it keeps the pool's lambda copyable.
    auto promise = std::make_shared<QPromise<HistoryExportWriteOutcome>>();
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, path, text] {
        promise->addResult(writeHistoryExportFile(path, text));
        promise->finish();
    });
}

} // namespace vesper
