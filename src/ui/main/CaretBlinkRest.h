#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace vesper::ui {

/// The text caret blinks only while the user is at work: after a while without a key, a click or a change of focus
/// it stops blinking and stays shown, as desktops do (GTK's blink time-out), so that a window left with a focused
/// field sleeps. The next input makes it blink again at once. One is installed on the application.
class CaretBlinkRest final : public QObject
{
    Q_OBJECT

public:
    /// GTK's own time-out.
    static constexpr std::chrono::milliseconds kRestAfter{10'000};

    explicit CaretBlinkRest(std::chrono::milliseconds restAfter = kRestAfter, QObject* parent = nullptr);
    /// Gives the desktop's blinking back.
    ~CaretBlinkRest() override;

    bool isResting() const { return m_resting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rest();
    void wake();

    QTimer m_rest;
    /// The desktop's flash time, given back on input.
    int m_flashTime;
    bool m_resting = false;
};

} // namespace vesper::ui
