#include "platform/linux/DesktopBrowserAuthSession.h"

#include <QFile>
#include <QSocketNotifier>

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vesper::platform {

namespace {

/// Starts the program with the one argument, without a shell; its process id, or nothing.
std::optional<pid_t> spawn(const QString& program, const QString& argument)
{
    const QByteArray file = QFile::encodeName(program);
    const QByteArray text = argument.toUtf8();
    char* arguments[] = {const_cast<char*>(file.constData()), const_cast<char*>(text.constData()), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, file.constData(), nullptr, nullptr, arguments, environ) != 0)
        return std::nullopt;
    return pid;
}

} // namespace

/// Waits for one opener without blocking: its process descriptor becomes readable when it ends. Deletes itself
/// once the opener has been reaped, so no opener is left a zombie, also after cancel().
struct DesktopBrowserAuthSession::Watch
{
    static void begin(pid_t pid, std::weak_ptr<Completion> completion)
    {
        const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (descriptor < 0) {
            // Without a process descriptor the end cannot be seen; the opener is reaped by whoever adopts it.
            return;
        }
        auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, descriptor, pid, completion] {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == 0)
                return;
            notifier->setEnabled(false);
            notifier->deleteLater();
            ::close(descriptor);
            const bool opened = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            const std::shared_ptr<Completion> pending = completion.lock();
            if (opened || !pending || !*pending)
                return;
            const Completion run = std::exchange(*pending, Completion());
            run(std::nullopt, Error::browserUnavailable);
        });
    }
};

DesktopBrowserAuthSession::DesktopBrowserAuthSession(QString opener) : m_opener(std::move(opener)) {}

DesktopBrowserAuthSession::~DesktopBrowserAuthSession()
{
    cancel();
}

bool DesktopBrowserAuthSession::start(const QUrl& url, const QString&, Completion completion)
{
    cancel();
    const std::optional<pid_t> pid = spawn(m_opener, url.toString(QUrl::FullyEncoded));
    if (!pid)
        return false;
    m_completion = std::make_shared<Completion>(std::move(completion));
    Watch::begin(*pid, m_completion);
    return true;
}

void DesktopBrowserAuthSession::cancel()
{
    // The page stays open in the browser; whatever it sends back later goes through the callback checks.
    if (m_completion)
        *m_completion = Completion();
    m_completion.reset();
}

} // namespace vesper::platform
