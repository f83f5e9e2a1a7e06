#pragma once

#include "account/AccountUser.h"
#include "ui/settings/SettingsTexts.h"

#include <QFutureWatcher>
#include <QObject>

#include <optional>

namespace vesper {
class AppUsageTracker;
namespace account {
class AuthSessionManager;
}
namespace platform {
class AppUpdater;
}
} // namespace vesper

namespace vesper::ui::settings {

class SaveDestinationChooser;

/// The settings page without widgets: its transient view state (the NSFW label draft and the two status notes,
/// the export in progress, the deletion confirmation) and the actions of its six cards over the tracker, the
/// account session and the updater. Made afresh each time the page is shown anew.
class SettingsPageModel final : public QObject
{
    Q_OBJECT

public:
    SettingsPageModel(AppUsageTracker& tracker, account::AuthSessionManager& authSession, platform::AppUpdater& updater,
                      SaveDestinationChooser& saveDestination, bool showsDoneButton = false, QObject* parent = nullptr);
    ~SettingsPageModel() override;

    AppUsageTracker& tracker() const { return m_tracker; }
    account::AuthSessionManager& authSession() const { return m_authSession; }
    platform::AppUpdater& updater() const { return m_updater; }
    bool showsDoneButton() const { return m_showsDoneButton; }

    // Account.
    AccountCardContent accountContent() const;
    /// Each starts the account session's operation and returns; nothing while the session is busy.
    void linkIdentity(account::LoginMethod method);
    /// Stops waiting for the browser of a sign-in or link.
    void cancelBrowserSignIn();
    void signOut();

    // General.
    int selectedDisableDuration() const;
    /// Stores a duration among the options that differs from the stored one; no lock check.
    void selectDisableDuration(int minutes);
    /// The pending hour when one is pending, else the start hour.
    int selectedResetHour() const;
    QString dailyResetDetail() const;
    void selectResetHour(int hour);

    // Updates.
    QString versionDescription() const;
    QString updatesExplanation() const;
    bool canCheckForUpdates() const;
    bool automaticUpdatesEnabled() const;
    bool automaticUpdatesAvailable() const;
    void checkForUpdates();
    void setAutomaticUpdates(bool enabled);

    // History.
    bool isExportingHistory() const { return m_isExportingHistory; }
    const std::optional<QString>& historyExportStatusMessage() const { return m_historyExportStatusMessage; }
    /// Asks for a destination (modally), then builds the CSV here and writes it off the main thread.
    void exportTimelineHistory();

    // Privacy.
    const QString& nsfwLabelDraft() const { return m_nsfwLabelDraft; }
    void setNSFWLabelDraft(const QString& text);
    /// The draft becomes the stored label again, as each time the page appears.
    void resetNSFWLabelDraft();
    void saveNSFWLabel();
    bool showsNSFWHistoryDeletionConfirmation() const { return m_showsNSFWHistoryDeletionConfirmation; }
    void setShowsNSFWHistoryDeletionConfirmation(bool shows);
    void deleteNSFWHistory();
    const std::optional<QString>& nsfwPrivacyStatusMessage() const { return m_nsfwPrivacyStatusMessage; }

    // Strict Mode.
    bool lockModeEnabled() const;
    bool preventQuitDuringBlock() const;
    /// The tracker's setters: refused while a hard lock holds, with the reason in the tracker's error text.
    void setLockModeEnabled(bool enabled);
    void setPreventQuitDuringBlock(bool enabled);

signals:
    void changed();
    /// An export's file write has ended, whatever its outcome.
    void historyExportFinished();

private:
    void writeTimelineHistory(const QString& path);
    void finishExport(const QString& message);

    AppUsageTracker& m_tracker;
    account::AuthSessionManager& m_authSession;
    platform::AppUpdater& m_updater;
    SaveDestinationChooser& m_saveDestination;
    bool m_showsDoneButton;

    QString m_nsfwLabelDraft;
    bool m_showsNSFWHistoryDeletionConfirmation = false;
    std::optional<QString> m_nsfwPrivacyStatusMessage;
    bool m_isExportingHistory = false;
    std::optional<QString> m_historyExportStatusMessage;
    /// The running file write; gone with the page, so a late outcome reaches nothing.
    QFutureWatcher<std::optional<QString>>* m_exportWrite = nullptr;
};

} // namespace vesper::ui::settings
