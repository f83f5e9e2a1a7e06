/*
 * Loads the media module's player and turns its callbacks into Qt signals, keeping the latest
 * frame and two one-way flags for playback begun and ended. Calls are forwarded while a player
 * exists; after a failed load or release() they do nothing or return neutral values such as zero
 * and stopped.
 */
#include "ui/help/TutorialVideoPlayerModel.h"

#include "platform/FreedHeap.h"
#include "platform/Logging.h"
#include "platform/Modules.h"

#include <QtDebug>

namespace vesper::ui {

TutorialVideoPlayerModel::TutorialVideoPlayerModel(const QString& videoPath, QObject* parent) : QObject(parent)
{
    const auto make = reinterpret_cast<MakeTutorialVideoBackend>(
        platform::moduleFunction(kTutorialVideoModule, kMakeTutorialVideoBackend, &m_loadError));
    // The object stays usable without a player, and errorString() then returns the load error.
    if (!make) {
        qCWarning(logging::platform).noquote() << "The tutorial's player cannot be loaded:" << m_loadError;
        return;
    }
    TutorialVideoBackend::Events events;
    // The flag is updated first, so playbackStarted() goes out before the stateChanged() of the
    // same report. The callbacks may capture this because the player holding them is owned here.
    events.stateChanged = [this](State state) {
        handlePlaybackState(state);
        emit stateChanged();
    };
    events.mediaStatusChanged = [this](MediaStatus status) { handleMediaStatus(status); };
    events.timingChanged = [this] { emit timingChanged(); };
    events.frameChanged = [this](const QImage& frame) {
        m_frame = frame;
        emit frameChanged();
    };
    m_player.reset(make(videoPath, std::move(events)));
    // Picks up a player that is already playing. Nobody can be connected during construction, so
    // such a start is seen through hasStartedPlayback().
    handlePlaybackState(m_player->state());
}

TutorialVideoPlayerModel::~TutorialVideoPlayerModel() = default;

void TutorialVideoPlayerModel::play()
{
    if (m_player)
        m_player->play();
}

void TutorialVideoPlayerModel::pause()
{
    // Paused from stopped, the player would show the video's first frame in place of the play mark.
    if (m_player && m_player->state() == State::playing)
        m_player->pause();
}

void TutorialVideoPlayerModel::setPosition(qint64 position)
{
    if (m_player)
        m_player->setPosition(position);
}

void TutorialVideoPlayerModel::setFrameSize(const QSize& size)
{
    if (m_player)
        m_player->setFrameSize(size);
}

void TutorialVideoPlayerModel::release()
{
    if (!m_player)
        return;
    m_player.reset();
    // No frameChanged() follows, so a view that copied the last frame keeps it.
    m_frame = QImage();
    // The decoder's and the player's many small blocks are freed among the application's own, where the allocator
    // would keep their pages.
    platform::releaseFreedHeap();
    // Sent by hand because the backend disconnects its own reports before it stops. By now state()
    // returns stopped.
    emit stateChanged();
}

qint64 TutorialVideoPlayerModel::position() const
{
    return m_player ? m_player->position() : 0;
}

qint64 TutorialVideoPlayerModel::duration() const
{
    return m_player ? m_player->duration() : 0;
}

TutorialVideoPlayerModel::State TutorialVideoPlayerModel::state() const
{
    return m_player ? m_player->state() : State::stopped;
}

bool TutorialVideoPlayerModel::hasAudio() const
{
    return m_player && m_player->hasAudio();
}

bool TutorialVideoPlayerModel::hasVideo() const
{
    return m_player && m_player->hasVideo();
}

QString TutorialVideoPlayerModel::errorString() const
{
    return m_player ? m_player->errorString() : m_loadError;
}

void TutorialVideoPlayerModel::handlePlaybackState(State state)
{
    // Playing, paused and playing again gives one playbackStarted().
    if (state != State::playing || m_hasStartedPlayback)
        return;
    m_hasStartedPlayback = true;
    emit playbackStarted();
}

void TutorialVideoPlayerModel::handleMediaStatus(MediaStatus status)
{
    // Seeking back and reaching the end a second time sends nothing more.
    if (status != MediaStatus::endOfMedia || m_didFinishPlayback)
        return;
    m_didFinishPlayback = true;
    emit playbackFinished();
}

} // namespace vesper::ui
