#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QString>

class QVideoSink;

namespace vesper::ui {

/// The tutorial's player for one showing: whether playback has begun and whether the video played to its end,
/// both never reset. The video is silent, so no audio output is made and no sound device is needed.
class TutorialVideoPlayerModel : public QObject
{
    Q_OBJECT

public:
    explicit TutorialVideoPlayerModel(const QString& videoPath, QObject* parent = nullptr);

    QMediaPlayer& player() { return *m_player; }
    bool hasStartedPlayback() const { return m_hasStartedPlayback; }
    bool didFinishPlayback() const { return m_didFinishPlayback; }

    /// What the player reports; connected to it, and callable by tests.
    void handlePlaybackState(QMediaPlayer::PlaybackState state);
    void handleMediaStatus(QMediaPlayer::MediaStatus status);

signals:
    void playbackStarted();
    void playbackFinished();

private:
    QMediaPlayer* m_player;
    bool m_hasStartedPlayback = false;
    bool m_didFinishPlayback = false;
};

} // namespace vesper::ui
