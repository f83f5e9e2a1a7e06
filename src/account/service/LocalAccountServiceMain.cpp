// The account service of a machine without a hosted one, so that Vesperan can be signed in and used here:
//   vesper-local-account-service [--port N] [--data-folder DIR] [--environment-file FILE] [--token-lifetime S]
// It listens on 127.0.0.1 only (its keyless sign-in page answers only this user's connections), keeps its users and
// the digests of its tokens in DIR (owner-only), and writes the environment that points the application at it to
// FILE (owner-only) or to standard output. A magic link is "sent" by writing it into a page in DIR (owner-only) and
// opening that page on this computer; the link carries tokens, so it never goes on a command line, which every local
// user can read, nor to the terminal.
// The Block Agent's requests go to the chat-completions endpoint that OPENAI_BASE_URL, OPENAI_MODEL and
// OPENAI_API_KEY name, or else that the user's settings keep (the [model] group). Vesperan itself runs the same service
// inside itself when no account service is configured.

#include "account/service/LocalAccountService.h"
#include "account/service/TerminationSignals.h"
#include "platform/SettingsStore.h"
#include "platform/linux/HeapSettings.h"
#include "platform/linux/ProcessLimits.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

using namespace vesper::accountservice;

namespace {

/// Writes the text to a new file that only this user may read; an existing file is never followed or replaced.
bool writeNewPrivateFile(const QString& path, const QByteArray& text)
{
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    const bool written = ::write(descriptor, text.constData(), size_t(text.size())) == text.size();
    return ::close(descriptor) == 0 && written;
}

/// Writes the text to the file, replacing what was there, readable by this user only; the old file is never
/// written through, so a link planted in its place is not followed.
bool replacePrivateFile(const QString& path, const QByteArray& text)
{
    const QString fresh = path + QStringLiteral(".new");
    QFile::remove(fresh);
    if (!writeNewPrivateFile(fresh, text))
        return false;
    return ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0;
}

/// A page with the link, which the browser hands to the application when the user follows it.
QByteArray signInPage(const QString& email, const QString& link)
{
    const QString target = link.toHtmlEscaped();
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Vesperan sign-in</title>"
                          "<meta http-equiv=\"refresh\" content=\"0;url=%1\"></head>\n"
                          "<body><p><a href=\"%1\">Sign in to Vesperan as %2</a></p></body></html>\n")
        .arg(target, email.toHtmlEscaped())
        .toUtf8();
}

} // namespace

int main(int argc, char* argv[])
{
    // Before the answering threads start: each would otherwise keep in a heap of its own what the largest bodies it
    // read took, for as long as the service runs.
    vesper::platform::configureHeapForLongRuns();
    // Anyone on this computer may connect: a burst of connections must leave files for the service's own.
    vesper::platform::raiseOpenFileLimit();
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The local account service for Vesperan, on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (default: free)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption folderOption(
        QStringLiteral("data-folder"), QStringLiteral("Folder of the users and tokens (default: in the user's data)."),
        QStringLiteral("folder"), LocalServiceSettings::defaultLocalServiceFolder());
    const QCommandLineOption environmentOption(
        QStringLiteral("environment-file"),
        QStringLiteral("New file to write VESPER_AUTH_URL and VESPER_AUTH_ANON_KEY to (default: standard output)."),
        QStringLiteral("file"));
    const QCommandLineOption lifetimeOption(QStringLiteral("token-lifetime"),
                                            QStringLiteral("Seconds an access token lasts (default: 3600)."),
                                            QStringLiteral("seconds"), QStringLiteral("3600"));
    parser.addOptions({portOption, folderOption, environmentOption, lifetimeOption});
    parser.process(application);

    QTextStream out(stdout);
    QTextStream err(stderr);
    bool portIsNumber = false;
    bool lifetimeIsNumber = false;
    const int port = parser.value(portOption).toInt(&portIsNumber);
    const int lifetime = parser.value(lifetimeOption).toInt(&lifetimeIsNumber);
    if (!portIsNumber || port < 0 || port > 65535 || !lifetimeIsNumber || lifetime < 1 || lifetime > 86400) {
        err << "The port must be 0 to 65535 and the token lifetime 1 to 86400 seconds.\n";
        return 2;
    }

    std::optional<LocalAccountService> running;
    try {
        LocalServiceSettings settings;
        settings.dataFolder = parser.value(folderOption);
        settings.port = port;
        settings.tokenLifetime = lifetime;
        const QString pagePath = settings.dataFolder + QStringLiteral("/sign-in-link.html");
        settings.deliverMagicLink = [&application, pagePath](const QString& email, const QUrl& link) {
            // The link is made by the service from its own callback and tokens; the address passed its rules.
            const QByteArray page = signInPage(email, link.toString(QUrl::FullyEncoded));
            QMetaObject::invokeMethod(&application, [email, page, pagePath] {
                if (!replacePrivateFile(pagePath, page)) {
                    QTextStream(stderr) << "The sign-in link for " << email << " could not be written to " << pagePath
                                        << '\n';
                    return;
                }
                QTextStream(stdout) << "Sign-in link for " << email << " written to " << pagePath
                                    << " (opened on this computer)\n";
                if (!QProcess::startDetached(QStringLiteral("xdg-open"), {pagePath}))
                    QTextStream(stderr) << "xdg-open could not be started; open " << pagePath << " by hand.\n";
            });
        };
        // The endpoint the app keeps in the user's settings, unless the environment names another; only read here,
        // since the running app writes that file whole.
        const vesper::platform::SettingsStore userSettings;
        settings.model = modelEndpointFromProcessEnvironment(&userSettings);
        running.emplace(std::move(settings));
    } catch (const std::runtime_error& error) {
        err << "The local account service cannot start: " << error.what() << '\n';
        return 1;
    }

    AccountService* service = &running->service();
    const QByteArray environment = "VESPER_AUTH_URL=" + service->baseURL().toString().toUtf8() +
                                   "\nVESPER_AUTH_ANON_KEY=" + service->anonKey().toUtf8() + '\n';
    if (parser.isSet(environmentOption)) {
        if (!writeNewPrivateFile(parser.value(environmentOption), environment)) {
            err << "Cannot write a new " << parser.value(environmentOption) << '\n';
            return 1;
        }
        out << "Local account service on " << service->baseURL().toString() << ", its users in "
            << parser.value(folderOption) << '\n';
    } else {
        out << environment;
    }
    out.flush();

    quitOnTerminationSignals(application);
    return application.exec();
}
