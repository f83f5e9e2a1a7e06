#pragma once

#include "ui/widgets/CapsuleButton.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QList>
#include <QStringList>

#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vesper {
class AppUsageTracker;
}

namespace vesper::ui {

class ErrorBanner;

// The pieces that the rules screens' sheets share: the sheet frame with its background and banner, cards, the
// footer and its buttons, the clamping integer fields and pills (the info popovers are the main window's
// InfoPopover).

/// The number a user typed, read with the current locale's integer format ("1,000" in en_US); nothing when the
/// text is not a whole number.
std::optional<qint64> parseTypedInteger(const QString& text);
/// The value within lower...upper.
inline qint64 clampedToRange(qint64 value, qint64 lower, qint64 upper)
{
    return value < lower ? lower : (value > upper ? upper : value);
}

/// A card of a sheet: a rounded rectangle filled with the platform's control background at the given opacity and
/// outlined by a 1-point white line at 8 % opacity, holding a vertical stack inset on every side.
class SheetCard : public QFrame
{
    Q_OBJECT

public:
    SheetCard(int cornerRadius, double fillOpacity, int inset, int spacing, QWidget* parent = nullptr);

    QVBoxLayout* body() const { return m_body; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_cornerRadius;
    double m_fillOpacity;
    QVBoxLayout* m_body;
};

/// A sheet of the rules screens: a window-modal dialog of a fixed size (lower on a screen without room for it) on a
/// vertical gradient from the window background to the control background at 85 %, with the tracker's error banner in a
/// place of its own at the top (the window's own banner lies under the sheet). A click on the background that no
/// control takes removes the keyboard focus from the sheet's text fields. Subclasses add their content and footer to
/// body(); Return presses the default button.
class RulesSheet : public QDialog
{
    Q_OBJECT

public:
    RulesSheet(AppUsageTracker& tracker, QSize size, QWidget* parent = nullptr);

    /// The vertical stack inside the 16-point inset, 16 points between its children; the banner's place comes first.
    QVBoxLayout* body() const { return m_body; }
    ErrorBanner* errorBanner() const { return m_banner; }

signals:
    void backgroundClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    AppUsageTracker& m_tracker;

private:
    void showTrackerError();
    /// The banner's height for its message at the sheet's width.
    int bannerHeight() const;

    QVBoxLayout* m_body;
    QWidget* m_bannerPlace;
    ErrorBanner* m_banner;
};

/// The footer of a sheet: a row of leading and trailing controls, optionally with a primary button laid over it
/// and centred across the full width.
class SheetFooter : public QWidget
{
    Q_OBJECT

public:
    explicit SheetFooter(int height, QWidget* parent = nullptr);

    void addLeading(QWidget* widget);
    void addTrailing(QWidget* widget);
    /// The primary button over the row, centred, at most maximumWidth wide, with the given space around it and
    /// bottomSpace below; the footer's height is kept.
    void setCentredPrimary(QPushButton* button, int horizontalMargin, int verticalMargin, int maximumWidth,
                           int bottomSpace);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePrimary();

    QHBoxLayout* m_row;
    QHBoxLayout* m_trailing;
    QPushButton* m_primary = nullptr;
    int m_primaryHorizontalMargin = 0;
    int m_primaryVerticalMargin = 0;
    int m_primaryMaximumWidth = 0;
    int m_primaryBottomSpace = 0;
};

/// The buttons of the sheets' footers. Only a prominent button may be the dialog's default (Return); the others
/// never take Return for themselves.
enum class SheetButtonStyle { plain, bordered, prominent };
QPushButton* makeSheetButton(const QString& text, SheetButtonStyle style, QWidget* parent = nullptr);

/// An integer text field that clamps instead of rejecting: whatever whole number is typed is brought into the
/// range when the field commits (Return, or the focus leaving it), and valueCommitted is sent after every commit,
/// also when the clamped number equals the old value. Text that is no number puts the last value back. Return is
/// taken by the field itself, so it never presses the dialog's default button.
class ClampingIntegerField : public QLineEdit
{
    Q_OBJECT

public:
    explicit ClampingIntegerField(QWidget* parent = nullptr);

    void setRange(qint64 lower, qint64 upper);
    qint64 lower() const { return m_lower; }
    qint64 upper() const { return m_upper; }
    /// Shows the value (held within the range) without committing.
    void setValue(qint64 value);
    qint64 value() const { return m_value; }
    /// Commits what is typed now.
    void commitTyped();
    /// One up or down, within the range; commits only when the value changes.
    void increment();
    void decrement();

signals:
    void valueCommitted(qint64 value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showValue();
    void commit(qint64 value);

    qint64 m_lower = 0;
    qint64 m_upper = 0;
    qint64 m_value = 0;
};

/// A small painted button: a chevron, a plus or a minus.
class GlyphButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Glyph { chevronUp, chevronDown, plus, minus };

    GlyphButton(Glyph glyph, QWidget* parent = nullptr);
    void setColors(const QColor& enabled, const QColor& disabled);
    /// A circle behind the glyph, in the fill while enabled and the disabled fill otherwise.
    void setCircle(const QColor& enabledFill, const QColor& disabledFill);
    void setGlyphSize(int size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph m_glyph;
    QColor m_enabledColor = Qt::black;
    QColor m_disabledColor = Qt::gray;
    std::optional<QColor> m_circleFill;
    QColor m_disabledCircleFill;
    int m_glyphSize = 8;
};

/// The hours or minutes box of a custom duration: a centred clamping integer field in a 76 × 26 rounded box, with
/// up and down chevrons at its trailing edge that appear, and take clicks, only while the pointer is over the box.
/// The border is the accent at 1.5 points while the field has the focus, else the accent at 18 % and 1 point.
class DurationStepperField : public QWidget
{
    Q_OBJECT

public:
    DurationStepperField(const QString& title, const QColor& accent, QWidget* parent = nullptr);

    ClampingIntegerField* field() const { return m_field; }
    GlyphButton* upButton() const { return m_up; }
    GlyphButton* downButton() const { return m_down; }
    void setRange(qint64 lower, qint64 upper);
    void setValue(qint64 value);
    qint64 value() const;
    bool isHovering() const { return m_hovering; }
    bool hasFieldFocus() const;

signals:
    void valueCommitted(qint64 value);
    /// The field took the keyboard focus.
    void focusEntered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHovering(bool hovering);
    void updateSteppers();

    QColor m_accent;
    ClampingIntegerField* m_field;
    QWidget* m_steppers;
    GlyphButton* m_up;
    GlyphButton* m_down;
    bool m_hovering = false;
};

/// One pill of a row of choices: a capsule filled with the forest colour and white semibold text when selected,
/// forest medium text on a clear background otherwise; as wide as offered, at least 26 points high.
class PillButton : public CapsuleButton
{
    Q_OBJECT

public:
    explicit PillButton(const QString& title, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

private:
    bool m_selected = false;
};

/// A row of pills sharing its width equally, on a capsule of the window background outlined in forest at 18 %.
class PillRow : public QWidget
{
    Q_OBJECT

public:
    explicit PillRow(QWidget* parent = nullptr);

    /// Replaces the pills; the row owns them.
    void setPills(const QList<PillButton*>& pills);
    const QList<PillButton*>& pills() const { return m_pills; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_layout;
    QList<PillButton*> m_pills;
};

} // namespace vesper::ui
