#pragma once

#include "account/AccountUser.h"

#include <QList>
#include <QUrl>

namespace vesper::account {

/// Google and Apple, in this order, as far as the signed-in user has not linked them; both when nobody is signed in.
QList<LoginMethod> linkableMethods(const AuthState& state);

/// Whether a provider page may be opened: https, or http to this machine only, and no user name or password.
bool isAllowedProviderURL(const QUrl& url);

} // namespace vesper::account
