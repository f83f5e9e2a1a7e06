/*
 * Builds and paints the shared parts of the rules sheets: frame, cards, footer, buttons, number
 * fields and pill rows. A number typed into a field is parsed, clamped to the field's range, shown
 * again and then announced by a signal, which the stepper box uses to update its chevrons before
 * passing it on. Values set from code take the same clamping but send no signal. The sheet's
 * banner mirrors the tracker's error message, and dismissing it clears the message in the tracker.
 * Ranges belong before values, because a field starts with the range 0 to 0.
 */
#include "ui/rules/RulesWidgets.h"

#include "tracker/AppUsageTracker.h"
#include "ui/main/ErrorBanner.h"
#include "ui/rules/RulesPalette.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/IconButtonName.h"
#include "ui/widgets/SheetSize.h"
#include "ui/widgets/TextStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vesper::ui {

namespace {

// The path is built in the painter's logical coordinates and closed, so drawPath both fills it and
// strokes its edge.
QPainterPath roundedPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A pen is centred on its path, so half of the stroke falls outside it. Insetting by half the line
// width keeps the whole outline inside the widget: with a 1-point pen, a 76 × 26 widget gives a
// rectangle of 75 × 25 starting at 0.5, 0.5.
QRectF innerRect(const QWidget* widget, double inset = 0.5)
{
    return QRectF(widget->rect()).adjusted(inset, inset, -inset, -inset);
}

} // namespace

// Tries the locale's format first, then the plain C form, and gives nothing when both fail. A
// number too large for qint64 fails in both and so counts as no number; it is not cut down to the
// largest value.
std::optional<qint64> parseTypedInteger(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 value = QLocale().toLongLong(trimmed, &ok);
    if (ok)
        return value;
    // The C form as well ("1000", "-5"), which every locale's user may type.
    const qint64 plain = trimmed.toLongLong(&ok);
    return ok ? std::optional<qint64>(plain) : std::nullopt;
}

// --- SheetCard

SheetCard::SheetCard(int cornerRadius, double fillOpacity, int inset, int spacing, QWidget* parent)
    : QFrame(parent), m_cornerRadius(cornerRadius), m_fillOpacity(fillOpacity)
{
    // Giving the card to the layout's constructor installs the layout on it, so the card owns the
    // layout, and widgets added through body() become the card's children.
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(inset, inset, inset, inset);
    m_body->setSpacing(spacing);
    m_body->setAlignment(Qt::AlignTop);
}

void SheetCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(palette::withOpacity(rulesPalette::controlBackground(palette()), m_fillOpacity));
    painter.setPen(QPen(QColor(255, 255, 255, 20), 1));
    painter.drawPath(roundedPath(innerRect(this), m_cornerRadius));
}

// --- RulesSheet

RulesSheet::RulesSheet(AppUsageTracker& tracker, QSize size, QWidget* parent) : QDialog(parent), m_tracker(tracker)
{
    setWindowModality(Qt::WindowModal);
    // The steps scroll inside, so a lower screen makes a lower sheet rather than one whose buttons lie below its edge.
    setFixedSize(sheetSizeOnScreen(size, parent));
    // The sheet can take the focus from a click, yet stays out of the Tab order.
    setFocusPolicy(Qt::ClickFocus);
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(16, 16, 16, 16);
    m_body->setSpacing(16);
    // The banner has a place of its own at the top of the stack, kept while the sheet is open: its coming and going
    // moves no control under the pointer, and it never covers the sheet's title or controls. The place is as tall as
    // a banner of one line, and grows (for good) only for a message that needs more.
    m_bannerPlace = new QWidget(this);
    m_bannerPlace->setObjectName(QStringLiteral("sheetErrorBannerPlace"));
    auto* place = new QVBoxLayout(m_bannerPlace);
    place->setContentsMargins(0, 0, 0, 0);
    m_banner = new ErrorBanner(m_bannerPlace);
    m_banner->setObjectName(QStringLiteral("sheetErrorBanner"));
    place->addWidget(m_banner);
    // A single space stands in for a one-line message, so that the height measured next is that of
    // a banner with text. The real message, if there is one, is put in by showTrackerError() at
    // the end of the constructor.
    m_banner->setMessage(QStringLiteral(" "));
    m_bannerPlace->setFixedHeight(bannerHeight());
    m_banner->hide();
    m_body->addWidget(m_bannerPlace);
    // The banner's dismissal changes only the tracker here; the sheet follows when the tracker
    // reports its ErrorMessage field as changed.
    connect(m_banner, &ErrorBanner::dismissed, this, [this] { m_tracker.setErrorMessage(std::nullopt); });
    connect(&m_tracker, &AppUsageTracker::publishedFieldChanged, this, [this](AppUsageTracker::Field field) {
        if (field == AppUsageTracker::Field::ErrorMessage)
            showTrackerError();
    });
    // An error that was already set before the sheet opened sends no change signal, so it is
    // fetched once here.
    showTrackerError();
}

// Copies the tracker's message into the banner. The text is set before the height is measured,
// since bannerHeight() measures the current message. Without a message the banner is hidden but
// its place keeps its height, and the maximum means that a later, shorter message does not shrink
// it.
void RulesSheet::showTrackerError()
{
    const std::optional<QString>& message = m_tracker.errorMessage();
    m_banner->setMessage(message.value_or(QString()));
    m_banner->setVisible(message.has_value());
    if (message)
        m_bannerPlace->setFixedHeight(std::max(m_bannerPlace->height(), bannerHeight()));
}

// The width available to the banner is the sheet's width less the body's side insets: 760 - 16 -
// 16 = 728. A banner that wraps reports its height for that width; otherwise its size hint
// decides.
int RulesSheet::bannerHeight() const
{
    const QMargins inset = m_body->contentsMargins();
    const int width = this->width() - inset.left() - inset.right();
    return m_banner->hasHeightForWidth() ? m_banner->heightForWidth(width) : m_banner->sizeHint().height();
}

void RulesSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, rulesPalette::windowBackground(palette()));
    gradient.setColorAt(1, palette::withOpacity(rulesPalette::controlBackground(palette()), 0.85));
    // The gradient's lower end is translucent, so an opaque coat of the window background goes
    // under it first.
    painter.fillRect(rect(), rulesPalette::windowBackground(palette()));
    painter.fillRect(rect(), gradient);
}

// The focus moves before backgroundClicked is emitted, so a number field with edited text has
// already committed its value when the signal's receivers run.
void RulesSheet::mousePressEvent(QMouseEvent* event)
{
    // No control took the click: the text fields give up the keyboard focus.
    if (QWidget* focused = focusWidget(); focused && qobject_cast<QLineEdit*>(focused))
        setFocus(Qt::MouseFocusReason);
    emit backgroundClicked();
    QDialog::mousePressEvent(event);
}

// --- SheetFooter

SheetFooter::SheetFooter(int height, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(height);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    m_row->addStretch(1);
    // The trailing controls have a layout of their own behind the stretch. These two items stay
    // last in the row, which addLeading() counts on.
    m_trailing = new QHBoxLayout();
    m_trailing->setSpacing(8);
    m_row->addLayout(m_trailing);
}

// Inserts just before the stretch and the trailing layout, the last two items of the row. The
// first widget goes to index 2 - 2 = 0 and the second to 3 - 2 = 1, so leading widgets keep the
// order in which they were added.
void SheetFooter::addLeading(QWidget* widget)
{
    m_row->insertWidget(m_row->count() - 2, widget, 0, Qt::AlignVCenter);
}

void SheetFooter::addTrailing(QWidget* widget)
{
    m_trailing->addWidget(widget, 0, Qt::AlignVCenter);
}

// The button becomes a child of the footer but joins no layout, so its geometry is set by hand now
// and again at each resize. Raising it puts it above the row's controls where they overlap.
void SheetFooter::setCentredPrimary(QPushButton* button, int horizontalMargin, int verticalMargin, int maximumWidth,
                                    int bottomSpace)
{
    m_primary = button;
    m_primary->setParent(this);
    m_primaryHorizontalMargin = horizontalMargin;
    m_primaryVerticalMargin = verticalMargin;
    m_primaryMaximumWidth = maximumWidth;
    m_primaryBottomSpace = bottomSpace;
    m_primary->raise();
    placePrimary();
}

void SheetFooter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePrimary();
}

// Centres the button horizontally and measures its vertical place up from the bottom. With a hint
// of 100 × 20, margins of 24 and 8, a maximum width of 320 and a bottom space of 4, a 600 × 44
// footer gives a width of 148, a height of 36, x = 226 and y = 4. A footer too low for the button
// reduces its height, not the bottom space.
void SheetFooter::placePrimary()
{
    // Resize events can arrive before a primary button is set, and a footer may have none.
    if (!m_primary)
        return;
    const QSize hint = m_primary->sizeHint();
    const int width = std::min(m_primaryMaximumWidth, hint.width() + 2 * m_primaryHorizontalMargin);
    const int buttonHeight = hint.height() + 2 * m_primaryVerticalMargin;
    const int height = std::min(buttonHeight, this->height() - m_primaryBottomSpace);
    m_primary->setGeometry((this->width() - width) / 2, this->height() - m_primaryBottomSpace - height, width, height);
}

QPushButton* makeSheetButton(const QString& text, SheetButtonStyle style, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // Push buttons in a dialog are auto-default unless told otherwise, and would then take Return
    // when focused. A caller that wants a default button has to set it explicitly.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    switch (style) {
    case SheetButtonStyle::plain:
        button->setFont(styledFont(TextStyle::body));
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 12px; }"));
        break;
    case SheetButtonStyle::bordered:
        button->setFont(styledFont(TextStyle::headline, QFont::DemiBold));
        button->setStyleSheet(
            QStringLiteral("QPushButton { padding: 7px 18px; border-radius: 8px; border: 1px solid %1;"
                           " background: %2; color: %3; }"
                           "QPushButton:pressed { background: %4; }")
                .arg(palette::withOpacity(rulesPalette::kForest, 0.35).name(QColor::HexArgb),
                     palette::withOpacity(rulesPalette::kSand, 0.7).name(QColor::HexArgb),
                     rulesPalette::kEspresso.name(), rulesPalette::kSand.name()));
        break;
    case SheetButtonStyle::prominent:
        button->setFont(styledFont(TextStyle::title2, QFont::DemiBold));
        button->setStyleSheet(
            QStringLiteral("QPushButton { border-radius: 10px; border: none; background: %1; color: white;"
                           " padding: 0 12px; }"
                           "QPushButton:pressed { background: %2; }"
                           "QPushButton:disabled { background: %3; color: %4; }")
                .arg(rulesPalette::kAccent.name(), rulesPalette::kForestDark.name(),
                     palette::withOpacity(rulesPalette::kTaupe, 0.3).name(QColor::HexArgb),
                     palette::withOpacity(QColor(Qt::white), 0.85).name(QColor::HexArgb)));
        break;
    }
    return button;
}

// --- ClampingIntegerField

ClampingIntegerField::ClampingIntegerField(QWidget* parent) : QLineEdit(parent)
{
    // QLineEdit can send editingFinished for the same focus loss that focusOutEvent handles.
    // Whichever comes first commits and clears the modified flag, so the other finds nothing to do
    // and valueCommitted is sent once.
    connect(this, &QLineEdit::editingFinished, this, [this] {
        // Return is handled in keyPressEvent; this is the focus leaving with an edited text.
        if (isModified())
            commitTyped();
    });
}

// An upper bound below the lower one is raised to it, so the range always holds at least one
// number. The current value is pulled into the new range without a signal: a value of 0 becomes 1
// under the range 1 to 59.
void ClampingIntegerField::setRange(qint64 lower, qint64 upper)
{
    m_lower = lower;
    m_upper = std::max(lower, upper);
    m_value = clampedToRange(m_value, m_lower, m_upper);
    showValue();
}

void ClampingIntegerField::setValue(qint64 value)
{
    m_value = clampedToRange(value, m_lower, m_upper);
    showValue();
}

// Puts the stored value in place of whatever is typed. The text is set only when it differs,
// because setText moves the cursor and drops the undo history. The modified flag is cleared in
// either case, as typing may have ended on the very text that belongs there.
void ClampingIntegerField::showValue()
{
    const QString text = QLocale().toString(m_value);
    if (this->text() != text)
        setText(text);
    setModified(false);
}

// In the range 0 to 59, a typed 75 commits 59. Empty or unreadable text restores the last value
// and sends no signal.
void ClampingIntegerField::commitTyped()
{
    const std::optional<qint64> typed = parseTypedInteger(text());
    if (!typed) {
        showValue();
        return;
    }
    commit(clampedToRange(*typed, m_lower, m_upper));
}

// Expects a value already within the range; its callers clamp first. The signal goes out last,
// when value(), the text and the modified flag already agree, so a receiver may read the field or
// move the focus without causing a second commit.
void ClampingIntegerField::commit(qint64 value)
{
    m_value = value;
    showValue();
    emit valueCommitted(m_value);
}

// At the upper bound the minimum gives back the present value, so nothing is committed and no
// signal is sent.
void ClampingIntegerField::increment()
{
    const qint64 next = std::min(m_value + 1, m_upper);
    if (next != m_value)
        commit(next);
}

void ClampingIntegerField::decrement()
{
    const qint64 next = std::max(m_value - 1, m_lower);
    if (next != m_value)
        commit(next);
}

// Return does not reach QLineEdit, which therefore sends neither returnPressed nor editingFinished
// for it. The value is committed even when the text was not edited, and the focus stays in the
// field.
void ClampingIntegerField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // This field's value only: the dialog's default button must not see the key.
        commitTyped();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ClampingIntegerField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (isModified())
        commitTyped();
}

// --- GlyphButton

GlyphButton::GlyphButton(Glyph glyph, QWidget* parent) : QAbstractButton(parent), m_glyph(glyph)
{
    setCursor(Qt::PointingHandCursor);
    // Clicking the button leaves the focus where it is, so using a chevron does not take it from
    // the number field beside it.
    setFocusPolicy(Qt::NoFocus);
}

void GlyphButton::setColors(const QColor& enabled, const QColor& disabled)
{
    m_enabledColor = enabled;
    m_disabledColor = disabled;
    update();
}

void GlyphButton::setCircle(const QColor& enabledFill, const QColor& disabledFill)
{
    m_circleFill = enabledFill;
    m_disabledCircleFill = disabledFill;
    update();
}

void GlyphButton::setGlyphSize(int size)
{
    m_glyphSize = size;
    update();
}

void GlyphButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle is drawn only after setCircle() has been called. It takes the shorter side as its
    // diameter and is centred along the longer one.
    if (m_circleFill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? *m_circleFill : m_disabledCircleFill);
        const double diameter = std::min(width(), height());
        painter.drawEllipse(QRectF((width() - diameter) / 2, (height() - diameter) / 2, diameter, diameter));
    }
    // Small glyphs get a thinner line: the chevrons of size 6 are drawn at 1.6, a glyph of 10 or
    // more at 2.
    QPen pen(isEnabled() ? m_enabledColor : m_disabledColor, m_glyphSize >= 10 ? 2.0 : 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF centre = QRectF(rect()).center();
    const double half = m_glyphSize / 2.0;
    switch (m_glyph) {
    case Glyph::chevronUp:
        // The y axis points down, so the tip has the negative offset. Size 6 gives the points (-3,
        // 1.5), (0, -1.5) and (3, 1.5) around the centre: twice as wide as high.
        painter.drawPolyline(QList<QPointF>{centre + QPointF(-half, half / 2), centre + QPointF(0, -half / 2),
                                            centre + QPointF(half, half / 2)});
        break;
    case Glyph::chevronDown:
        painter.drawPolyline(QList<QPointF>{centre + QPointF(-half, -half / 2), centre + QPointF(0, half / 2),
                                            centre + QPointF(half, -half / 2)});
        break;
    case Glyph::plus:
        painter.drawLine(centre + QPointF(0, -half), centre + QPointF(0, half));
        // A plus is the upright line and then the minus's horizontal one.
        [[fallthrough]];
    case Glyph::minus:
        painter.drawLine(centre + QPointF(-half, 0), centre + QPointF(half, 0));
        break;
    }
}

// --- DurationStepperField

DurationStepperField::DurationStepperField(const QString& title, const QColor& accent, QWidget* parent)
    : QWidget(parent), m_accent(accent)
{
    // The size is fixed first because the geometry of the field and the chevrons is worked out
    // from width() and height().
    setFixedSize(76, 26);
    setAttribute(Qt::WA_Hover);
    m_field = new ClampingIntegerField(this);
    m_field->setAccessibleName(title);
    m_field->setPlaceholderText(title);
    m_field->setFrame(false);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setFont(styledFont(TextStyle::subheadline, QFont::DemiBold, FontDesign::rounded));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    m_field->setGeometry(6, 0, width() - 12, height());
    // The box paints the focus border but the field inside it holds the focus, so the box has to
    // watch the field's focus events.
    m_field->installEventFilter(this);

    // Created after the field, the chevrons' holder lies above it and receives the clicks where
    // the two overlap.
    m_steppers = new QWidget(this);
    auto* column = new QVBoxLayout(m_steppers);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(0);
    m_up = new GlyphButton(GlyphButton::Glyph::chevronUp, m_steppers);
    m_down = new GlyphButton(GlyphButton::Glyph::chevronDown, m_steppers);
    nameIconButton(m_up, QStringLiteral("Increase ") + title);
    nameIconButton(m_down, QStringLiteral("Decrease ") + title);
    for (GlyphButton* button : {m_up, m_down}) {
        button->setFixedSize(16, 10);
        button->setGlyphSize(6);
        button->setColors(accent, palette::withOpacity(rulesPalette::secondaryText(palette()), 0.35));
        column->addWidget(button);
    }
    // In the 76 × 26 box this is x = 56, y = 1. The height of 24 is two buttons of 10 plus the
    // column's margins of 2 above and below.
    m_steppers->setGeometry(width() - 4 - 16, (height() - 24) / 2, 16, 24);
    connect(m_up, &QAbstractButton::clicked, m_field, &ClampingIntegerField::increment);
    connect(m_down, &QAbstractButton::clicked, m_field, &ClampingIntegerField::decrement);
    // Typed commits and chevron clicks both arrive here. The chevrons are brought up to date
    // before the signal is passed on.
    connect(m_field, &ClampingIntegerField::valueCommitted, this, [this](qint64 value) {
        updateSteppers();
        emit valueCommitted(value);
    });
    setHovering(false);
}

// The field sends no signal for a range or value set from code, so the chevrons must be updated
// directly, here and in setValue().
void DurationStepperField::setRange(qint64 lower, qint64 upper)
{
    m_field->setRange(lower, upper);
    updateSteppers();
}

void DurationStepperField::setValue(qint64 value)
{
    m_field->setValue(value);
    updateSteppers();
}

qint64 DurationStepperField::value() const
{
    return m_field->value();
}

bool DurationStepperField::hasFieldFocus() const
{
    return m_field->hasFocus();
}

// A chevron is disabled at its end of the range; when both bounds are equal, both are disabled.
void DurationStepperField::updateSteppers()
{
    m_up->setEnabled(m_field->value() < m_field->upper());
    m_down->setEnabled(m_field->lower() < m_field->value());
}

void DurationStepperField::setHovering(bool hovering)
{
    m_hovering = hovering;
    // Hidden chevrons take no clicks.
    m_steppers->setVisible(hovering);
}

void DurationStepperField::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QWidget::enterEvent(event);
}

// Qt sends no leave event to the box when the pointer moves onto one of its children, so the
// chevrons stay visible while they are being used.
void DurationStepperField::leaveEvent(QEvent* event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

// Only observes: the event goes on to the field, which handles it after focusEntered has been
// sent. update() merely schedules the repaint, so the border is drawn later with the new focus
// state.
bool DurationStepperField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
        if (event->type() == QEvent::FocusIn)
            emit focusEntered();
    }
    return QWidget::eventFilter(watched, event);
}

void DurationStepperField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = m_field->hasFocus();
    const double lineWidth = focused ? 1.5 : 1.0;
    // The inset follows the line width, 0.75 for the focused border and 0.5 otherwise, so the
    // thicker line is not clipped at the edge.
    const QRectF bounds = innerRect(this, lineWidth / 2);
    painter.setBrush(palette::withOpacity(rulesPalette::windowBackground(palette()), 0.92));
    painter.setPen(QPen(focused ? m_accent : palette::withOpacity(m_accent, 0.18), lineWidth));
    painter.drawPath(roundedPath(bounds, 8));
}

// --- PillButton

PillButton::PillButton(const QString& title, QWidget* parent) : CapsuleButton(parent)
{
    setText(title);
    setPadding(10, 5);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(26);
    // Applies the unselected colours and font, which are set nowhere but in setSelected().
    setSelected(false);
}

// Changes this pill alone. Neither the pill nor its row clears the others, so a single choice is
// kept by whoever calls this.
void PillButton::setSelected(bool selected)
{
    m_selected = selected;
    setFill(selected ? rulesPalette::kForest : QColor(Qt::transparent));
    setForeground(selected ? QColor(Qt::white) : rulesPalette::ink(rulesPalette::kForest, palette()));
    setLabelFont(styledFont(TextStyle::subheadline, selected ? QFont::DemiBold : QFont::Medium, FontDesign::rounded));
}

// --- PillRow

PillRow::PillRow(QWidget* parent) : QWidget(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(2, 2, 2, 2);
    m_layout->setSpacing(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The old pills are deleted at once, so the new list must not contain any of them, and pointers to
// them must not be used afterwards.
void PillRow::setPills(const QList<PillButton*>& pills)
{
    for (PillButton* pill : std::as_const(m_pills))
        delete pill;
    m_pills = pills;
    for (PillButton* pill : pills) {
        pill->setParent(this);
        // Equal stretch factors share the width: four pills in a row 310 wide get (310 - 4 - 6) /
        // 4 = 75 each, if their minimum widths allow it.
        m_layout->addWidget(pill, 1);
        // A child added to a parent that is already visible stays hidden until it is shown.
        pill->show();
    }
}

void PillRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = innerRect(this);
    // Half the height as radius turns both ends into semicircles, whatever height the row has.
    const double radius = bounds.height() / 2;
    painter.setBrush(rulesPalette::windowBackground(palette()));
    painter.setPen(QPen(palette::withOpacity(rulesPalette::kForest, 0.18), 1));
    painter.drawRoundedRect(bounds, radius, radius);
}

} // namespace vesper::ui
