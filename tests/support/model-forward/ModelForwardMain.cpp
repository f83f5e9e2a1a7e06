// Forwards one chat request of the agent's format as the service's "openai-agent" function does, to the endpoint that
// OPENAI_BASE_URL, OPENAI_MODEL and OPENAI_API_KEY name, and prints the function's status on the first line and its
// body after it. The tests run it as a user other than root, as Vesperan usually runs.

#include "account/service/ChatCompletions.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    vesper::accountservice::AccountService::RecordedRequest request;
    request.method = "POST";
    request.path = QStringLiteral("functions/v1/openai-agent");
    request.body = R"({"messages":[{"role":"user","content":"Which groups do I have?"}]})";
    const vesper::accountservice::AccountService::Reply reply = vesper::accountservice::forwardToChatCompletions(
        vesper::accountservice::modelEndpointFromProcessEnvironment())(request);
    std::printf("%d\n%s\n", reply.status, reply.body.constData());
    return 0;
}
