#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vesper::platform {
class KeyValueStore;
}

namespace vesper::ui {

/// When the tutorial video shows, without widgets: once by itself on the first showing of the main window (as a
/// sheet whose close button waits), and as an overlay whenever the user asks for it. Without the video file none of
/// it ever shows. Every change is announced once through changed().
class TutorialPresentation : public QObject
{
    Q_OBJECT

public:
    static inline const QString kPresentedKey = QStringLiteral("vesper.tutorial-video-final-v1.was-presented");
    static inline const QString kVideoFileName = QStringLiteral("Vesperan Tutorial Final.mp4");

    /// Where the video is now, or nothing; asked again at every showing, so a later installation of the file counts.
    using VideoLocator = std::function<std::optional<QString>()>;
    /// The application's own video among its resources.
    static std::optional<QString> bundledVideoPath();

    TutorialPresentation(platform::KeyValueStore* settings, VideoLocator locator = &bundledVideoPath,
                         QObject* parent = nullptr);

    std::optional<QString> tutorialVideoPath() const { return m_locator(); }
    /// Stored under kPresentedKey; false when the key holds nothing.
    bool hasPresentedTutorial() const;
    bool isTutorialPresented() const { return m_isTutorialPresented; }
    bool tutorialCanDismiss() const { return m_tutorialCanDismiss; }
    bool isTutorialReplayPresented() const { return m_isTutorialReplayPresented; }
    bool tutorialReplayCanDismiss() const { return m_tutorialReplayCanDismiss; }

    void setTutorialCanDismiss(bool canDismiss);
    void setTutorialReplayCanDismiss(bool canDismiss);

    /// The main window's content came on screen: the first-launch sheet, if it never showed and the video is there.
    /// The flag is stored before the sheet shows, so quitting during the tutorial does not bring it back.
    void presentFirstLaunchTutorialIfNeeded();
    void dismissFirstLaunchTutorial();
    /// "Video Tutorial": the overlay, closable at once; nothing without the video.
    void replayTutorial();
    void dismissTutorialReplay();

signals:
    void changed();

private:
    platform::KeyValueStore* m_settings;
    VideoLocator m_locator;
    bool m_isTutorialPresented = false;
    bool m_tutorialCanDismiss = false;
    bool m_isTutorialReplayPresented = false;
    bool m_tutorialReplayCanDismiss = true;
};

} // namespace vesper::ui
