#include "ui/help/TutorialVideoPlayerModel.h"

#include <QUrl>

namespace vesper::ui {

namespace {

/// Qt 6.4's GStreamer back end corrupts its heap now and then when players come and go, as each showing's player
/// does; its FFmpeg back end plays the same files reliably. The choice holds for the process and must be made
/// before the first player; a back end chosen in the environment is kept.
QMediaPlayer* makePlayer(QObject* parent)
{
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    return new QMediaPlayer(parent);
}

} // namespace

TutorialVideoPlayerModel::TutorialVideoPlayerModel(const QString& videoPath, QObject* parent)
    : QObject(parent), m_player(makePlayer(this))
{
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &TutorialVideoPlayerModel::handlePlaybackState);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &TutorialVideoPlayerModel::handleMediaStatus);
    m_player->setSource(QUrl::fromLocalFile(videoPath));
    handlePlaybackState(m_player->playbackState());
}

void TutorialVideoPlayerModel::handlePlaybackState(QMediaPlayer::PlaybackState state)
{
    if (state != QMediaPlayer::PlayingState || m_hasStartedPlayback)
        return;
    m_hasStartedPlayback = true;
    emit playbackStarted();
}

void TutorialVideoPlayerModel::handleMediaStatus(QMediaPlayer::MediaStatus status)
{
    if (status != QMediaPlayer::EndOfMedia || m_didFinishPlayback)
        return;
    m_didFinishPlayback = true;
    emit playbackFinished();
}

} // namespace vesper::ui
