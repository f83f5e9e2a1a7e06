#pragma once

#include "platform/InstalledApplications.h"

#include <QStringList>

#include <optional>

namespace vesper::platform {

/// The installed applications of a Linux desktop: the shown application entries of the desktop-entry index
/// that also names running applications, so both report one identifier per application.
class DesktopInstalledApplications : public InstalledApplications
{
public:
    /// The standard applications folders, read at each scan (the user's first).
    DesktopInstalledApplications() = default;
    /// These applications folders, most important first.
    explicit DesktopInstalledApplications(QStringList directories);

    /// Entries of type Application that are not Hidden or NoDisplay and whose TryExec program exists. The name is
    /// Name in the user's locale, else Name, else the file id; the size is that of the TryExec program or the first
    /// word of Exec, looked up on PATH, else 0.
    QList<InstalledApplication> scan() const override;

private:
    std::optional<QStringList> m_directories;
};

} // namespace vesper::platform
