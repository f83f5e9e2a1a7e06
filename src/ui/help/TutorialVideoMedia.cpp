// The media module: the tutorial's player over Qt Multimedia, opened by the application when a tutorial is first
// shown (see TutorialVideoBackend.h).

#include "ui/help/TutorialVideoBackend.h"

#include "ui/help/NewestValue.h"

#include <QMediaPlayer>
#include <QMetaObject>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

extern "C" {
#include <libavutil/cpu.h>
}

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

/// A decoded frame of planar Y'CbCr 4:2:0 (what the software decoder gives) as an RGB image, converted here on the
/// processor: QVideoFrame::toImage() would start a whole OpenGL renderer for it (with software GL, the LLVM
/// compiler and a thread a core, some hundred megabytes) and read every frame back from it. Null for other formats.
QImage imageOfPlanarFrame(QVideoFrame frame)
{
    const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
    const bool interleaved = format == QVideoFrameFormat::Format_NV12 || format == QVideoFrameFormat::Format_NV21;
    if (!interleaved && format != QVideoFrameFormat::Format_YUV420P && format != QVideoFrameFormat::Format_YV12)
        return {};
    if (!frame.map(QVideoFrame::ReadOnly))
        return {};
    const int width = frame.width();
    const int height = frame.height();
    const uchar* luma = frame.bits(0);
    const uchar* blue = nullptr; // Cb
    const uchar* red = nullptr;  // Cr
    int chromaStride = frame.bytesPerLine(1);
    int chromaStep = 1;
    int redStride = chromaStride;
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
        blue = frame.bits(1);
        red = frame.bits(2);
        redStride = frame.bytesPerLine(2);
        break;
    case QVideoFrameFormat::Format_YV12:
        red = frame.bits(1);
        blue = frame.bits(2);
        chromaStride = frame.bytesPerLine(2);
        redStride = frame.bytesPerLine(1);
        break;
    default: // NV12, NV21: Cb and Cr interleaved in one plane
        blue = frame.bits(1) + (format == QVideoFrameFormat::Format_NV21 ? 1 : 0);
        red = frame.bits(1) + (format == QVideoFrameFormat::Format_NV12 ? 1 : 0);
        chromaStep = 2;
        break;
    }
    if (!luma || !blue || !red || width <= 0 || height <= 0) {
        frame.unmap();
        return {};
    }
    const QVideoFrameFormat surface = frame.surfaceFormat();
    const bool bt709 = surface.colorSpace() == QVideoFrameFormat::ColorSpace_BT709 ||
                       (surface.colorSpace() == QVideoFrameFormat::ColorSpace_Undefined && height >= 720);
    const bool fullRange = surface.colorRange() == QVideoFrameFormat::ColorRange_Full;
    // The coefficients in 16.16 fixed point: of BT.709 or BT.601, for video range (16-235) or full range.
    const auto fixed = [](double value) { return static_cast<int>(value * 65536.0 + 0.5); };
    const int lumaScale = fixed(fullRange ? 1.0 : 255.0 / 219.0);
    const int lumaOffset = fullRange ? 0 : 16;
    const double chromaScale = fullRange ? 1.0 : 255.0 / 224.0;
    const int redFromCr = fixed((bt709 ? 1.5748 : 1.402) * chromaScale);
    const int greenFromCb = fixed((bt709 ? 0.1873 : 0.3441) * chromaScale);
    const int greenFromCr = fixed((bt709 ? 0.4681 : 0.7141) * chromaScale);
    const int blueFromCb = fixed((bt709 ? 1.8556 : 1.772) * chromaScale);
    const auto channel = [](int value) { return std::clamp(value >> 16, 0, 255); };
    QImage image(width, height, QImage::Format_RGB32);
    const int lumaStride = frame.bytesPerLine(0);
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* lumaRow = luma + static_cast<qsizetype>(y) * lumaStride;
        const uchar* blueRow = blue + static_cast<qsizetype>(y / 2) * chromaStride;
        const uchar* redRow = red + static_cast<qsizetype>(y / 2) * redStride;
        for (int x = 0; x < width; ++x) {
            const int yy = (lumaRow[x] - lumaOffset) * lumaScale + (1 << 15);
            const int cb = blueRow[(x / 2) * chromaStep] - 128;
            const int cr = redRow[(x / 2) * chromaStep] - 128;
            out[x] = qRgb(channel(yy + redFromCr * cr), channel(yy - greenFromCb * cb - greenFromCr * cr),
                          channel(yy + blueFromCb * cb));
        }
    }
    frame.unmap();
    return image;
}

/// Turns decoded frames into images of the size shown, on a thread of its own: the decoder hands each frame over
/// without waiting, and the window's thread only takes the finished image. Each side keeps only the newest: a frame
/// not yet converted is replaced by the next, an image not yet taken by the next, so a window that falls behind
/// never has frames queued for it.
class FrameConverter
{
public:
    /// `imageWaiting` is called on the converter's thread each time an image comes into an empty slot.
    explicit FrameConverter(std::function<void()> imageWaiting)
        : m_imageWaiting(std::move(imageWaiting)), m_thread([this] { run(); })
    {
    }

    ~FrameConverter()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_frame.reset();
        }
        m_wake.notify_one();
        m_thread.join();
    }

    /// Any thread: the newest decoded frame.
    void offer(const QVideoFrame& frame)
    {
        std::optional<QVideoFrame> replaced;
        {
            std::lock_guard lock(m_mutex);
            replaced = std::exchange(m_frame, frame);
        }
        m_wake.notify_one();
    }

    void setImageSize(const QSize& size)
    {
        std::lock_guard lock(m_mutex);
        m_imageSize = size;
    }

    std::optional<QImage> takeImage() { return m_image.take(); }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "TutorialFrames");
        for (;;) {
            QVideoFrame frame;
            QSize size;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || m_frame.has_value(); });
                if (m_stopping)
                    return;
                frame = *std::exchange(m_frame, std::nullopt);
                size = m_imageSize;
            }
            if (m_image.put(imageOf(frame, size)) && m_imageWaiting)
                m_imageWaiting();
        }
    }

    /// The frame as the view draws it: at its size, in the window's own pixel format, so painting it copies pixels
    /// and scales nothing.
    static QImage imageOf(const QVideoFrame& frame, const QSize& size)
    {
        if (!frame.isValid())
            return {};
        QImage image = imageOfPlanarFrame(frame);
        // Any other format (a packed one, a hardware decoder's) is left to Qt.
        if (image.isNull())
            image = frame.toImage();
        if (image.isNull())
            return {};
        if (size.isValid() && !size.isEmpty() && image.size() != size)
            image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image.convertToFormat(QImage::Format_RGB32);
    }

    std::function<void()> m_imageWaiting;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<QVideoFrame> m_frame;
    QSize m_imageSize;
    bool m_stopping = false;
    NewestValue<QImage> m_image;
    std::thread m_thread;
};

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
        // The decoder, left to itself, runs a thread a core and one more, each a frame ahead of the last and each
        // with a picture of its own: tens of megabytes for a tutorial that one thread decodes with time to spare.
        // The player asks for threads by the core count; the codec library is this module's alone, and the count
        // it goes by is set for it before the first player opens a decoder.
        av_cpu_force_count(1);
        m_player = std::make_unique<QMediaPlayer>();
        m_sink = std::make_unique<QVideoSink>();
        // An image waiting is announced to the window's thread once, however many frames it stood for.
        m_converter = std::make_unique<FrameConverter>([this] {
            QMetaObject::invokeMethod(
                m_player.get(), [this] { deliverImage(); }, Qt::QueuedConnection);
        });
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
        // Taken on the decoder's own thread, without a copy of the frame queued for the window's thread.
        QObject::connect(
            m_sink.get(), &QVideoSink::videoFrameChanged, m_sink.get(),
            [converter = m_converter.get()](const QVideoFrame& frame) { converter->offer(frame); },
            Qt::DirectConnection);
        m_player->setSource(QUrl::fromLocalFile(videoPath));
    }

    ~MediaPlayerBackend() override
    {
        // Nothing is reported while the player goes; the decoding stops before the converter, which ends before
        // the player whose thread its announcements go to.
        m_player->disconnect();
        m_sink->disconnect();
        m_player->stop();
        m_player->setVideoSink(nullptr);
        m_converter.reset();
    }

    void play() override { m_player->play(); }
    void pause() override { m_player->pause(); }
    void setPosition(qint64 position) override { m_player->setPosition(position); }
    void setFrameSize(const QSize& size) override { m_converter->setImageSize(size); }
    qint64 position() const override { return m_player->position(); }
    qint64 duration() const override { return m_player->duration(); }
    State state() const override { return stateOf(m_player->playbackState()); }
    bool hasAudio() const override { return m_player->hasAudio(); }
    bool hasVideo() const override { return m_player->hasVideo(); }
    QString errorString() const override { return m_player->errorString(); }

private:
    void deliverImage()
    {
        std::optional<QImage> image = m_converter->takeImage();
        if (image && m_events.frameChanged)
            m_events.frameChanged(*image);
    }

    Events m_events;
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QVideoSink> m_sink;
    std::unique_ptr<FrameConverter> m_converter;
};

} // namespace

} // namespace vesper::ui

extern "C" __attribute__((visibility("default"))) vesper::ui::TutorialVideoBackend*
vesperMakeTutorialVideoBackend(const QString& videoPath, vesper::ui::TutorialVideoBackend::Events events)
{
    return new vesper::ui::MediaPlayerBackend(videoPath, std::move(events));
}
