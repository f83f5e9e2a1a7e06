#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

// Reads a settings file through the real store in a process of its own, as the next start of the app does, and
// prints the values of the keys asked as one JSON object; a key without a value is left out.
// Arguments: the file's path, then the keys.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2) {
        std::fputs("usage: vesper-settings-reader <file> <key>...\n", stderr);
        return 2;
    }
    const vesper::platform::SettingsStore store(arguments.at(1));
    QJsonObject values;
    for (const QString& key : arguments.mid(2)) {
        if (const std::optional<QString> value = store.string(key))
            values.insert(key, *value);
    }
    const QByteArray text = QJsonDocument(values).toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return 0;
}
