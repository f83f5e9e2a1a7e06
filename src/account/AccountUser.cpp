#include "account/AccountUser.h"

#include <algorithm>

namespace vesper::account {

QString rawValue(LoginMethod method)
{
    switch (method) {
    case LoginMethod::google:
        return QStringLiteral("google");
    case LoginMethod::apple:
        return QStringLiteral("apple");
    case LoginMethod::email:
        return QStringLiteral("email");
    }
    return QString();
}

QString displayName(LoginMethod method)
{
    switch (method) {
    case LoginMethod::google:
        return QStringLiteral("Google");
    case LoginMethod::apple:
        return QStringLiteral("Apple");
    case LoginMethod::email:
        return QStringLiteral("Email");
    }
    return QString();
}

UserRecord UserRecord::fromUser(const SupabaseUser& user)
{
    QList<LoginMethod> methods;
    const auto add = [&methods](LoginMethod method) {
        if (!methods.contains(method))
            methods.append(method);
    };
    // Only what is linked: an address alone (every Google or Apple user has one) does not sign in by e-mail; an
    // "email" identity does.
    for (const SupabaseUser::Identity& identity : user.identities) {
        const QString provider = identity.provider.toLower();
        for (LoginMethod method : kAllLoginMethods) {
            if (provider == rawValue(method))
                add(method);
        }
    }
    std::sort(methods.begin(), methods.end(),
              [](LoginMethod a, LoginMethod b) { return account::displayName(a) < account::displayName(b); });

    // The first name present is taken even when blank, so a blank full name hides a later name.
    const SupabaseUser::UserMetadata& metadata = user.userMetadata;
    const std::optional<QString> chosen =
        metadata.fullName ? metadata.fullName : (metadata.name ? metadata.name : metadata.preferredUsername);
    std::optional<QString> name;
    if (chosen && !chosen->trimmed().isEmpty())
        name = chosen->trimmed();

    return {user.id, user.email.value_or(QStringLiteral("unknown-email")), name, methods};
}

} // namespace vesper::account
