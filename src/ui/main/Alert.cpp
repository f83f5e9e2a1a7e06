/*
 * Builds a QMessageBox with no buttons chosen and hands it back unshown, owned by the parent if
 * one is given.
 */
#include "ui/main/Alert.h"

#include <QLabel>

namespace vesper::ui {

QMessageBox* makeAlert(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* parent)
{
    auto* box = new QMessageBox(icon, title, title, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    // Finds Qt's internal label by object name; without a match the title just stays unbolded.
    if (auto* heading = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
    }
    return box;
}

} // namespace vesper::ui
