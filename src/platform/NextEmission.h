#pragma once

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace vesper::platform {

/// Awaits the next emission of a signal, resuming the coroutine once on the object's thread's next turn.
///
/// QCoro's own signal awaiter queues every emission to itself: when a signal is emitted twice before the first is
/// delivered (a process that starts and ends in one turn, two state changes in a row), the second delivery reaches an
/// awaiter that is gone and resumes a coroutine that has moved on or ended. Here every delivery shares one state, and
/// only the first resumes.
template <typename Object, typename Signal> class NextEmission
{
public:
    NextEmission(Object* object, Signal signal) : m_object(object), m_signal(signal) {}

    bool await_ready() const noexcept { return m_object.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto state = std::make_shared<State>();
        state->waiting = waiting;
        state->connection = QObject::connect(
            m_object.data(), m_signal, m_object.data(),
            [state](auto&&...) {
                if (state->resumed)
                    return;
                state->resumed = true;
                QObject::disconnect(state->connection);
                state->waiting.resume();
            },
            Qt::QueuedConnection);
    }

    void await_resume() const noexcept {}

private:
    struct State
    {
        std::coroutine_handle<> waiting;
        QMetaObject::Connection connection;
        bool resumed = false;
    };

    QPointer<Object> m_object;
    Signal m_signal;
};

/// `co_await nextEmission(&process, &QProcess::stateChanged);` resumes once, after the signal's next emission.
template <typename Object, typename Signal> NextEmission<Object, Signal> nextEmission(Object* object, Signal signal)
{
    return NextEmission<Object, Signal>(object, signal);
}

} // namespace vesper::platform
