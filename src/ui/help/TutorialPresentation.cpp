/*
 * Decides when the two tutorial showings are open and when each may be closed. The presenting
 * methods ask the locator for the video first and do nothing without it; a first launch is
 * remembered in the key-value store, a replay is not. Receivers of changed() read the new state
 * back from the getters.
 */
#include "ui/help/TutorialPresentation.h"

#include "platform/KeyValueStore.h"
#include "platform/Resources.h"

namespace vesper::ui {

std::optional<QString> TutorialPresentation::bundledVideoPath()
{
    return platform::resourcePath(kVideoFileName);
}

TutorialPresentation::TutorialPresentation(platform::KeyValueStore* settings, VideoLocator locator, QObject* parent)
    : QObject(parent), m_settings(settings), m_locator(std::move(locator))
{
}

bool TutorialPresentation::hasPresentedTutorial() const
{
    // Without a store the answer is false, so each first-launch request presents the sheet again.
    return m_settings && m_settings->string(kPresentedKey) == QStringLiteral("true");
}

void TutorialPresentation::setTutorialCanDismiss(bool canDismiss)
{
    if (canDismiss == m_tutorialCanDismiss)
        return;
    m_tutorialCanDismiss = canDismiss;
    emit changed();
}

void TutorialPresentation::setTutorialReplayCanDismiss(bool canDismiss)
{
    if (canDismiss == m_tutorialReplayCanDismiss)
        return;
    m_tutorialReplayCanDismiss = canDismiss;
    emit changed();
}

void TutorialPresentation::presentFirstLaunchTutorialIfNeeded()
{
    if (hasPresentedTutorial())
        return;
    // Checked before the flag is stored, so a missing video does not use up the first launch.
    if (!tutorialVideoPath())
        return;
    if (m_settings)
        m_settings->setString(kPresentedKey, QStringLiteral("true"));
    // Written directly, not through the setter, so one changed() covers both fields.
    m_tutorialCanDismiss = false;
    m_isTutorialPresented = true;
    emit changed();
}

void TutorialPresentation::dismissFirstLaunchTutorial()
{
    if (!m_isTutorialPresented)
        return;
    // Cleared before the signal: if a receiver closes the sheet, its closeEvent calls back here
    // and returns at the guard.
    m_isTutorialPresented = false;
    emit changed();
}

void TutorialPresentation::replayTutorial()
{
    if (!tutorialVideoPath())
        return;
    m_tutorialReplayCanDismiss = true;
    m_isTutorialReplayPresented = true;
    emit changed();
}

void TutorialPresentation::dismissTutorialReplay()
{
    if (!m_isTutorialReplayPresented)
        return;
    m_isTutorialReplayPresented = false;
    emit changed();
}

} // namespace vesper::ui
