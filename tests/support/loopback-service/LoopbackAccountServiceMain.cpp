// Runs the loopback account service on its own, so the application can be started against it on this machine:
//   vesper-loopback-account-service [--port N] [--key KEY]
// prints the environment that points the application at it and serves until interrupted.

#include "account/service/ChatCompletions.h"
#include "account/service/TerminationSignals.h"
#include "support/LoopbackAccountService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonValue>
#include <QTextStream>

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
    // Feedback is taken as the hosted function takes it: a message, or a 400.
    using Service = vesper::test::LoopbackAccountService;
    service.setFunctionHandler(QStringLiteral("feedback"), [](const Service::RecordedRequest& request) {
        const QJsonValue message = request.jsonBody().value(QStringLiteral("message"));
        if (!message.isString() || message.toString().trimmed().isEmpty())
            return Service::Reply::json(400, {{QStringLiteral("error"), QStringLiteral("A message is required.")}});
        return Service::Reply::json(200, {{QStringLiteral("ok"), true}});
    });
    // The Block Agent's requests go where OPENAI_BASE_URL says, as in the local service; without it they get a 404.
    if (!qEnvironmentVariableIsEmpty("OPENAI_BASE_URL")) {
        service.setFunctionHandler(QStringLiteral("openai-agent"),
                                   vesper::accountservice::forwardToChatCompletions(
                                       vesper::accountservice::modelEndpointFromProcessEnvironment()));
    }
    QTextStream out(stdout);
    out << "VESPER_AUTH_URL=" << service.baseURL().toString() << '\n'
        << "VESPER_AUTH_ANON_KEY=" << service.anonKey() << '\n';
    out.flush();

    vesper::accountservice::quitOnTerminationSignals(application);
    return application.exec();
}
