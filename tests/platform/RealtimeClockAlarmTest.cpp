// The wall-clock alarm of Linux. Its timer is read back from the kernel (/proc/self/fdinfo): a real-time timer set to
// an absolute instant and to be cancelled when the clock is set. What a set clock then does is played by a stand-in
// for the kernel behind the alarm's system calls, since no test may set the system's clock.

#include "platform/linux/RealtimeClockAlarm.h"

#include "platform/Clock.h"
#include "support/EventWait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace vesper::platform {
namespace {

constexpr int kCancelledOnSet = TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET;

std::set<int> timerFiles()
{
    std::set<int> found;
    const QDir folder(QStringLiteral("/proc/self/fd"));
    for (const QString& name : folder.entryList(QDir::Files | QDir::System)) {
        char target[128] = {};
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 &&
            std::strcmp(target, "anon_inode:[timerfd]") == 0)
            found.insert(name.toInt());
    }
    return found;
}

/// A timer as the kernel holds it.
struct KernelTimer
{
    int clock = -1;
    int setFlags = -1;
    double secondsLeft = -1;
};

KernelTimer kernelTimer(int descriptor)
{
    QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(descriptor));
    KernelTimer timer;
    if (!info.open(QIODevice::ReadOnly))
        return timer;
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (line.startsWith("clockid:"))
            timer.clock = line.mid(8).trimmed().toInt();
        else if (line.startsWith("settime flags:"))
            timer.setFlags = line.mid(14).trimmed().toInt(nullptr, 8);
        else if (line.startsWith("it_value:")) {
            // "it_value: (SECONDS, NANOSECONDS)"
            const QList<QByteArray> parts = line.mid(9).trimmed().mid(1).chopped(1).split(',');
            if (parts.size() == 2)
                timer.secondsLeft = parts[0].trimmed().toDouble() + parts[1].trimmed().toDouble() / 1e9;
        }
    }
    return timer;
}

TEST(RealtimeClockAlarm, ItsTimerIsOneTheKernelCancelsWhenTheWallClockIsSetWhateverItWaitsFor)
{
    const auto clock = std::make_shared<SystemClock>();
    const std::set<int> before = timerFiles();
    RealtimeClockAlarm alarm(clock);
    std::set<int> made;
    for (const int descriptor : timerFiles()) {
        if (!before.contains(descriptor))
            made.insert(descriptor);
    }
    ASSERT_EQ(made.size(), 1u) << "the alarm made no timer file of its own";
    const int descriptor = *made.begin();
    QSignalSpy rang(&alarm, &WallClockAlarm::rang);

    const auto expectCancelledOnSet = [&](double leastLeft, double mostLeft) {
        const KernelTimer timer = kernelTimer(descriptor);
        EXPECT_EQ(timer.clock, CLOCK_REALTIME);
        EXPECT_EQ(timer.setFlags, kCancelledOnSet);
        EXPECT_GE(timer.secondsLeft, leastLeft);
        EXPECT_LE(timer.secondsLeft, mostLeft);
    };
    constexpr double kYear = 365.0 * 86400;
    {
        SCOPED_TRACE("no alarm wanted: set far ahead, only to hear of the clock");
        expectCancelledOnSet(100 * kYear, 200 * kYear);
    }
    {
        SCOPED_TRACE("an alarm in an hour");
        alarm.ringAt(clock->now().addingSeconds(3600));
        expectCancelledOnSet(3500, 3600);
    }
    {
        SCOPED_TRACE("an alarm that rang: set far ahead again");
        alarm.ringAt(clock->now().addingSeconds(0.05));
        ASSERT_TRUE(test::runEventsUntil([&] { return rang.size() == 1; }));
        expectCancelledOnSet(100 * kYear, 200 * kYear);
    }
    {
        SCOPED_TRACE("no alarm wanted any more");
        alarm.ringAt(clock->now().addingSeconds(3600));
        alarm.ringAt(std::nullopt);
        expectCancelledOnSet(100 * kYear, 200 * kYear);
    }
}

/// The kernel's part for one timer file, over a pipe that the alarm watches: a set clock cancels a real-time timer
/// set to an absolute instant with TFD_TIMER_CANCEL_ON_SET (its read fails with ECANCELED until it is set again) and
/// leaves any other timer running; an instant reached makes the file readable with one expiration.
class StandInTimerFile
{
public:
    StandInTimerFile() { EXPECT_EQ(::pipe2(m_pipe, O_NONBLOCK | O_CLOEXEC), 0); }
    // The read end is the alarm's timer file, which the alarm closes.
    ~StandInTimerFile() { ::close(m_pipe[1]); }

    TimerFileCalls calls()
    {
        return {.create =
                    [this](int clock, int) {
                        m_clock = clock;
                        return m_pipe[0];
                    },
                .setTime =
                    [this](int, int flags, const itimerspec& value) {
                        m_flags = flags;
                        m_value = value;
                        m_cancelled = false;
                        drain();
                        return 0;
                    },
                .read = [this](int, void* buffer, size_t size) -> ssize_t {
                    drain();
                    if (m_cancelled) {
                        errno = ECANCELED;
                        return -1;
                    }
                    if (!m_expired || size < sizeof(std::uint64_t)) {
                        errno = EAGAIN;
                        return -1;
                    }
                    m_expired = false;
                    const std::uint64_t one = 1;
                    std::memcpy(buffer, &one, sizeof one);
                    return sizeof one;
                }};
    }

    void setSystemClock()
    {
        if (m_clock == CLOCK_REALTIME && (m_flags & kCancelledOnSet) == kCancelledOnSet) {
            m_cancelled = true;
            (void)::write(m_pipe[1], "x", 1);
        }
    }

    void reachInstant()
    {
        m_expired = true;
        (void)::write(m_pipe[1], "x", 1);
    }

    int flags() const { return m_flags; }
    double instant() const { return double(m_value.it_value.tv_sec) + double(m_value.it_value.tv_nsec) / 1e9; }

private:
    void drain()
    {
        char bytes[16];
        while (::read(m_pipe[0], bytes, sizeof bytes) > 0) {
        }
    }

    int m_pipe[2] = {-1, -1};
    int m_clock = -1;
    int m_flags = 0;
    itimerspec m_value{};
    bool m_cancelled = false;
    bool m_expired = false;
};

TEST(RealtimeClockAlarm, ASetClockIsReportedAndTheAlarmWaitsForTheSameInstantOfTheNewClock)
{
    constexpr double kFarAhead = 7'258'118'400; // 2200-01-01
    const double inAnHour = double(std::time(nullptr)) + 3600;
    const struct
    {
        const char* name;
        std::optional<double> instant;
        bool clockSet;
        int changes;
        int rings;
        double armedAfter;
    } cases[] = {
        {"the clock is set while an alarm waits", inAnHour, true, 1, 0, inAnHour},
        {"the clock is set while no alarm is wanted", std::nullopt, true, 1, 0, kFarAhead},
        {"the alarm's instant comes", inAnHour, false, 0, 1, kFarAhead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInTimerFile kernel;
        RealtimeClockAlarm alarm(std::make_shared<SystemClock>(), nullptr, kernel.calls());
        QSignalSpy changed(&alarm, &WallClockAlarm::wallClockChanged);
        QSignalSpy rang(&alarm, &WallClockAlarm::rang);
        alarm.ringAt(c.instant ? std::optional(Date(*c.instant)) : std::nullopt);
        if (c.clockSet)
            kernel.setSystemClock();
        else
            kernel.reachInstant();
        EXPECT_TRUE(test::runEventsUntil([&] { return changed.size() + rang.size() > 0; }))
            << "the alarm heard nothing";
        test::handlePendingEvents();
        EXPECT_EQ(changed.size(), c.changes);
        EXPECT_EQ(rang.size(), c.rings);
        // Set again, to hear of the next change of the clock too.
        EXPECT_EQ(kernel.flags(), kCancelledOnSet);
        EXPECT_DOUBLE_EQ(kernel.instant(), c.armedAfter);
        // Once more: the next set of the clock is heard as well.
        changed.clear();
        kernel.setSystemClock();
        EXPECT_TRUE(test::runEventsUntil([&] { return changed.size() == 1; }));
    }
}

} // namespace
} // namespace vesper::platform
