/*
 * Holds what secret stores share: a read that skips a store not set up, and change handlers tied
 * to the life of a context object.
 */
#include "platform/SecretStore.h"

#include <algorithm>

namespace vesper::platform {

QCoro::Task<std::optional<QByteArray>> SecretStore::readIfSetUp(QString service, QString account)
{
    if (awaitsSetup() || setupDeclined())
        co_return std::nullopt;
    co_return co_await read(std::move(service), std::move(account));
}

void SecretStore::onChanged(const QObject* context, std::function<void()> handler)
{
    m_changeHandlers.push_back({context, std::move(handler)});
}

void SecretStore::announceChange()
{
    // Entries whose context was destroyed are dropped here, not when it dies.
    std::erase_if(m_changeHandlers, [](const ChangeHandler& entry) { return entry.context.isNull(); });
    // A handler may add another; the ones there now run.
    const std::vector<ChangeHandler> handlers = m_changeHandlers;
    // The context is checked again before each call, since an earlier handler in this round may
    // have destroyed it.
    for (const ChangeHandler& entry : handlers) {
        if (entry.context)
            entry.handler();
    }
}

} // namespace vesper::platform
