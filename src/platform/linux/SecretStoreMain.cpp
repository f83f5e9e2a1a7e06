// The application's secret store program: one operation on the desktop's Secret Service through qtkeychain, asked
// on standard input (see ProgramSecretStore), answered by the exit code and, for a read, the data on standard output.
// A program of its own so that the libraries the Secret Service needs never stay in the application.

#include "platform/FileWrite.h"
#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/SecretStoreRequest.h"
#include "platform/linux/WalletSetupWatch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <optional>

#include <unistd.h>

using namespace vesper::platform;

namespace {

QCoro::Task<int> perform(SecretStoreRequest request)
{
    KeychainSecretStore store;
    bool done = false;
    if (request.operation == QLatin1String("read")) {
        const std::optional<QByteArray> data = co_await store.read(request.service, request.account);
        done = data && writeAllToDescriptor(STDOUT_FILENO, *data);
    } else if (request.operation == QLatin1String("write")) {
        done = co_await store.write(request.service, request.account, request.data);
    } else if (request.operation == QLatin1String("remove")) {
        done = co_await store.remove(request.service, request.account);
    } else if (request.operation == QLatin1String("reachable")) {
        done = co_await store.isReachable();
    } else {
        co_return secretStoreBadRequest;
    }
    if (done)
        co_return secretStoreDone;
    if (store.refusedAccess())
        co_return secretStoreOpenRefused;
    co_return store.foundNoItem() ? secretStoreNoItem : secretStoreRefused;
}

QCoro::Task<void> performAndQuit(SecretStoreRequest request, int* exitCode)
{
    *exitCode = co_await perform(std::move(request));
    QCoreApplication::exit(*exitCode);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return secretStoreBadRequest;
    const std::optional<SecretStoreRequest> request = decodeSecretStoreRequest(input.readAll());
    if (!request) {
        std::fputs("vesper-secret-store: the request on standard input could not be read\n", stderr);
        return secretStoreBadRequest;
    }
    // Before qtkeychain chooses where the secrets go: it would pass over a KWallet that is still starting.
    startDesktopWallet(QDBusConnection::sessionBus());
    int exitCode = secretStoreBadRequest;
    // Begun inside the event loop, so that an answer that needs no waiting still ends it.
    std::optional<QCoro::Task<void>> task;
    QTimer::singleShot(0, &application, [&] { task.emplace(performAndQuit(*request, &exitCode)); });
    application.exec();
    return exitCode;
}
