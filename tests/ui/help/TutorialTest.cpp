// The tutorial video: when it shows by itself, the first-launch sheet's waiting close button, the replay overlay,
// and the player over the real video file, headless and without a sound device.

#include "account/AuthSessionManager.h"
#include "platform/testing/InMemorySecretStore.h"
#include "platform/testing/RecordingWebAuthSession.h"
#include "support/EventWait.h"
#include "support/MappedLibraries.h"
#include "support/TimeScale.h"
#include "tracker/TrackerFixture.h"
#include "ui/help/FeedbackFlow.h"
#include "ui/help/FeedbackSheet.h"
#include "ui/help/FirstLaunchTutorialView.h"
#include "ui/help/HelpPresenter.h"
#include "ui/help/NewestValue.h"
#include "ui/help/TutorialOverlay.h"
#include "ui/help/TutorialPresentation.h"
#include "ui/help/TutorialSheet.h"
#include "ui/help/TutorialVideoPlayerModel.h"
#include "ui/help/TutorialVideoPlayerView.h"
#include "ui/main/ContentView.h"
#include "ui/main/SidebarPanel.h"
#include "ui/widgets/CapsuleButton.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <thread>

namespace vesper::ui {
namespace {

using test::TrackerFixture;
const QString kKey = TutorialPresentation::kPresentedKey;
const QString kQtMultimedia = QStringLiteral("libQt6Multimedia.so");
/// Read as the process starts, before any test has made a player.
const bool qtMultimediaMappedAtStart = test::isMapped(kQtMultimedia);

TEST(Tutorial, TheFirstShowingNeedsTheVideoAndHappensOnce)
{
    const struct
    {
        const char* name;
        std::optional<QString> storedFlag;
        bool hasVideo;
        bool presents;
        std::optional<QString> flagAfter;
    } cases[] = {
        {"a fresh installation with the video", std::nullopt, true, true, "true"},
        {"already shown", "true", true, false, "true"},
        {"without the video the flag stays unset", std::nullopt, false, false, std::nullopt},
        {"a flag stored false still shows", "false", true, true, "true"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        platform::doubles::InMemoryKeyValueStore store;
        if (testCase.storedFlag)
            store.setString(kKey, *testCase.storedFlag);
        const bool hasVideo = testCase.hasVideo;
        TutorialPresentation presentation(&store, [hasVideo]() -> std::optional<QString> {
            return hasVideo ? std::optional<QString>("/video.mp4") : std::nullopt;
        });
        presentation.presentFirstLaunchTutorialIfNeeded();
        EXPECT_EQ(presentation.isTutorialPresented(), testCase.presents);
        EXPECT_FALSE(presentation.tutorialCanDismiss());
        EXPECT_EQ(store.string(kKey), testCase.flagAfter);
        // A second appearance never shows it again.
        presentation.dismissFirstLaunchTutorial();
        presentation.presentFirstLaunchTutorialIfNeeded();
        EXPECT_FALSE(presentation.isTutorialPresented() && testCase.storedFlag == QStringLiteral("true"));
    }
}

TEST(Tutorial, AVideoInstalledLaterShowsAtTheNextAppearance)
{
    platform::doubles::InMemoryKeyValueStore store;
    std::optional<QString> video;
    TutorialPresentation presentation(&store, [&video] { return video; });
    presentation.presentFirstLaunchTutorialIfNeeded();
    presentation.replayTutorial();
    EXPECT_FALSE(presentation.isTutorialPresented());
    EXPECT_FALSE(presentation.isTutorialReplayPresented());
    video = QStringLiteral("/later.mp4");
    presentation.presentFirstLaunchTutorialIfNeeded();
    EXPECT_TRUE(presentation.isTutorialPresented());
}

TEST(Tutorial, TheReplayIsClosableAtOnceEveryTime)
{
    platform::doubles::InMemoryKeyValueStore store;
    TutorialPresentation presentation(&store, [] { return std::optional<QString>("/video.mp4"); });
    presentation.setTutorialReplayCanDismiss(false);
    presentation.replayTutorial();
    EXPECT_TRUE(presentation.isTutorialReplayPresented());
    EXPECT_TRUE(presentation.tutorialReplayCanDismiss());
    // The replay leaves the first-launch flag alone.
    EXPECT_EQ(store.string(kKey), std::nullopt);
    presentation.dismissTutorialReplay();
    EXPECT_FALSE(presentation.isTutorialReplayPresented());
}

/// The signed-in content with its help presenter, over a tutorial whose video is a file of the test's.
class TutorialTest : public ::testing::Test
{
protected:
    TutorialTest()
    {
        fixture.clock->set(TrackerFixture::utc(2025, 3, 5, 14));
        tracker = fixture.makeTracker();
        authSession =
            std::make_unique<account::AuthSessionManager>(account::AuthConfig(), secrets, *fixture.clock, browser);
        videoPath = QStringLiteral(VESPER_TUTORIAL_VIDEO);
    }

    /// The content in a window, its own or the host (the main window that holds it, and outlives it at a sign-out).
    void makeContent(std::optional<QString> video, bool inHost = false)
    {
        view = std::make_unique<ContentView>(*tracker, *authSession, fixture.store.get(), inHost ? &host : nullptr);
        presentation = new TutorialPresentation(fixture.store.get(), [video] { return video; });
        help = new HelpPresenter(*view, *authSession, fixture.store.get(), presentation);
        view->window()->resize(1200, 760);
    }
    /// The content made, shown and on screen.
    void showContent(std::optional<QString> video, bool inHost = false)
    {
        makeContent(std::move(video), inHost);
        view->window()->show();
        EXPECT_TRUE(windowOnScreen(*view->window()));
    }
    /// Whether the window comes on screen, and what its coming handed on has been handled.
    static bool windowOnScreen(QWidget& window)
    {
        const bool exposed = test::runEventsUntil([&] { return window.windowHandle()->isExposed(); });
        test::handlePendingEvents();
        return exposed;
    }
    TutorialSheet* sheet() { return help->tutorialSheet(); }
    TutorialOverlay* overlay() { return help->tutorialOverlay(); }
    SidebarRow* sidebarRow(const QString& title)
    {
        for (SidebarRow* row : view->sidebar()->findChildren<SidebarRow*>())
            if (row->text() == title)
                return row;
        return nullptr;
    }
    static QStringList labelTexts(QWidget& widget)
    {
        QStringList texts;
        for (QLabel* label : widget.findChildren<QLabel*>())
            if (label->isVisible())
                texts.append(label->text());
        return texts;
    }

    TrackerFixture fixture;
    platform::doubles::InMemorySecretStore secrets;
    platform::doubles::RecordingWebAuthSession browser;
    std::unique_ptr<AppUsageTracker> tracker;
    std::unique_ptr<account::AuthSessionManager> authSession;
    QWidget host;
    std::unique_ptr<ContentView> view;
    TutorialPresentation* presentation = nullptr;
    HelpPresenter* help = nullptr;
    QString videoPath;
};

TEST_F(TutorialTest, TheFirstShowingOpensTheSheetWhoseCloseButtonWaits)
{
    showContent(videoPath);
    ASSERT_TRUE(sheet());
    EXPECT_TRUE(sheet()->isVisible());
    EXPECT_TRUE(sheet()->isModal());
    EXPECT_EQ(fixture.store->string(kKey), "true");
    FirstLaunchTutorialView& tutorial = *sheet()->view();
    const QStringList texts = labelTexts(tutorial);
    EXPECT_TRUE(texts.contains("Welcome to Vesperan"));
    EXPECT_TRUE(texts.contains("90 second tutorial"));
    EXPECT_TRUE(texts.contains("The close button will appear in a few seconds, or as soon as you start the video."));
    EXPECT_FALSE(tutorial.closeButton()->isVisible());
    EXPECT_FALSE(presentation->tutorialCanDismiss());
    // The sheet fits the whole view: the video at 16:9 and the hint below it.
    test::handlePendingEvents();
    const QRect video = tutorial.playerView()->geometry();
    EXPECT_NEAR(video.height(), video.width() * 9 / 16, 2);
    EXPECT_LT(video.bottom(), tutorial.hint()->geometry().top());
    EXPECT_LE(tutorial.hint()->geometry().bottom(), tutorial.height() - 24);
    // Escape and the window's close do nothing yet.
    sheet()->reject();
    test::handlePendingEvents();
    ASSERT_TRUE(sheet());
    EXPECT_TRUE(presentation->isTutorialPresented());
    EXPECT_EQ(FirstLaunchTutorialView::kCloseButtonDelayMilliseconds, 5000);

    // Quitting the application closes it all the same (a refused close would stop the quit), and it does not come
    // back.
    EXPECT_TRUE(sheet()->close());
    EXPECT_FALSE(presentation->isTutorialPresented());
    ASSERT_TRUE(test::runEventsUntil([this] { return sheet() == nullptr; }, 2000));
    EXPECT_EQ(fixture.store->string(kKey), "true");
}

TEST_F(TutorialTest, AfterTheWaitTheCloseButtonShowsAndCloses)
{
    view = std::make_unique<ContentView>(*tracker, *authSession, fixture.store.get());
    presentation = new TutorialPresentation(fixture.store.get(), [this] { return std::optional<QString>(videoPath); });
    help = new HelpPresenter(*view, *authSession, fixture.store.get(), presentation);
    presentation->presentFirstLaunchTutorialIfNeeded();
    ASSERT_TRUE(sheet());
    // Before it is on screen, so the shortened wait is the one that runs.
    sheet()->view()->setCloseButtonDelay(100);
    sheet()->show();
    EXPECT_FALSE(sheet()->view()->closeButton()->isVisible());
    ASSERT_TRUE(test::runEventsUntil([this] { return presentation->tutorialCanDismiss(); }, 3000));
    EXPECT_TRUE(sheet()->view()->closeButton()->isVisible());
    EXPECT_FALSE(sheet()->view()->hint()->isVisible());
    EXPECT_EQ(sheet()->view()->closeButton()->toolTip(), "Close tutorial");
    QTest::mouseClick(sheet()->view()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(presentation->isTutorialPresented());
    EXPECT_TRUE(test::runEventsUntil([this] { return sheet() == nullptr; }, 2000));

    // The next showing of the content brings no tutorial.
    view->hide();
    view->show();
    EXPECT_FALSE(presentation->isTutorialPresented());
    EXPECT_EQ(sheet(), nullptr);
}

/// Notes, as each tutorial sheet shows, whether the window was on screen then.
class SheetShowings final : public QObject
{
public:
    explicit SheetShowings(const QWidget& window) : m_window(window) { qApp->installEventFilter(this); }
    ~SheetShowings() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<TutorialSheet*>(watched))
            windowWasOnScreen.append(m_window.windowHandle() && m_window.windowHandle()->isExposed());
        return false;
    }

    QList<bool> windowWasOnScreen;

private:
    const QWidget& m_window;
};

TEST_F(TutorialTest, TheSheetOpensOnlyOnceItsWindowIsOnScreen)
{
    // A sheet shown before its window is on screen ends up behind it, and blocks it.
    makeContent(videoPath, true);
    const SheetShowings showings(host);
    host.show();
    // The content showed with its window, which is not on screen yet: nothing shows, and the flag waits, so that a
    // quit now brings the tutorial at the next start.
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(fixture.store->string(kKey), std::nullopt);
    ASSERT_TRUE(test::runEventsUntil([this] { return sheet() != nullptr; }));
    EXPECT_EQ(showings.windowWasOnScreen, QList<bool>{true});
    EXPECT_EQ(sheet()->parentWidget(), &host);
    EXPECT_TRUE(sheet()->isVisible());
    EXPECT_EQ(fixture.store->string(kKey), "true");
}

TEST_F(TutorialTest, AnOpenSheetLeavesWithItsWindowAndComesBackAboveIt)
{
    showContent(videoPath, true);
    ASSERT_TRUE(sheet());
    const QPointer<TutorialSheet> open = sheet();
    const SheetShowings showings(host);

    // Hidden with its window (closed to the tray): no sheet stays on screen by itself, and none that is not on
    // screen blocks the window.
    host.hide();
    ASSERT_TRUE(test::runEventsUntil([this] { return !host.windowHandle()->isExposed(); }));
    EXPECT_FALSE(open->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(presentation->isTutorialPresented());

    // Brought back: the same showing, once the window is on screen again.
    host.show();
    EXPECT_FALSE(open->isVisible());
    ASSERT_TRUE(windowOnScreen(host));
    ASSERT_TRUE(test::runEventsUntil([&] { return open && open->isVisible(); }));
    EXPECT_EQ(sheet(), open);
    EXPECT_EQ(showings.windowWasOnScreen, QList<bool>{true});
    EXPECT_EQ(QApplication::activeModalWidget(), open);
}

TEST_F(TutorialTest, TheCloseButtonsWaitGoesOnWhenTheTutorialComesBack)
{
    TutorialPresentation presentation(fixture.store.get(), [this] { return std::optional<QString>(videoPath); });
    presentation.presentFirstLaunchTutorialIfNeeded();
    FirstLaunchTutorialView tutorial(presentation, FirstLaunchTutorialView::Kind::firstLaunch, videoPath);
    tutorial.setCloseButtonDelay(300);
    tutorial.show();
    tutorial.hide();
    // Off screen, the wait stands still.
    test::runEventsUntilUnstretched([] { return false; }, 600);
    EXPECT_FALSE(presentation.tutorialCanDismiss());
    tutorial.show();
    EXPECT_TRUE(test::runEventsUntil([&] { return presentation.tutorialCanDismiss(); }, 3000));
    EXPECT_TRUE(tutorial.closeButton()->isVisible());
}

TEST_F(TutorialTest, TheSheetsGoWithTheContentWhoseWindowStays)
{
    // At a sign-out the window stays and the content goes, with what the sheets show and act on.
    showContent(videoPath, true);
    const QPointer<TutorialSheet> tutorial = sheet();
    ASSERT_TRUE(tutorial);
    help->feedback().openFeedback();
    const QPointer<FeedbackSheet> feedback = help->feedbackSheet();
    ASSERT_TRUE(feedback);
    view.reset();
    EXPECT_TRUE(tutorial.isNull());
    EXPECT_TRUE(feedback.isNull());
}

TEST_F(TutorialTest, StartingPlaybackShowsTheCloseButtonAtOnceAndTheEndCloses)
{
    showContent(videoPath);
    ASSERT_TRUE(sheet());
    FirstLaunchTutorialView& tutorial = *sheet()->view();
    TutorialVideoPlayerModel& model = tutorial.playerModel();
    EXPECT_FALSE(model.hasStartedPlayback());
    model.handlePlaybackState(TutorialVideoPlayerModel::State::playing);
    EXPECT_TRUE(model.hasStartedPlayback());
    EXPECT_TRUE(presentation->tutorialCanDismiss());
    EXPECT_TRUE(tutorial.closeButton()->isVisible());
    EXPECT_FALSE(tutorial.hint()->isVisible());
    // Pausing does not hide it again.
    model.handlePlaybackState(TutorialVideoPlayerModel::State::paused);
    EXPECT_TRUE(model.hasStartedPlayback());
    EXPECT_TRUE(tutorial.closeButton()->isVisible());

    // Statuses other than the end change nothing; the end closes the sheet.
    model.handleMediaStatus(TutorialVideoPlayerModel::MediaStatus::other);
    EXPECT_TRUE(presentation->isTutorialPresented());
    model.handleMediaStatus(TutorialVideoPlayerModel::MediaStatus::endOfMedia);
    EXPECT_TRUE(model.didFinishPlayback());
    EXPECT_FALSE(presentation->isTutorialPresented());
}

TEST_F(TutorialTest, WithoutTheVideoNothingShows)
{
    showContent(std::nullopt);
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(fixture.store->string(kKey), std::nullopt);
    view->model().toggleSidebar();
    view->refreshNow();
    SidebarRow* row = sidebarRow("Video Tutorial");
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_FALSE(presentation->isTutorialReplayPresented());
    EXPECT_EQ(overlay(), nullptr);
}

TEST_F(TutorialTest, VideoTutorialShowsTheOverlayThatTheBackdropCloses)
{
    fixture.store->setString(kKey, QStringLiteral("true"));
    showContent(videoPath);
    EXPECT_EQ(sheet(), nullptr);
    view->model().toggleSidebar();
    view->refreshNow();
    QTest::mouseClick(sidebarRow("Video Tutorial"), Qt::LeftButton);
    ASSERT_TRUE(overlay());
    TutorialOverlay& replay = *overlay();
    EXPECT_TRUE(replay.isVisible());
    EXPECT_EQ(replay.geometry(), view->rect());
    // The card keeps 32 points from every edge and shows its close button at once, without the hint.
    const QRect card = replay.cardGeometry();
    EXPECT_GE(card.left(), 32);
    EXPECT_GE(card.top(), 32);
    EXPECT_LE(card.right(), view->width() - 32);
    EXPECT_LE(card.bottom(), view->height() - 32);
    EXPECT_EQ(replay.view()->geometry(), card);
    EXPECT_TRUE(replay.view()->closeButton()->isVisible());
    EXPECT_FALSE(replay.view()->hint()->isVisible());

    // A click on the card does nothing; one on the dimmed area closes it.
    QTest::mouseClick(&replay, Qt::LeftButton, {}, card.center());
    EXPECT_TRUE(presentation->isTutorialReplayPresented());
    QTest::mouseClick(&replay, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(presentation->isTutorialReplayPresented());
    ASSERT_TRUE(test::runEventsUntil([this] { return overlay() == nullptr; }, 2000));

    // Each showing has its own player: reopening starts from the beginning.
    QTest::mouseClick(sidebarRow("Video Tutorial"), Qt::LeftButton);
    ASSERT_TRUE(overlay());
    EXPECT_EQ(overlay()->view()->playerModel().position(), 0);
    QTest::mouseClick(overlay()->view()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(presentation->isTutorialReplayPresented());
}

TEST(Tutorial, QtMultimediaIsLoadedOnlyWithTheFirstPlayer)
{
    // Linked in, it and the sound and codec libraries under it would be resident in every window that never shows
    // a tutorial.
    EXPECT_FALSE(qtMultimediaMappedAtStart);
    TutorialVideoPlayerModel model(QStringLiteral(VESPER_TUTORIAL_VIDEO));
    EXPECT_TRUE(test::isMapped(kQtMultimedia));
    EXPECT_EQ(model.errorString(), QString());
}

TEST(Tutorial, TheBundledVideoPlaysHeadlessWithoutASoundDevice)
{
    const QString path = QStringLiteral(VESPER_TUTORIAL_VIDEO);
    ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    // No sound device here, and none is asked for.
    qputenv("PULSE_SERVER", "unix:/nonexistent");
    TutorialVideoPlayerModel model(path);
    TutorialVideoPlayerView view;
    view.resize(640, 360);
    view.setPlayer(&model);
    view.show();
    EXPECT_FALSE(model.hasStartedPlayback());
    model.play();
    ASSERT_TRUE(test::runEventsUntil([&] { return model.position() > 500; }, 15000))
        << "error: " << model.errorString().toStdString();
    // Its frames reach the view.
    ASSERT_TRUE(test::runEventsUntil([&] { return !model.frame().isNull(); }, 5000));
    EXPECT_TRUE(model.hasStartedPlayback());
    EXPECT_FALSE(model.hasAudio());
    EXPECT_TRUE(model.hasVideo());
    // Roughly a minute and a half.
    EXPECT_GT(model.duration(), 75'000);
    EXPECT_LT(model.duration(), 110'000);
    // Leaving the screen pauses it.
    model.pause();
    EXPECT_EQ(model.state(), TutorialVideoPlayerModel::State::paused);
    EXPECT_FALSE(model.didFinishPlayback());
}

TEST(Tutorial, LeavingTheScreenBeforeThePlaybackKeepsThePlayMark)
{
    // The showing hidden (with its window, or minimized) before anyone started the video: when it comes back, the
    // play mark shows, not the video's first frame.
    qputenv("PULSE_SERVER", "unix:/nonexistent");
    TutorialVideoPlayerModel model(QStringLiteral(VESPER_TUTORIAL_VIDEO));
    model.pause();
    EXPECT_EQ(model.state(), TutorialVideoPlayerModel::State::stopped);
    EXPECT_FALSE(test::runEventsUntilUnstretched([&] { return !model.frame().isNull(); }, 1000));
    EXPECT_FALSE(model.hasStartedPlayback());
}

TEST(Tutorial, AFrameSlotKeepsOnlyTheNewestAndAsksForOneAnnouncement)
{
    NewestValue<int> slot;
    EXPECT_EQ(slot.take(), std::nullopt);
    // The first value into the empty slot is announced; the ones after it replace it without another.
    EXPECT_TRUE(slot.put(1));
    EXPECT_FALSE(slot.put(2));
    EXPECT_FALSE(slot.put(3));
    EXPECT_TRUE(slot.hasValue());
    EXPECT_EQ(slot.take(), 3);
    EXPECT_FALSE(slot.hasValue());
    EXPECT_EQ(slot.take(), std::nullopt);
    EXPECT_TRUE(slot.put(4));

    // From another thread, a thousand values while nobody takes: still one waiting, the last.
    NewestValue<int> shared;
    int announcements = 0;
    std::thread producer([&] {
        for (int value = 1; value <= 1000; ++value)
            announcements += shared.put(value) ? 1 : 0;
    });
    producer.join();
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(shared.take(), 1000);
}

/// The bundled video played headless by the real media module, its frames counted as they reach the window's thread.
class PlayingTutorial
{
public:
    PlayingTutorial() : model(QStringLiteral(VESPER_TUTORIAL_VIDEO))
    {
        qputenv("PULSE_SERVER", "unix:/nonexistent");
        QObject::connect(&model, &TutorialVideoPlayerModel::frameChanged, [this] { ++frames; });
    }

    /// Playing, with frames arriving.
    bool start()
    {
        model.setFrameSize(kFrameSize);
        model.play();
        return test::runEventsUntil([&] { return frames >= 3 && !model.frame().isNull(); }, 20000);
    }

    static constexpr QSize kFrameSize{320, 180};
    TutorialVideoPlayerModel model;
    int frames = 0;
};

TEST(Tutorial, AWindowThreadThatFallsBehindFindsOneFrameWaitingNotAQueue)
{
    PlayingTutorial tutorial;
    ASSERT_TRUE(tutorial.start()) << "error: " << tutorial.model.errorString().toStdString();
    // Made at the size asked for, away from this thread.
    EXPECT_EQ(tutorial.model.frame().size(), PlayingTutorial::kFrameSize);

    // The window's thread busy for two seconds, as under a heavy load: the video goes on at 30 frames a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(test::scaledMilliseconds(2000)));
    // What waited for it, delivered in one pass over the events posted meanwhile: one frame, not sixty.
    const int before = tutorial.frames;
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(tutorial.frames - before, 1);
    EXPECT_EQ(tutorial.model.frame().size(), PlayingTutorial::kFrameSize);
    // And the frames go on coming.
    EXPECT_TRUE(test::runEventsUntil([&] { return tutorial.frames >= before + 4; }, 10000));
}

/// The threads of this process that carry its own name: those started without a name of their own, as a codec
/// library's workers are.
int unnamedThreads()
{
    const auto nameOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    };
    const QByteArray own = nameOf(QStringLiteral("/proc/self/comm"));
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        count += nameOf(tasks.filePath(task + QStringLiteral("/comm"))) == own ? 1 : 0;
    return count;
}

TEST(Tutorial, TheVideoIsDecodedWithoutAThreadPerCore)
{
    // Left to itself the decoder starts a thread a core and one more, each holding frames of its own: on eight cores
    // tens of megabytes more for a video one thread decodes with time to spare.
    const int before = unnamedThreads();
    PlayingTutorial tutorial;
    ASSERT_TRUE(tutorial.start()) << "error: " << tutorial.model.errorString().toStdString();
    EXPECT_EQ(unnamedThreads(), before);
}

TEST(Tutorial, ReleasingThePlayerStopsItAtOnceAndNoFrameFollows)
{
    PlayingTutorial tutorial;
    ASSERT_TRUE(tutorial.start()) << "error: " << tutorial.model.errorString().toStdString();
    tutorial.model.release();
    EXPECT_EQ(tutorial.model.state(), TutorialVideoPlayerModel::State::stopped);
    EXPECT_TRUE(tutorial.model.frame().isNull());
    // Nothing of the player is left to deliver a frame or be played again.
    const int released = tutorial.frames;
    EXPECT_FALSE(test::runEventsUntil([&] { return tutorial.frames > released; }, 1000));
    tutorial.model.play();
    EXPECT_EQ(tutorial.model.state(), TutorialVideoPlayerModel::State::stopped);
}

TEST(Tutorial, TheBundledVideoIsFoundAmongTheResources)
{
    QTemporaryDir resources;
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(VESPER_TUTORIAL_VIDEO), resources.filePath(TutorialPresentation::kVideoFileName)));
    qputenv("VESPER_RESOURCES_DIR", resources.path().toUtf8());
    EXPECT_EQ(TutorialPresentation::bundledVideoPath(),
              QFileInfo(resources.filePath(TutorialPresentation::kVideoFileName)).absoluteFilePath());
    qunsetenv("VESPER_RESOURCES_DIR");
}

} // namespace
} // namespace vesper::ui
