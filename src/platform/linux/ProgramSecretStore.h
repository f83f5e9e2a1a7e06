#pragma once

#include "platform/SecretStore.h"
#include "platform/linux/SecretStoreRequest.h"
#include "platform/linux/WalletSetupWatch.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>
#include <optional>

namespace vesper::platform {

/// The desktop's Secret Service through the secret store program (vesper-secret-store, beside the application),
/// started for each operation and gone once it has answered, so that the libraries the Secret Service needs (GIO,
/// libsecret, libgcrypt) never stay in the application. The program uses KeychainSecretStore; the request and the
/// secret go over its standard input and output, never its command line. Operations run one at a time in the order
/// they were asked for. Without the program every read finds nothing and every write fails.
class ProgramSecretStore final : public SecretStore
{
public:
    /// The program of this file name, looked for where the application's helper programs are (helperProgramPath()).
    explicit ProgramSecretStore(const QString& programFileName = QStringLiteral("vesper-secret-store"));
    ~ProgramSecretStore() override;

    /// Tests stand in another program; by default the one beside the application.
    void setProgram(const QString& program) { m_program = program; }
    /// The bus where the desktop's wallet is followed; by default the session bus.
    void setBus(const QDBusConnection& bus) { m_bus = bus; }

    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override;
    /// Decided in its turn: a request before it may be the one whose window the user closes.
    QCoro::Task<std::optional<QByteArray>> readIfSetUp(QString service, QString account) override;
    QCoro::Task<bool> write(QString service, QString account, QByteArray data) override;
    QCoro::Task<bool> remove(QString service, QString account) override;
    QCoro::Task<bool> isReachable() override;
    /// Without the program: which one is missing, and where it was looked for.
    std::optional<QString> unavailability() const override;
    /// While KWallet runs without a wallet after it was asked for one: its first-use window is open (on KDE Plasma
    /// only, where the program keeps secrets in KWallet).
    bool awaitsSetup() const override;
    /// While KWallet has no wallet after its first-use window was closed without one.
    bool setupDeclined() const override;

private:
    struct Turns;
    struct Outcome
    {
        int exitCode = -1;
        QByteArray output;
    };
    /// Whether a request may open KWallet's first-use window: the user's own may, one the application makes by itself
    /// may not once the window is up or was closed without a wallet.
    enum class SetUp { mayOpen, mustNotOpen };
    /// The program's answer to one request, in its turn; nothing when it could not run or did not end normally, or
    /// was not asked.
    QCoro::Task<std::optional<Outcome>> ask(QString operation, QString service, QString account, QByteArray data,
                                            SetUp setUp = SetUp::mayOpen);

    /// Follows the desktop's wallet from the first operation on, where the program keeps secrets in KWallet.
    void followWallet();

    QString m_programFileName;
    QString m_program;
    std::shared_ptr<Turns> m_turns;
    std::optional<QDBusConnection> m_bus;
    std::unique_ptr<WalletSetupWatch> m_wallet;
};

} // namespace vesper::platform
