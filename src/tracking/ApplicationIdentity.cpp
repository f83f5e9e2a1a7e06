#include "tracking/ApplicationIdentity.h"

#include "platform/BuildInfo.h"

#include <QSet>

namespace vesper {

namespace {

const QSet<QString>& ignoredBundleIdentifiers()
{
    static const QSet<QString> identifiers{QStringLiteral("com.apple.loginwindow"),
                                           QStringLiteral("com.apple.securityagent"),
                                           QString::fromLatin1(build::kAppId).toLower()};
    return identifiers;
}

const QSet<QString>& ignoredAppNames()
{
    static const QSet<QString> names{QStringLiteral("loginwindow"), QStringLiteral("securityagent")};
    return names;
}

} // namespace

bool isIgnoredApplication(const QString& bundleIdentifier, const QString& appName)
{
    return ignoredBundleIdentifiers().contains(bundleIdentifier.trimmed().toLower()) ||
           ignoredAppNames().contains(appName.trimmed().toLower());
}

bool isOwnBundleIdentifier(const QString& bundleIdentifier)
{
    return bundleIdentifier.trimmed().compare(QLatin1String(build::kAppId), Qt::CaseInsensitive) == 0;
}

} // namespace vesper
