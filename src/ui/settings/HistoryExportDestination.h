#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace vesper::ui::settings {

/// What the save panel of the history export asks.
struct SaveRequest
{
    QString title;
    /// The confirm button's text.
    QString prompt;
    QString proposedFileName;
};

/// The folder the save dialog opens in: the documents folder when it is there, else the home folder (a dialog told
/// of a folder that does not exist would open in the process's working folder instead).
QString saveDialogStartFolder(const QString& documentsFolder, const QString& homeFolder);

/// Asks the user where a file goes; modal. Tests put their own in its place.
class SaveDestinationChooser
{
public:
    virtual ~SaveDestinationChooser() = default;
    /// The chosen path; nothing when the user cancelled.
    virtual std::optional<QString> chooseSaveDestination(const SaveRequest& request) = 0;
};

/// The desktop's save dialog over the window: CSV files only, folders can be created, the extension shown, and
/// replacing an existing file confirmed first.
class FileDialogSaveDestinationChooser final : public SaveDestinationChooser
{
public:
    explicit FileDialogSaveDestinationChooser(QWidget* parent) : m_parent(parent) {}
    std::optional<QString> chooseSaveDestination(const SaveRequest& request) override;

private:
    QWidget* m_parent;
};

} // namespace vesper::ui::settings
