/*
 * Pictures the feedback sheet, the first-launch tutorial and its replay, and prepares the process
 * for them. The two small setup functions belong before the application starts: one names the
 * resource folder, the other stores the mark that keeps the tutorial from covering other screens.
 * shootHelpScreens() later removes that mark to bring the first-launch sheet up. Each view is
 * waited for with a limit, and one that does not appear costs only its own pictures.
 */
#include "HelpScreens.h"

#include "app/VesperApp.h"
#include "platform/KeyValueStore.h"
#include "platform/SettingsStore.h"
#include "tracker/AppUsageTracker.h"
#include "ui/help/FeedbackFlow.h"
#include "ui/help/FeedbackSheet.h"
#include "ui/help/FirstLaunchTutorialView.h"
#include "ui/help/HelpPresenter.h"
#include "ui/help/TutorialOverlay.h"
#include "ui/help/TutorialPresentation.h"
#include "ui/help/TutorialSheet.h"
#include "ui/help/TutorialVideoPlayerModel.h"
#include "ui/main/ContentView.h"

#include <QPlainTextEdit>
#include <QTextStream>

namespace vesper::screenshots {

namespace {

/// Plays the showing's video for a moment and stops on a frame, so the picture shows the video, not an empty frame.
void showAFrame(ui::FirstLaunchTutorialView& view)
{
    // waitFor() keeps the event loop running, so playback goes on until the position passes 1500.
    // Its result is ignored: after 8 seconds the player is paused wherever it stands. The last
    // settle gives the paused frame time to be painted.
    ui::TutorialVideoPlayerModel& player = view.playerModel();
    player.play();
    waitFor([&] { return player.position() > 1500; }, 8000);
    player.pause();
    settle(300);
}

} // namespace

void useBuildResources()
{
    // A variable that is already set wins, even when it is empty. This must run before anything
    // looks up the resources.
    if (!qEnvironmentVariableIsSet("VESPER_RESOURCES_DIR"))
        qputenv("VESPER_RESOURCES_DIR", VESPER_BUILD_RESOURCES_DIR);
}

void markTutorialSeen()
{
    // Written through a short-lived store, so it must come before the application's own store
    // reads the key; that store keeps what it has read.
    platform::SettingsStore().setString(ui::TutorialPresentation::kPresentedKey, QStringLiteral("true"));
}

void shootHelpScreens(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content)
{
    ui::HelpPresenter* help = ui::HelpPresenter::of(content);
    if (!help) {
        QTextStream(stderr) << "the content has no feedback or tutorial\n";
        return;
    }
    ui::FeedbackFlow& feedback = help->feedback();
    emit content.feedbackRequested();
    if (waitFor([&] { return help->feedbackSheet() != nullptr; }, 3000)) {
        ui::FeedbackSheet& sheet = *help->feedbackSheet();
        shoot.widget(QStringLiteral("feedback-empty"), sheet);
        feedback.setFeedbackCategory(ui::FeedbackCategory::featureRequest);
        sheet.editor()->setPlainText(
            QStringLiteral("I'd love a weekly summary e-mail: the hours in focus, the top distractions, and how "
                           "my evening block held up.\n\nThe new timeline is great, thank you!"));
        shoot.widget(QStringLiteral("feedback-typed"), sheet);
        feedback.submitFeedback();
        // The wait may run out after the default 15 seconds and is not checked. The flow's own
        // result then picks the file name, so one run writes either the sent or the failed
        // picture, not both.
        waitFor([&] { return !feedback.feedbackIsSubmitting(); });
        shoot.widget(feedback.feedbackDidSubmit() ? QStringLiteral("feedback-sent") : QStringLiteral("feedback-failed"),
                     sheet);
        feedback.cancelFeedback();
        settle();
    }

    ui::TutorialPresentation& tutorial = help->tutorial();
    if (!tutorial.tutorialVideoPath()) {
        QTextStream(stderr) << "no tutorial video among the resources: the tutorial screens are left out\n";
        return;
    }
    // Through the application's own store, which keeps what it read: another store's removal it would not see.
    vesper.tracker()->keyValueStore()->remove(ui::TutorialPresentation::kPresentedKey);
    // Depends on the removal just above: the key is the one markTutorialSeen() wrote, and it marks
    // the tutorial as already shown.
    tutorial.presentFirstLaunchTutorialIfNeeded();
    if (waitFor([&] { return help->tutorialSheet() != nullptr; }, 3000)) {
        ui::TutorialSheet& sheet = *help->tutorialSheet();
        shoot.screen(QStringLiteral("tutorial-first-launch"));
        showAFrame(*sheet.view());
        shoot.widget(QStringLiteral("tutorial-first-launch-playing"), sheet);
        tutorial.dismissFirstLaunchTutorial();
        settle();
    }
    emit content.tutorialRequested();
    if (waitFor([&] { return help->tutorialOverlay() != nullptr; }, 3000)) {
        showAFrame(*help->tutorialOverlay()->view());
        // Taken as the window, since the replay lies over the window's content and is not a sheet
        // of its own.
        shoot.window(QStringLiteral("tutorial-replay"));
        tutorial.dismissTutorialReplay();
        settle();
    }
}

} // namespace vesper::screenshots
