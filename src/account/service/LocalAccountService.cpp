/*
 * Assembles the account service from a data folder and settings, and looks up the stored model
 * key. The constructor loads the records first, since the service starts from them, then adds the
 * feedback and model handlers. The model handler shares its set of forwards with the destructor,
 * which can therefore end them.
 */
#include "account/service/LocalAccountService.h"

#include "account/service/AccountStore.h"
#include "account/service/LocalFunctions.h"
#include "platform/SecretStore.h"

#include <QDateTime>
#include <QStandardPaths>

namespace vesper::accountservice {

QCoro::Task<QString> readStoredModelKey(platform::SecretStore& secrets)
{
    const std::optional<QByteArray> data = co_await secrets.readIfSetUp(kModelKeyService, kModelKeyAccount);
    // A missing item and a blank one both give an empty string; "abc\n" gives "abc".
    co_return data ? QString::fromUtf8(*data).trimmed() : QString();
}

QString LocalServiceSettings::defaultLocalServiceFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Vesperan/account-service");
}

LocalAccountService::LocalAccountService(LocalServiceSettings settings)
{
    const AccountStore store(settings.dataFolder);
    AccountService::Options options;
    options.records = store.open();
    options.port = settings.port;
    options.tokenLifetime = settings.tokenLifetime;
    options.recordRequests = false;
    options.browserPageOnly = settings.browserPageOnly;
    // Its users are this computer's user alone: the browser that signs in is theirs.
    options.pagesOnlyForItsUser = true;
    // A model request as a whole ends a little after the endpoint's own limit, before the application's.
    options.functionDeadlineMs = (settings.model.timeoutSeconds + 5) * 1000;
    // Captures the store by value, because the local one is gone once the constructor returns.
    options.persist = [store](const AccountRecords& records) { store.save(records); };
    options.deliverMagicLink = std::move(settings.deliverMagicLink);
    m_service = std::make_unique<AccountService>(std::move(options));
    m_service->setFunctionHandler(QStringLiteral("feedback"),
                                  feedbackToFile(store.folder() + QStringLiteral("/feedback.jsonl"),
                                                 [] { return QDateTime::currentDateTimeUtc(); }));
    // Moves the model settings out, so their timeout has to be read before this.
    m_service->setFunctionHandler(QStringLiteral("openai-agent"),
                                  forwardToChatCompletions(std::move(settings.model), m_forwards));
}

LocalAccountService::~LocalAccountService()
{
    // Must come before the reset, while the service still exists to finish the requests this ends.
    m_forwards->stopAll();
    m_service.reset();
}

} // namespace vesper::accountservice
