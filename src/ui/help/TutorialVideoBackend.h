#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

namespace vesper::ui {

/// The tutorial video's player as the media module gives it: Qt Multimedia and the sound and codec libraries under
/// it live in that module, which is opened when a tutorial is first shown, so that a window that never shows one
/// never loads them. Plain C++ across the module's edge: no Qt meta-object of either side crosses it.
class TutorialVideoBackend
{
public:
    enum class State { stopped, playing, paused };
    /// What the player says of its media; only its end matters to the tutorial.
    enum class MediaStatus { other, endOfMedia };

    /// Called on the thread that made the player, as the player reports.
    struct Events
    {
        std::function<void(State)> stateChanged;
        std::function<void(MediaStatus)> mediaStatusChanged;
        /// The position or the duration changed.
        std::function<void()> timingChanged;
        /// The newest frame to show, made into an image of the frame size off this thread; a null image when there
        /// is none. A thread that falls behind is given only the newest frame once it comes back, never a queue.
        std::function<void(const QImage&)> frameChanged;
    };

    virtual ~TutorialVideoBackend() = default;

    virtual void play() = 0;
    virtual void pause() = 0;
    /// Milliseconds from the start.
    virtual void setPosition(qint64 position) = 0;
    /// The size in pixels of the images to come, as they are drawn; an invalid size keeps the video's own.
    virtual void setFrameSize(const QSize& size) = 0;
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    virtual State state() const = 0;
    virtual bool hasAudio() const = 0;
    virtual bool hasVideo() const = 0;
    virtual QString errorString() const = 0;
};

/// The module's file, and its one function: makes a player of the video, silent and without a sound device, that
/// reports to the events. The caller owns it.
inline constexpr char kTutorialVideoModule[] = "libvesper_tutorial_video.so";
inline constexpr char kMakeTutorialVideoBackend[] = "vesperMakeTutorialVideoBackend";
using MakeTutorialVideoBackend = TutorialVideoBackend* (*)(const QString& videoPath,
                                                           TutorialVideoBackend::Events events);

} // namespace vesper::ui
