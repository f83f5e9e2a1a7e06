#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace vesper::test {

namespace detail {

template <typename T>
QCoro::Task<> runToEnd(QCoro::Task<T> task, std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>& result,
                       std::exception_ptr& error, bool& done)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            result = true;
        } else {
            result = co_await task;
        }
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}

} // namespace detail

/// Handles events until the task ends and returns its value or rethrows what it threw. (QCoro's own waitFor
/// never returns from a task that throws.) Not an event loop of its own: once the application has been asked to
/// quit outside its main loop (a test that quits it), every event loop ends as soon as it starts, and returning
/// then would leave the task to write its end into this frame after it is gone.
template <typename T> T awaitTask(QCoro::Task<T> task)
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
    detail::runToEnd(std::move(task), result, error, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace vesper::test
