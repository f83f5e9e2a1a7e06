#include "tracking/ApplicationIdentity.h"

#include "platform/BuildInfo.h"

#include <QList>

#include <algorithm>

namespace vesper {

namespace {

// Lists, not sets: a handful of entries is looked through faster than a hash is.
const QList<QString>& ignoredBundleIdentifiers()
{
    static const QList<QString> identifiers{QStringLiteral("com.apple.loginwindow"),
                                            QStringLiteral("com.apple.securityagent"),
                                            QString::fromLatin1(build::kAppId).toLower()};
    return identifiers;
}

const QList<QString>& ignoredAppNames()
{
    static const QList<QString> names{QStringLiteral("loginwindow"), QStringLiteral("securityagent")};
    return names;
}

/// The text, trimmed, is one of the lower-case ASCII entries, ignoring case. Names in ASCII (nearly all) are compared
/// in place: the check runs for every session of the day at each refresh.
bool isAmongIgnoringCase(const QString& text, const QList<QString>& lowercaseEntries)
{
    const QStringView trimmed = QStringView(text).trimmed();
    if (!QtPrivate::isAscii(trimmed))
        return lowercaseEntries.contains(trimmed.toString().toLower());
    return std::any_of(lowercaseEntries.cbegin(), lowercaseEntries.cend(), [trimmed](const QString& entry) {
        return entry.size() == trimmed.size() && trimmed.compare(entry, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

bool isIgnoredApplication(const QString& bundleIdentifier, const QString& appName)
{
    return isAmongIgnoringCase(bundleIdentifier, ignoredBundleIdentifiers()) ||
           isAmongIgnoringCase(appName, ignoredAppNames());
}

bool isOwnBundleIdentifier(const QString& bundleIdentifier)
{
    return bundleIdentifier.trimmed().compare(QLatin1String(build::kAppId), Qt::CaseInsensitive) == 0;
}

} // namespace vesper
