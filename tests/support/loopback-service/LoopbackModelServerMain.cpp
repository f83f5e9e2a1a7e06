// Runs the scripted chat-completions server on its own, so that the Block Agent can be shown answering:
//   vesper-loopback-model-server
// prints the OPENAI_BASE_URL that points the local account service at it and serves until interrupted.

#include "account/service/TerminationSignals.h"
#include "support/LoopbackModelServer.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    vesper::test::LoopbackModelServer server;
    QTextStream out(stdout);
    out << "OPENAI_BASE_URL=" << server.baseURL().toString() << '\n';
    out.flush();
    vesper::accountservice::quitOnTerminationSignals(application);
    return application.exec();
}
