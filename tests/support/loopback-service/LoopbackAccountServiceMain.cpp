// Runs the loopback account service on its own, so the application can be started against it on this machine:
//   vesper-loopback-account-service [--port N] [--key KEY]
// prints the environment that points the application at it and serves until interrupted.

#include "support/LoopbackAccountService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A local account service on 127.0.0.1 for Vesperan."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (default: free)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("Public key (default: random)."),
                                       QStringLiteral("key"));
    parser.addOption(portOption);
    parser.addOption(keyOption);
    parser.process(application);

    vesper::test::LoopbackAccountService service(parser.value(keyOption), parser.value(portOption).toInt());
    QTextStream out(stdout);
    out << "VESPER_AUTH_URL=" << service.baseURL().toString() << '\n'
        << "VESPER_AUTH_ANON_KEY=" << service.anonKey() << '\n';
    out.flush();

    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    return application.exec();
}
