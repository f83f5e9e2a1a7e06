#pragma once

#include "platform/SecretStore.h"
#include "platform/linux/SecretStoreRequest.h"

#include <QObject>

#include <memory>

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

    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override;
    QCoro::Task<bool> write(QString service, QString account, QByteArray data) override;
    QCoro::Task<bool> remove(QString service, QString account) override;
    QCoro::Task<bool> isReachable() override;
    /// Without the program: which one is missing, and where it was looked for.
    std::optional<QString> unavailability() const override;

private:
    struct Turns;
    struct Outcome
    {
        int exitCode = -1;
        QByteArray output;
    };
    /// The program's answer to one request, in its turn; nothing when it could not run or did not end normally.
    QCoro::Task<std::optional<Outcome>> ask(QString operation, QString service, QString account, QByteArray data);

    QString m_programFileName;
    QString m_program;
    std::shared_ptr<Turns> m_turns;
};

} // namespace vesper::platform
