#pragma once

#include "ui/help/TutorialVideoBackend.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

namespace vesper::ui {

/// The tutorial's player for one showing: whether playback has begun and whether the video played to its end,
/// both never reset. The video is silent, so no audio output is made and no sound device is needed. The player
/// itself comes from the media module, opened with the first showing; without it nothing plays.
class TutorialVideoPlayerModel : public QObject
{
    Q_OBJECT

public:
    using State = TutorialVideoBackend::State;
    using MediaStatus = TutorialVideoBackend::MediaStatus;

    explicit TutorialVideoPlayerModel(const QString& videoPath, QObject* parent = nullptr);
    ~TutorialVideoPlayerModel() override;

    bool hasStartedPlayback() const { return m_hasStartedPlayback; }
    bool didFinishPlayback() const { return m_didFinishPlayback; }

    void play();
    /// Pauses playback; a player that does not play stays as it is.
    void pause();
    /// Milliseconds from the start.
    void setPosition(qint64 position);
    /// The size in pixels the frames are shown at, to which they are scaled before they reach this thread.
    void setFrameSize(const QSize& size);
    /// Stops the player and gives back all it holds (decoder, frames) at once, the heap's pages it freed too, as a
    /// showing closes; nothing plays after it.
    void release();
    qint64 position() const;
    qint64 duration() const;
    State state() const;
    bool hasAudio() const;
    bool hasVideo() const;
    QString errorString() const;
    /// The frame on show; null before the first.
    const QImage& frame() const { return m_frame; }

    /// What the player reports; connected to it, and callable by tests.
    void handlePlaybackState(State state);
    void handleMediaStatus(MediaStatus status);

signals:
    void playbackStarted();
    void playbackFinished();
    void stateChanged();
    /// The position or the duration changed.
    void timingChanged();
    void frameChanged();

private:
    std::unique_ptr<TutorialVideoBackend> m_player;
    QString m_loadError;
    QImage m_frame;
    bool m_hasStartedPlayback = false;
    bool m_didFinishPlayback = false;
};

} // namespace vesper::ui
