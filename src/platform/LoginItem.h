#pragma once

#include <QString>

#include <optional>

namespace vesper::platform {

/// Starting the application when the user logs in.
class LoginItem
{
public:
    enum class Status { enabled, notRegistered, requiresApproval, notFound };

    virtual ~LoginItem() = default;

    virtual Status status() const = 0;
    /// Registers the application to start at login. Returns the failure's description, or nothing.
    virtual std::optional<QString> registerItem() = 0;
};

} // namespace vesper::platform
