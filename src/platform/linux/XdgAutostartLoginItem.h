#pragma once

#include "platform/LoginItem.h"

#include <QByteArray>

namespace vesper::platform {

/// Start at login through an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<app id>.desktop, that runs
/// the given executable.
class XdgAutostartLoginItem final : public LoginItem
{
public:
    /// The entry for this executable; the application id names the file.
    XdgAutostartLoginItem(QString executablePath, QString applicationId);

    Status status() const override;
    std::optional<QString> registerItem() override;

    /// Where the entry lives.
    QString entryPath() const;

private:
    QString m_executablePath;
    QString m_applicationId;
};

} // namespace vesper::platform
