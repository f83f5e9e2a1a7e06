#pragma once

#include <QList>
#include <QString>

namespace vesper::platform {

/// One application a user has installed, named and identified as the workspace names and identifies it when it
/// runs.
struct InstalledApplication
{
    QString name;
    /// The same identifier the workspace reports for the running application.
    QString identifier;
    /// Where it is installed (the file that describes it).
    QString path;
    /// The size of its program file; 0 when unknown.
    qint64 sizeBytes = 0;

    bool operator==(const InstalledApplication&) const = default;
};

/// The applications installed for the user.
class InstalledApplications
{
public:
    virtual ~InstalledApplications() = default;

    /// Reads the installed applications afresh, each identifier once, in no particular order. Safe to call from
    /// any thread; it touches only the file system and never runs a program.
    virtual QList<InstalledApplication> scan() const = 0;
};

} // namespace vesper::platform
