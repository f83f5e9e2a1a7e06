/*
 * Turns each finished update check into at most one message box over the window. The constructor
 * subscribes to the updater's result signal, and every result then runs through one handler that
 * drops it or replaces the box on show. The box is shown without blocking and deletes itself when
 * closed, so the guarded pointer to it falls back to null.
 */
#include "app/UpdatePrompt.h"

#include "platform/AppUpdater.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace vesper::app {

UpdatePrompt::UpdatePrompt(platform::AppUpdater& updater, QWidget* window)
    : QObject(window), m_updater(updater), m_window(window)
{
    connect(&m_updater.updater(), &platform::Updater::checkFinished, this, &UpdatePrompt::present);
}

void UpdatePrompt::present(const platform::UpdateCheckResult& result)
{
    using Kind = platform::UpdateCheckResult::Kind;
    // An automatic check speaks only when it found something.
    if (!result.userInitiated && result.kind != Kind::updateAvailable)
        return;
    // An earlier prompt may still be open, since showing one does not block; closing it first
    // keeps two from stacking up.
    if (m_box)
        m_box->close();
    m_box = new QMessageBox(m_window);
    m_box->setObjectName(QStringLiteral("updatePrompt"));
    m_box->setAttribute(Qt::WA_DeleteOnClose);
    m_box->setTextFormat(Qt::PlainText);
    m_box->setWindowTitle(QStringLiteral("Software Update"));
    switch (result.kind) {
    case Kind::updateAvailable: {
        m_box->setIcon(QMessageBox::Information);
        m_box->setText(QStringLiteral("A new version of Vesperan is available."));
        // The three values go in with one arg call, which substitutes in a single pass: a "%2"
        // inside the version text would stay as it is.
        m_box->setInformativeText(
            QStringLiteral("Vesperan %1 is available; you have %2. Get it from its release "
                           "page:\n%3")
                .arg(result.version, m_updater.currentVersionDescription(), result.releasePage.toString()));
        QPushButton* open = m_box->addButton(QStringLiteral("Open Release Page"), QMessageBox::AcceptRole);
        // The reject role makes this the escape button; with two buttons and none, Qt would ignore
        // Esc and close().
        m_box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        m_box->setDefaultButton(open);
        // Copied because the click comes after this call has returned, when the result reference
        // may no longer be valid.
        const QUrl page = result.releasePage;
        connect(open, &QPushButton::clicked, this, [page] {
            // Only an https page is ever named here (the feed reader refuses others).
            if (page.scheme() == QStringLiteral("https"))
                QDesktopServices::openUrl(page);
        });
        break;
    }
    case Kind::upToDate:
        m_box->setIcon(QMessageBox::Information);
        m_box->setText(QStringLiteral("You're up to date."));
        m_box->setInformativeText(m_updater.currentVersionDescription() +
                                  QStringLiteral(" is the newest version of Vesperan."));
        m_box->addButton(QMessageBox::Ok);
        break;
    case Kind::failed:
        m_box->setIcon(QMessageBox::Warning);
        m_box->setText(QStringLiteral("Vesperan could not check for updates."));
        m_box->setInformativeText(result.failure);
        m_box->addButton(QMessageBox::Ok);
        break;
    }
    // The details carry the feed's and the network's words: plain text, never markup.
    if (auto* details = m_box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        details->setTextFormat(Qt::PlainText);
    // Window-modal and returns at once, unlike exec(), so no nested event loop runs inside the
    // updater's signal.
    m_box->open();
}

} // namespace vesper::app
