#pragma once

#include "account/service/AccountService.h"

namespace vesper::test {

/// The account service on 127.0.0.1 over real HTTP, as the tests use it: the auth endpoints (token refresh, user,
/// logout, authorize, magic link, identity linking) and backend functions with its own users and tokens, held in
/// memory only. A test can queue scripted replies per route, hold replies until released, drop connections, and
/// read back every request it received.
class LoopbackAccountService : public accountservice::AccountService
{
public:
    /// Listens on a free port of 127.0.0.1; a random public key unless one is given.
    explicit LoopbackAccountService(QString anonKey = QString(), int port = 0)
        : AccountService(std::move(anonKey), port)
    {
    }
};

} // namespace vesper::test
