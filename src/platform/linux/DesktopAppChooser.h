#pragma once

#include "platform/AppChooser.h"
#include "platform/InstalledApplications.h"

#include <QStringList>
#include <Qt>

class QFontMetrics;

#include <memory>

namespace vesper::platform {

/// The application chooser of a Linux desktop: a list of the installed applications of the desktop-entry index
/// (the ids the workspace reports) and of the applications seen in use, and a file dialog for a `.desktop` file or
/// a program anywhere as the fallback. Nothing chosen is ever run.
class DesktopAppChooser final : public AppChooser
{
public:
    /// The installed applications to list; the folders whose files take their id relative to the folder.
    DesktopAppChooser(std::shared_ptr<const InstalledApplications> applications, QStringList applicationFolders);

    /// A row's identifier, shown apart from the name that is its text.
    static constexpr int kIdentifierRole = Qt::UserRole + 1;

    void chooseApplication(QObject* window, QList<InstalledApplication> usedApplications, Completion done) override;

private:
    std::shared_ptr<const InstalledApplications> m_applications;
    QStringList m_applicationFolders;
};

/// How a row of the chooser shows an identifier at its end: whole where it fits in half the row (its width taken
/// as the font lays it out, not rounded down), else cut in the middle.
struct RowIdentifier
{
    QString text;
    int width = 0;
};
RowIdentifier rowIdentifier(const QFontMetrics& metrics, const QString& identifier, int rowWidth);

} // namespace vesper::platform
