#pragma once

#include "browser/BridgeTestSupport.h"
#include "browser/bridge/NativeMessaging.h"
#include "support/TimeScale.h"

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace vesper::test {

/// Plays a browser: starts the real vesperan-browser-bridge as a browser starts a native-messaging host and
/// speaks to it over its standard input and output.
class BrowserEnd
{
public:
    explicit BrowserEnd(const QString& runtimeFolder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        process.setProcessEnvironment(environment);
        process.setProgram(QStringLiteral(VESPER_BRIDGE_EXECUTABLE));
        process.setArguments({QStringLiteral("chrome-extension://fdjnifhenjmcmdkheedgfkjoofcbhank/")});
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { received += frames.append(process.readAllStandardOutput()); });
        process.start();
    }
    ~BrowserEnd()
    {
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            if (!process.waitForFinished(scaledMilliseconds(3000)))
                process.kill();
            process.waitForFinished(scaledMilliseconds(3000));
        }
    }

    void send(const QJsonObject& message) { sendRaw(*bridge::framedMessage(compactJson(message))); }
    void sendRaw(const QByteArray& bytes) { process.write(bytes); }

    /// Waits until a message of this type (and, when given, for this tab) has come, and returns everything that
    /// came up to and with it.
    QList<QJsonObject> takeThrough(const QString& type, std::optional<qint64> tabId = std::nullopt,
                                   int timeoutMilliseconds = 5000)
    {
        QList<QJsonObject> taken;
        const auto isAwaited = [&](const QJsonObject& message) {
            return message.value(QStringLiteral("type")).toString() == type &&
                   (!tabId || message.value(QStringLiteral("tabId")).toInteger() == *tabId);
        };
        const bool arrived = waitUntil(
            [&] {
                while (!received.isEmpty()) {
                    taken.append(parsedJson(received.takeFirst()));
                    if (isAwaited(taken.last()))
                        return true;
                }
                return false;
            },
            timeoutMilliseconds);
        if (!arrived)
            ADD_FAILURE() << "no " << qPrintable(type) << " message from the bridge";
        return taken;
    }

    QProcess process;
    bridge::FrameReader frames;
    QList<QByteArray> received;
};

} // namespace vesper::test
