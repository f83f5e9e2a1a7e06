#include "platform/linux/KeychainSecretStore.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace vesper::platform {

namespace {

/// Starts the job and waits for it without blocking the event loop. qtkeychain runs its jobs one at a time in the
/// order they were started, which keeps a write and a following removal in order.
template <typename JobType>
QCoro::Task<std::unique_ptr<JobType>> run(std::unique_ptr<JobType> job, bool* refusedAccess, bool* foundNoItem)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    JobType* raw = job.get();
    raw->start();
    co_await qCoro(raw, &QKeychain::Job::finished);
    *refusedAccess = raw->error() == QKeychain::AccessDenied;
    *foundNoItem = raw->error() == QKeychain::EntryNotFound;
    co_return job;
}

} // namespace

QCoro::Task<std::optional<QByteArray>> KeychainSecretStore::read(QString service, QString account)
{
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
    job->setKey(account);
    job = co_await run(std::move(job), &m_refusedAccess, &m_foundNoItem);
    if (job->error() != QKeychain::NoError)
        co_return std::nullopt;
    co_return job->binaryData();
}

QCoro::Task<bool> KeychainSecretStore::write(QString service, QString account, QByteArray data)
{
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
    job->setKey(account);
    job->setBinaryData(data);
    job = co_await run(std::move(job), &m_refusedAccess, &m_foundNoItem);
    co_return job->error() == QKeychain::NoError;
}

QCoro::Task<bool> KeychainSecretStore::remove(QString service, QString account)
{
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(service);
    job->setKey(account);
    job = co_await run(std::move(job), &m_refusedAccess, &m_foundNoItem);
    co_return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
}

QCoro::Task<bool> KeychainSecretStore::isReachable()
{
    // An item nobody writes: a store that answers says it is not there.
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(QStringLiteral("com.vesper.reachability"));
    job->setKey(QStringLiteral("none"));
    job = co_await run(std::move(job), &m_refusedAccess, &m_foundNoItem);
    co_return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
}

} // namespace vesper::platform
