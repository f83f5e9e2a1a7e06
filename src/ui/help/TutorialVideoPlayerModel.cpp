#include "ui/help/TutorialVideoPlayerModel.h"

#include <QUrl>

namespace vesper::ui {

TutorialVideoPlayerModel::TutorialVideoPlayerModel(const QString& videoPath, QObject* parent)
    : QObject(parent), m_player(new QMediaPlayer(this))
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
