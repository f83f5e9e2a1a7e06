#pragma once

#include "ui/widgets/CoalescedRefresh.h"

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vesper::account {
class AuthSessionManager;
}

namespace vesper::platform {
class Workspace;
}

namespace vesper::ui {

class BusyIndicator;

/// The sign-in screen: Google, Apple or an e-mailed link, the session's status, and what to do when the account
/// service is not configured. Everything it shows comes from the account session; it redraws when that changes.
class AuthOnboardingView final : public QWidget
{
    Q_OBJECT

public:
    explicit AuthOnboardingView(account::AuthSessionManager& authSession, QWidget* parent = nullptr);

    /// Says on the card, in the banner's words, why applications are neither followed nor blocked while the desktop's
    /// windows cannot be seen: tracking and blocking run signed out too, and stop then.
    void followSight(const platform::Workspace& workspace);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHeader();
    QFrame* makeSetupCard();
    QWidget* makeProviderButtons();
    QWidget* makeDivider();
    QWidget* makeEmailSection();
    QFrame* makeStatusBox();

    /// One redraw per turn of the event loop, however many fields changed.
    void scheduleRefresh();
    void refresh();
    void sendMagicLink();

    account::AuthSessionManager& m_authSession;
    CoalescedRefresh m_pendingRefresh{this, [this] { refresh(); }};

    /// The card, whose shadow this view paints around it.
    QFrame* m_card = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_magicLinkNote = nullptr;
    QFrame* m_setupCard = nullptr;
    QPushButton* m_googleButton = nullptr;
    QPushButton* m_appleButton = nullptr;
    QLineEdit* m_emailField = nullptr;
    QPushButton* m_sendButton = nullptr;
    QFrame* m_statusBox = nullptr;
    BusyIndicator* m_statusSpinner = nullptr;
    QLabel* m_statusInfoIcon = nullptr;
    QLabel* m_statusText = nullptr;
    /// Ends a wait for the browser, which never says that the user gave up.
    QPushButton* m_cancelButton = nullptr;
    /// Starts again a browser sign-in that could not finish for want of its page.
    QPushButton* m_retryButton = nullptr;
    /// Says that the sign-in will not outlive this run when no keyring can keep it.
    QLabel* m_keyringNotice = nullptr;
    /// The workspace's blindness, while it lasts.
    QLabel* m_sightNotice = nullptr;
    QPointer<const platform::Workspace> m_workspace;
};

} // namespace vesper::ui
