#include "platform/linux/ProgramSecretStore.h"

#include "platform/Modules.h"
#include "platform/NextEmission.h"

#include <QPointer>
#include <QProcess>

namespace vesper::platform {

/// Whose turn it is: each operation takes a ticket and waits until the one before it has ended.
struct ProgramSecretStore::Turns : QObject
{
    Q_OBJECT

public:
    quint64 issued = 0;
    quint64 ended = 0;

signals:
    void advanced();
};

ProgramSecretStore::ProgramSecretStore(const QString& programFileName)
    : m_programFileName(programFileName), m_program(helperProgramPath(programFileName)),
      m_turns(std::make_shared<Turns>())
{
}

ProgramSecretStore::~ProgramSecretStore() = default;

QCoro::Task<std::optional<ProgramSecretStore::Outcome>>
ProgramSecretStore::ask(QString operation, QString service, QString account, QByteArray data, SetUp setUp)
{
    // What the operation needs is taken before it waits for its turn: the store may be gone by then, not the turns.
    followWallet();
    const std::shared_ptr<Turns> turns = m_turns;
    const QString program = m_program;
    const QPointer<WalletSetupWatch> wallet = m_wallet.get();
    const quint64 ticket = turns->issued++;
    while (turns->ended != ticket)
        co_await nextEmission(turns.get(), &Turns::advanced);

    std::optional<Outcome> outcome;
    const bool setUpStands =
        wallet && (wallet->awaitsSetup() || wallet->setupDeclined() || wallet->refusedSinceRequest());
    if (!program.isEmpty() && !(setUp == SetUp::mustNotOpen && setUpStands)) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, {});
        process.write(encodeSecretStoreRequest(operation, service, account, data));
        process.closeWriteChannel();
        // KWallet opens its first-use window for the program's request when there is no wallet yet.
        if (wallet)
            wallet->noteRequest();
        // The state goes back to "not running" both when the program ends and when it could not start.
        while (process.state() != QProcess::NotRunning)
            co_await nextEmission(&process, &QProcess::stateChanged);
        if (process.error() != QProcess::FailedToStart && process.exitStatus() == QProcess::NormalExit)
            outcome = Outcome{process.exitCode(), process.readAllStandardOutput()};
        // Refused without a wallet, KWallet's first-use window was closed: nothing asks the user any more. Answered,
        // the request is held by no window. Else it may have run out of time while the window stands.
        if (wallet && outcome && outcome->exitCode == secretStoreOpenRefused)
            wallet->noteRefusedOpen();
        else if (wallet && outcome && (outcome->exitCode == secretStoreDone || outcome->exitCode == secretStoreNoItem))
            wallet->noteAnswered();
    }
    ++turns->ended;
    emit turns->advanced();
    co_return outcome;
}

QCoro::Task<std::optional<QByteArray>> ProgramSecretStore::read(QString service, QString account)
{
    const std::optional<Outcome> outcome = co_await ask(QStringLiteral("read"), service, account, {});
    if (!outcome || outcome->exitCode != secretStoreDone)
        co_return std::nullopt;
    co_return outcome->output;
}

QCoro::Task<std::optional<QByteArray>> ProgramSecretStore::readIfSetUp(QString service, QString account)
{
    const std::optional<Outcome> outcome =
        co_await ask(QStringLiteral("read"), service, account, {}, SetUp::mustNotOpen);
    if (!outcome || outcome->exitCode != secretStoreDone)
        co_return std::nullopt;
    co_return outcome->output;
}

QCoro::Task<bool> ProgramSecretStore::write(QString service, QString account, QByteArray data)
{
    const std::optional<Outcome> outcome = co_await ask(QStringLiteral("write"), service, account, data);
    co_return outcome && outcome->exitCode == secretStoreDone;
}

QCoro::Task<bool> ProgramSecretStore::remove(QString service, QString account)
{
    const std::optional<Outcome> outcome = co_await ask(QStringLiteral("remove"), service, account, {});
    co_return outcome && outcome->exitCode == secretStoreDone;
}

QCoro::Task<bool> ProgramSecretStore::isReachable()
{
    const std::optional<Outcome> outcome = co_await ask(QStringLiteral("reachable"), {}, {}, {});
    co_return outcome && outcome->exitCode == secretStoreDone;
}

bool ProgramSecretStore::awaitsSetup() const
{
    return m_wallet && m_wallet->awaitsSetup();
}

bool ProgramSecretStore::setupDeclined() const
{
    return m_wallet && m_wallet->setupDeclined();
}

void ProgramSecretStore::followWallet()
{
    if (m_wallet || !desktopKeepsSecretsInKWallet(qEnvironmentVariable("XDG_CURRENT_DESKTOP")))
        return;
    m_wallet = std::make_unique<WalletSetupWatch>(m_bus.value_or(QDBusConnection::sessionBus()));
    QObject::connect(m_wallet.get(), &WalletSetupWatch::changed, m_wallet.get(), [this] { announceChange(); });
}

std::optional<QString> ProgramSecretStore::unavailability() const
{
    if (!m_program.isEmpty())
        return std::nullopt;
    return QStringLiteral("Vesperan's helper program %1 is missing (looked for in %2)")
        .arg(m_programFileName, helperProgramFolders().join(QStringLiteral(", ")));
}

} // namespace vesper::platform

#include "ProgramSecretStore.moc"
