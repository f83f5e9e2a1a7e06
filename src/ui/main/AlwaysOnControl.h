#pragma once

#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/OnOffSwitch.h"
#include "ui/widgets/RoundedPanel.h"

#include <QFrame>
#include <QWidget>

class QLabel;

namespace vesper::ui {

class ContentViewModel;

/// The Always On switch: a painted track and knob, dimmed and badged with a lock while protections force it on. It
/// only asks: a click, a key or a screen reader's toggle action sends toggleRequested, and the control shows the
/// model's state; a click on the lock badge asks for the explanation instead.
class AlwaysOnSwitch : public OnOffSwitch
{
    Q_OBJECT

public:
    explicit AlwaysOnSwitch(QWidget* parent = nullptr);

    void setState(bool on, bool locked);
    bool isOn() const { return isChecked(); }
    bool isLocked() const { return m_locked; }
    QSize sizeHint() const override { return QSize(46, 24); }

signals:
    void badgeClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF badgeRect() const;

    /// The tool tip follows the first state set, whatever it is.
    bool m_stateSet = false;
    bool m_locked = false;
};

/// A small popover under a control, closed by a click outside it.
class InfoPopover : public QFrame
{
    Q_OBJECT

public:
    explicit InfoPopover(QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& body);
    void showBelow(QWidget* anchor);
    QString titleText() const;
    QString bodyText() const;

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* m_title;
    QLabel* m_body;
};

/// The capsule at the header's trailing end: "Always On", the info button and the switch.
class AlwaysOnControl : public RoundedPanel
{
    Q_OBJECT

public:
    explicit AlwaysOnControl(ContentViewModel& model, QWidget* parent = nullptr);

    void refresh();
    AlwaysOnSwitch* switchWidget() const { return m_switch; }
    InfoPopover* popover() const { return m_popover; }
    CapsuleButton* infoButton() const { return m_info; }

private:
    ContentViewModel& m_model;
    CapsuleButton* m_info;
    AlwaysOnSwitch* m_switch;
    InfoPopover* m_popover;
};

} // namespace vesper::ui
