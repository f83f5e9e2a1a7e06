#pragma once

#include <QMessageBox>

namespace vesper::ui {

/// An alert that shows its title in the dialog as well as in the title bar (many window managers show no title
/// bar on a dialog, or one the eye skips), with the message below it; both as plain text.
QMessageBox* makeAlert(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* parent);

} // namespace vesper::ui
