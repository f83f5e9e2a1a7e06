/*
 * Turns the state of the tracker, the account session and the updater into what the settings page
 * shows, and passes the user's choices back to them. Most getters read those owners afresh on each
 * call, and a single changed() signal without arguments tells the view to read everything again.
 * The history export is the one path with several steps: choose a file, mark the page busy, build
 * the CSV a turn later, write it on a pool thread, then report through finishExport().
 */
#include "ui/settings/SettingsPageModel.h"

#include "account/AuthSessionManager.h"
#include "platform/AppUpdater.h"
#include "platform/FileWrite.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabaseError.h"
#include "ui/settings/HistoryExportDestination.h"

#include <QPromise>
#include <QThreadPool>
#include <QTimer>

namespace vesper::ui::settings {

SettingsPageModel::SettingsPageModel(AppUsageTracker& tracker, account::AuthSessionManager& authSession,
                                     platform::AppUpdater& updater, SaveDestinationChooser& saveDestination,
                                     bool showsDoneButton, QObject* parent)
    : QObject(parent), m_tracker(tracker), m_authSession(authSession), m_updater(updater),
      m_saveDestination(saveDestination), m_showsDoneButton(showsDoneButton)
{
    connect(&m_tracker, &AppUsageTracker::publishedFieldChanged, this, [this](AppUsageTracker::Field field) {
        using Field = AppUsageTracker::Field;
        // Of the tracker's fields the page reads only these three, so a change to another one
        // causes no refresh.
        if (field == Field::HardBlockSettings || field == Field::DayBoundarySettings || field == Field::NsfwUsageLabel)
            emit changed();
    });
    connect(&m_authSession, &account::AuthSessionManager::stateChanged, this, &SettingsPageModel::changed);
    connect(&m_authSession, &account::AuthSessionManager::statusMessageChanged, this, &SettingsPageModel::changed);
    connect(&m_authSession, &account::AuthSessionManager::isBusyChanged, this, &SettingsPageModel::changed);
    connect(&m_authSession, &account::AuthSessionManager::isAwaitingBrowserChanged, this, &SettingsPageModel::changed);
    connect(&m_authSession, &account::AuthSessionManager::secretStoreNoticeChanged, this, &SettingsPageModel::changed);
    connect(&m_updater, &platform::AppUpdater::changed, this, &SettingsPageModel::changed);
    resetNSFWLabelDraft();
}

SettingsPageModel::~SettingsPageModel() = default;

AccountCardContent SettingsPageModel::accountContent() const
{
    AccountCardContent content = accountCardContent(m_authSession.state(), m_authSession.linkableMethods(),
                                                    m_authSession.statusMessage(), m_authSession.isBusy());
    content.awaitingBrowser = m_authSession.isAwaitingBrowser();
    content.keyringNotice = m_authSession.secretStoreNotice();
    return content;
}

void SettingsPageModel::cancelBrowserSignIn()
{
    m_authSession.cancelBrowserSignIn();
}

void SettingsPageModel::linkIdentity(account::LoginMethod method)
{
    // The page's buttons are disabled by a refresh that is scheduled, not immediate, so a click
    // can still arrive after the session has become busy.
    if (m_authSession.isBusy())
        return;
    // The session reports in its own status line; the task is not kept.
    m_authSession.linkIdentity(method);
}

void SettingsPageModel::signOut()
{
    if (m_authSession.isBusy())
        return;
    m_authSession.signOut();
}

int SettingsPageModel::selectedDisableDuration() const
{
    return static_cast<int>(m_tracker.hardBlockSettings().recurringRuleTemporaryDisableMinutes);
}

void SettingsPageModel::selectDisableDuration(int minutes)
{
    // A value outside the options is ignored, not rounded to the nearest one, and choosing the
    // stored duration again writes nothing.
    if (!kDisableDurationOptions.contains(minutes) || minutes == selectedDisableDuration())
        return;
    m_tracker.rules().setRecurringRuleTemporaryDisableMinutes(minutes);
}

int SettingsPageModel::selectedResetHour() const
{
    const DayBoundarySettings& settings = m_tracker.dayBoundarySettings();
    // With a startHour of 0 and a pendingStartHour of 4 this gives 4, so the picker keeps showing
    // the user's latest choice while the old hour still applies.
    return static_cast<int>(settings.pendingStartHour.value_or(settings.startHour));
}

QString SettingsPageModel::dailyResetDetail() const
{
    return dailyResetDescription(m_tracker.dayBoundarySettings());
}

void SettingsPageModel::selectResetHour(int hour)
{
    m_tracker.setDayBoundaryStartHour(hour);
}

QString SettingsPageModel::versionDescription() const
{
    return m_updater.currentVersionDescription();
}

QString SettingsPageModel::updatesExplanation() const
{
    // The issue's text takes the place of the general one. The same optional makes
    // automaticUpdatesAvailable() false, so the page gives the reason whenever it disables the
    // automatic row.
    return m_updater.configurationIssue().value_or(
        QStringLiteral("Vesperan can check for signed updates in the background."));
}

bool SettingsPageModel::canCheckForUpdates() const
{
    return m_updater.canCheckForUpdates();
}

bool SettingsPageModel::automaticUpdatesEnabled() const
{
    return m_updater.automaticallyChecksForUpdates();
}

bool SettingsPageModel::automaticUpdatesAvailable() const
{
    return !m_updater.configurationIssue().has_value();
}

void SettingsPageModel::checkForUpdates()
{
    m_updater.checkForUpdates();
}

void SettingsPageModel::setAutomaticUpdates(bool enabled)
{
    m_updater.setAutomaticallyChecksForUpdates(enabled);
}

void SettingsPageModel::exportTimelineHistory()
{
    const std::optional<QString> path = m_saveDestination.chooseSaveDestination({
        .title = QStringLiteral("Export Timeline History"),
        .prompt = QStringLiteral("Export"),
        .proposedFileName = historyExportFileName(m_tracker.now()),
    });
    if (!path || path->isEmpty())
        return;
    // Nothing has changed up to this point, so cancelling the dialog leaves the message of an
    // earlier export on show.
    m_isExportingHistory = true;
    m_historyExportStatusMessage.reset();
    emit changed();
    // One turn of the event loop first, so the busy state is drawn before the CSV is built.
    QTimer::singleShot(0, this, [this, destination = *path] { writeTimelineHistory(destination); });
}

void SettingsPageModel::writeTimelineHistory(const QString& path)
{
    HistoryExport history;
    try {
        // Built before any file is touched: a database error ends the export here, and a file
        // already at the chosen path stays as it was.
        history = m_tracker.timeline().timelineHistoryCSV(m_tracker.now());
    } catch (const UsageDatabaseError& error) {
        finishExport(QStringLiteral("History export failed: ") + error.description());
        return;
    }

    // Only the write leaves the main thread; it shares nothing with the page but the finished text and the path.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    m_exportWrite = new QFutureWatcher<std::optional<QString>>(this);
    // Connected before setFuture(), or a write that finishes at once could be missed. The counts
    // are captured by value because history is gone by the time the handler runs.
    connect(m_exportWrite, &QFutureWatcherBase::finished, this,
            [this, watcher = m_exportWrite, blocks = history.blockCount, days = history.dayCount] {
                // The handler runs inside the watcher's own signal, so the watcher may not be
                // deleted on the spot; it stays usable for the lines below.
                watcher->deleteLater();
                m_exportWrite = nullptr;
                // A future can finish without a result, when its promise is destroyed before an
                // outcome was added, and result() may not be called then. The optional holds the
                // failure: empty means the file was written.
                const std::optional<QString> failure = watcher->future().resultCount() > 0
                                                           ? watcher->future().result()
                                                           : std::optional(QStringLiteral("The file was not written."));
                finishExport(failure ? QStringLiteral("History export failed: ") + *failure
                                     : historyExportSuccessMessage(blocks, days));
            });
    m_exportWrite->setFuture(promise->future());
    // The task holds its own share of the promise and its own copies of the path and the bytes, so
    // it can run on after the model is gone. The result has to be added between start() and
    // finish(), and finish() is what makes the watcher report.
    QThreadPool::globalInstance()->start([promise, path, bytes = history.text.toUtf8()] {
        promise->start();
        // The whole usage history, for the user alone; a link left at the chosen name is replaced, not followed.
        promise->addResult(platform::writeFileAtomically(path, bytes, platform::FileAccess::ownerOnly));
        promise->finish();
    });
}

void SettingsPageModel::finishExport(const QString& message)
{
    // Both fields are settled before either signal goes out, so a listener that reads the model
    // sees the final message and an idle export. A failed CSV build ends here too, without a
    // write.
    m_historyExportStatusMessage = message;
    m_isExportingHistory = false;
    emit changed();
    emit historyExportFinished();
}

void SettingsPageModel::setNSFWLabelDraft(const QString& text)
{
    if (text == m_nsfwLabelDraft)
        return;
    m_nsfwLabelDraft = text;
    emit changed();
}

void SettingsPageModel::resetNSFWLabelDraft()
{
    m_nsfwLabelDraft = m_tracker.nsfwUsageLabel();
    emit changed();
}

void SettingsPageModel::saveNSFWLabel()
{
    m_tracker.setNSFWUsageLabel(m_nsfwLabelDraft);
    // Read back instead of kept, so the draft is the label as the tracker holds it, should that
    // differ from the typed text.
    m_nsfwLabelDraft = m_tracker.nsfwUsageLabel();
    m_nsfwPrivacyStatusMessage = QStringLiteral("NSFW timeline label updated.");
    emit changed();
}

void SettingsPageModel::setShowsNSFWHistoryDeletionConfirmation(bool shows)
{
    if (shows == m_showsNSFWHistoryDeletionConfirmation)
        return;
    m_showsNSFWHistoryDeletionConfirmation = shows;
    emit changed();
}

void SettingsPageModel::deleteNSFWHistory()
{
    // Deletes without asking. The question belongs to the view, which calls this only after its
    // destructive button was chosen.
    m_nsfwPrivacyStatusMessage = nsfwDeletionMessage(m_tracker.deleteNSFWHistory());
    emit changed();
}

bool SettingsPageModel::lockModeEnabled() const
{
    return m_tracker.hardBlockSettings().lockModeEnabled;
}

bool SettingsPageModel::preventQuitDuringBlock() const
{
    return m_tracker.hardBlockSettings().preventQuitDuringBlock;
}

void SettingsPageModel::setLockModeEnabled(bool enabled)
{
    m_tracker.rules().setLockModeEnabled(enabled);
    // A refusal changes no setting; the switch is drawn from the tracker again all the same.
    emit changed();
}

void SettingsPageModel::setPreventQuitDuringBlock(bool enabled)
{
    m_tracker.rules().setPreventQuitDuringBlock(enabled);
    // Sent after a refusal too, as in setLockModeEnabled(), so that the switch returns to the
    // stored value.
    emit changed();
}

} // namespace vesper::ui::settings
