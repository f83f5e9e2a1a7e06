/*
 * Reads a launch's activation token and startup id from the environment and converts them to named
 * fields and back. An empty value is left out of the fields and a missing field reads as empty, so
 * a round trip gives an equal object.
 */
#include "app/LaunchActivation.h"

namespace vesper::app {

namespace {

// Both directions use these names, so processes that differ in one would lose that value.
const QString kActivationTokenField = QStringLiteral("xdg-activation-token");
const QString kStartupIdField = QStringLiteral("desktop-startup-id");

} // namespace

LaunchActivation LaunchActivation::ofThisProcess()
{
    return {.activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN"),
            .startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID")};
}

QMap<QString, QString> LaunchActivation::toFields() const
{
    QMap<QString, QString> fields;
    if (!activationToken.isEmpty())
        fields.insert(kActivationTokenField, activationToken);
    if (!startupId.isEmpty())
        fields.insert(kStartupIdField, startupId);
    return fields;
}

LaunchActivation LaunchActivation::fromFields(const QMap<QString, QString>& fields)
{
    return {.activationToken = fields.value(kActivationTokenField), .startupId = fields.value(kStartupIdField)};
}

} // namespace vesper::app
