#pragma once

#include "ui/widgets/OnOffSwitch.h"
#include "ui/widgets/RoundedPanel.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QLabel;

namespace vesper::ui::settings {

/// A plain-text label in a font and colour; wrapping labels take their full height.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, bool wraps, QWidget* parent);
/// Changes a label's text; a wrapping label of textLabel() asks at once for the height the new text needs.
void setWrappedText(QLabel* label, const QString& text);

/// The page's buttons, painted: prominent (accent fill, white label), bordered (a soft fill, the tint as label
/// colour) and outlined (row fill with a thin outline, as the Account card's buttons).
class SettingsButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Style { prominent, bordered, outlined };

    SettingsButton(const QString& text, Style style, QColor tint, QWidget* parent = nullptr);

    void setIconName(const QString& name)
    {
        m_iconName = name;
        update();
    }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style m_style;
    QColor m_tint;
    QString m_iconName;
};

/// The page's on/off switch: a click asks for the other value through toggleRequested and changes nothing itself;
/// the owner shows whatever the setting holds afterwards.
OnOffSwitch* settingSwitch(QWidget* parent = nullptr);

/// The setting row: a title over a detail on the left, a flexible space, the control on the right, on a rounded
/// fill of the row colour.
class SettingRow : public RoundedPanel
{
    Q_OBJECT

public:
    SettingRow(const QString& title, const QString& detail, QWidget* control, QWidget* parent = nullptr);

    QLabel* detailLabel() const { return m_detail; }
    QWidget* control() const { return m_control; }

private:
    QLabel* m_detail;
    QWidget* m_control;
};

} // namespace vesper::ui::settings
