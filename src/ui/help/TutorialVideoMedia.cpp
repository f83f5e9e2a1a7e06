// The media module: the tutorial's player over Qt Multimedia, opened by the application when a tutorial is first
// shown (see TutorialVideoBackend.h).

#include "ui/help/TutorialVideoBackend.h"

#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>

namespace vesper::ui {

namespace {

TutorialVideoBackend::State stateOf(QMediaPlayer::PlaybackState state)
{
    switch (state) {
    case QMediaPlayer::PlayingState:
        return TutorialVideoBackend::State::playing;
    case QMediaPlayer::PausedState:
        return TutorialVideoBackend::State::paused;
    case QMediaPlayer::StoppedState:
        break;
    }
    return TutorialVideoBackend::State::stopped;
}

class MediaPlayerBackend final : public TutorialVideoBackend
{
public:
    MediaPlayerBackend(const QString& videoPath, Events events) : m_events(std::move(events))
    {
        // Qt 6.4's GStreamer back end corrupts its heap now and then when players come and go, as each showing's
        // player does; its FFmpeg back end plays the same files reliably. The choice holds for the process and must
        // be made before the first player; a back end chosen in the environment is kept.
        if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        m_player = std::make_unique<QMediaPlayer>();
        m_sink = std::make_unique<QVideoSink>();
        m_player->setVideoSink(m_sink.get());
        QObject::connect(m_player.get(), &QMediaPlayer::playbackStateChanged, m_player.get(),
                         [this](QMediaPlayer::PlaybackState state) {
                             if (m_events.stateChanged)
                                 m_events.stateChanged(stateOf(state));
                         });
        QObject::connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, m_player.get(),
                         [this](QMediaPlayer::MediaStatus status) {
                             if (m_events.mediaStatusChanged)
                                 m_events.mediaStatusChanged(
                                     status == QMediaPlayer::EndOfMedia ? MediaStatus::endOfMedia : MediaStatus::other);
                         });
        const auto timing = [this] {
            if (m_events.timingChanged)
                m_events.timingChanged();
        };
        QObject::connect(m_player.get(), &QMediaPlayer::positionChanged, m_player.get(), timing);
        QObject::connect(m_player.get(), &QMediaPlayer::durationChanged, m_player.get(), timing);
        QObject::connect(m_sink.get(), &QVideoSink::videoFrameChanged, m_sink.get(), [this](const QVideoFrame& frame) {
            if (m_events.frameChanged)
                m_events.frameChanged(frame.isValid() ? frame.toImage() : QImage());
        });
        m_player->setSource(QUrl::fromLocalFile(videoPath));
    }

    ~MediaPlayerBackend() override
    {
        // Nothing is reported while the player goes.
        m_player->disconnect();
        m_sink->disconnect();
        m_player->setVideoSink(nullptr);
    }

    void play() override { m_player->play(); }
    void pause() override { m_player->pause(); }
    void setPosition(qint64 position) override { m_player->setPosition(position); }
    qint64 position() const override { return m_player->position(); }
    qint64 duration() const override { return m_player->duration(); }
    State state() const override { return stateOf(m_player->playbackState()); }
    bool hasAudio() const override { return m_player->hasAudio(); }
    bool hasVideo() const override { return m_player->hasVideo(); }
    QString errorString() const override { return m_player->errorString(); }

private:
    Events m_events;
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QVideoSink> m_sink;
};

} // namespace

} // namespace vesper::ui

extern "C" __attribute__((visibility("default"))) vesper::ui::TutorialVideoBackend*
vesperMakeTutorialVideoBackend(const QString& videoPath, vesper::ui::TutorialVideoBackend::Events events)
{
    return new vesper::ui::MediaPlayerBackend(videoPath, std::move(events));
}
