#pragma once

#include "ui/widgets/SwitchLook.h"

#include <QAbstractButton>

namespace vesper::ui {

/// A painted on/off switch: a capsule track in the "on" or "off" colour with a white knob at the matching end,
/// dimmed while disabled. A click turns it over, unless it only asks: then the click sends toggleRequested with the
/// other value and changes nothing itself, and the owner shows whatever it holds afterwards. A switch that only asks
/// treats any other change of its value (a screen reader's toggle action, a call of toggle()) the same way, so its
/// owner shows its own value through showValue(), which is not taken for a request.
class OnOffSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit OnOffSwitch(QWidget* parent = nullptr);
    explicit OnOffSwitch(const SwitchLook& look, QWidget* parent = nullptr);

    void setColors(const QColor& on, const QColor& off);
    void setOnlyAsks(bool onlyAsks) { m_onlyAsks = onlyAsks; }
    /// Shows the owner's value without sending toggled or toggleRequested.
    void showValue(bool on);

    QSize sizeHint() const override { return m_look.size; }

signals:
    void toggleRequested(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    SwitchLook m_look;
    bool m_onlyAsks = false;
};

} // namespace vesper::ui
