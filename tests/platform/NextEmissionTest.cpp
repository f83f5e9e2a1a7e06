#include "platform/NextEmission.h"

#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>

using namespace vesper;

namespace {

class Emitter : public QObject
{
    Q_OBJECT

signals:
    void changed(int value);
    void released();
};

/// Awaits one emission of `changed`, then waits for `released`, recording how far it got.
QCoro::Task<> awaitChangeThenRelease(Emitter& emitter, std::shared_ptr<int> stage)
{
    co_await platform::nextEmission(&emitter, &Emitter::changed);
    *stage = 1;
    co_await platform::nextEmission(&emitter, &Emitter::released);
    *stage = 2;
}

void handleQueuedEvents()
{
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
}

} // namespace

TEST(NextEmission, TwoEmissionsInOneTurnResumeTheWaitingCoroutineOnce)
{
    Emitter emitter;
    auto stage = std::make_shared<int>(0);
    awaitChangeThenRelease(emitter, stage);
    EXPECT_EQ(*stage, 0);

    // Both are queued before the first is delivered: the second must not reach the coroutine, which by then waits for
    // something else.
    emit emitter.changed(1);
    emit emitter.changed(2);
    handleQueuedEvents();
    EXPECT_EQ(*stage, 1);

    emit emitter.released();
    handleQueuedEvents();
    EXPECT_EQ(*stage, 2);
}

TEST(NextEmission, NoObjectIsNotWaitedFor)
{
    auto stage = std::make_shared<int>(0);
    [](std::shared_ptr<int> reached) -> QCoro::Task<> {
        co_await platform::nextEmission(static_cast<Emitter*>(nullptr), &Emitter::changed);
        *reached = 1;
    }(stage);
    EXPECT_EQ(*stage, 1);
}

TEST(NextEmission, ResumesOnlyOnTheObjectsNextTurnNotInsideTheEmission)
{
    Emitter emitter;
    auto stage = std::make_shared<int>(0);
    awaitChangeThenRelease(emitter, stage);
    emit emitter.changed(1);
    EXPECT_EQ(*stage, 0);
    handleQueuedEvents();
    EXPECT_EQ(*stage, 1);
    emit emitter.released();
    handleQueuedEvents();
}

#include "NextEmissionTest.moc"
