/*
 * Stops the caret's blinking by setting the application-wide cursor flash time to zero when a
 * single-shot timer runs out, and restores it on input. An event filter on the application
 * restarts that timer.
 */
#include "ui/main/CaretBlinkRest.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace vesper::ui {

// The flash time is read before rest() can overwrite it, as wake() needs the original value.
CaretBlinkRest::CaretBlinkRest(std::chrono::milliseconds restAfter, QObject* parent)
    : QObject(parent), m_flashTime(QGuiApplication::styleHints()->cursorFlashTime())
{
    m_rest.setSingleShot(true);
    m_rest.setInterval(restAfter);
    connect(&m_rest, &QTimer::timeout, this, &CaretBlinkRest::rest);
    QCoreApplication::instance()->installEventFilter(this);
    m_rest.start();
}

CaretBlinkRest::~CaretBlinkRest()
{
    wake();
}

bool CaretBlinkRest::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::FocusIn:
        wake();
        // Restarting a running timer begins the full wait again. Mouse movement alone does not
        // count as input.
        m_rest.start();
        break;
    default:
        break;
    }
    // The base filter returns false, so the watched events still reach their receivers.
    return QObject::eventFilter(watched, event);
}

void CaretBlinkRest::rest()
{
    // A flash time of zero: the caret is drawn and left alone, with no timer behind it.
    if (m_flashTime <= 0 || m_resting)
        return;
    m_resting = true;
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CaretBlinkRest::wake()
{
    if (!m_resting)
        return;
    m_resting = false;
    QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
}

} // namespace vesper::ui
