#pragma once

#include "account/service/AccountService.h"
#include "account/service/ChatCompletions.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace vesper::platform {
class SecretStore;
}

namespace vesper::accountservice {

/// The secret store's item of the model key, for starts that have no shell environment.
inline const QString kModelKeyService = QStringLiteral("com.vesper.openai");
inline const QString kModelKeyAccount = QStringLiteral("api-key");

/// The model key in the secret store, trimmed, as the application looks it up by itself for the Block Agent: a store
/// whose set-up waits for the user or was declined is not asked (SecretStore::readIfSetUp). Empty without one.
QCoro::Task<QString> readStoredModelKey(platform::SecretStore& secrets);

/// The account service of a machine without a hosted one, as the application runs it inside itself and as the
/// program `vesper-local-account-service` runs it apart.
struct LocalServiceSettings
{
    /// Its key, users and token digests; feedback goes beside them.
    QString dataFolder = defaultLocalServiceFolder();
    /// A free port when 0.
    int port = 0;
    int tokenLifetime = 3600;
    /// Hands a magic link to the user (called on the service's thread).
    std::function<void(const QString& email, const QUrl& link)> deliverMagicLink;
    /// Where the Block Agent's requests go.
    ModelEndpoint model;
    /// Runs inside the application, which reaches it in process: see AccountService::Options::browserPageOnly.
    bool browserPageOnly = false;

    /// "~/.local/share/Vesperan/account-service".
    static QString defaultLocalServiceFolder();
};

/// The running service, with the feedback and model functions. Going away, it first ends the model requests under
/// way, so that nothing waits for a model's answer.
class LocalAccountService
{
public:
    /// Opens the data folder and listens on 127.0.0.1. Throws std::runtime_error naming what could not be used.
    explicit LocalAccountService(LocalServiceSettings settings);
    ~LocalAccountService();
    LocalAccountService(const LocalAccountService&) = delete;
    LocalAccountService& operator=(const LocalAccountService&) = delete;

    AccountService& service() { return *m_service; }

private:
    std::shared_ptr<ModelForwards> m_forwards = std::make_shared<ModelForwards>();
    std::unique_ptr<AccountService> m_service;
};

} // namespace vesper::accountservice
