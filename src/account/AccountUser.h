#pragma once

#include "account/AuthReplies.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesper::account {

/// The ways to sign in; the raw values of Google and Apple are the provider names the service knows.
enum class LoginMethod { google, apple, email };

QString rawValue(LoginMethod method);
QString displayName(LoginMethod method);
inline const QList<LoginMethod> kAllLoginMethods{LoginMethod::google, LoginMethod::apple, LoginMethod::email};

/// The signed-in user.
struct UserRecord
{
    QString id;
    /// "unknown-email" when the service gives none.
    QString email;
    std::optional<QString> displayName;
    /// Without duplicates, sorted by display name: Apple, Email, Google as far as present.
    QList<LoginMethod> linkedMethods;

    static UserRecord fromUser(const SupabaseUser& user);

    bool operator==(const UserRecord&) const = default;
};

/// Which screen the window shows.
struct AuthState
{
    enum class Kind { signedIn, launching, signedOut, signingIn };

    Kind kind = Kind::launching;
    /// The user, only when signed in.
    std::optional<UserRecord> user;

    static AuthState signedIn(UserRecord user) { return {Kind::signedIn, std::move(user)}; }
    static AuthState launching() { return {Kind::launching, std::nullopt}; }
    static AuthState signedOut() { return {Kind::signedOut, std::nullopt}; }
    static AuthState signingIn() { return {Kind::signingIn, std::nullopt}; }

    bool isSignedIn() const { return kind == Kind::signedIn; }
    bool operator==(const AuthState&) const = default;
};

} // namespace vesper::account
