/*
 * Picks a start folder for a CSV export, runs a window-modal save dialog there and hands back the
 * chosen path, or nothing when the user backs out.
 */
#include "ui/settings/HistoryExportDestination.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace vesper::ui::settings {

QString saveDialogStartFolder(const QString& documentsFolder, const QString& homeFolder)
{
    // isDir() is false for a missing path and for a plain file alike, so either one falls back to
    // the home folder.
    if (!documentsFolder.isEmpty() && QFileInfo(documentsFolder).isDir())
        return documentsFolder;
    return homeFolder;
}

std::optional<QString> FileDialogSaveDestinationChooser::chooseSaveDestination(const SaveRequest& request)
{
    const QString folder =
        saveDialogStartFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath());
    QFileDialog dialog(m_parent, request.title, QDir(folder).filePath(request.proposedFileName),
                       QStringLiteral("Comma-separated values (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Added only when the typed name has no suffix: "history" becomes "history.csv", while
    // "history.txt" stays as typed.
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setOption(QFileDialog::ShowDirsOnly, false);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog.selectedFiles().first();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace vesper::ui::settings
