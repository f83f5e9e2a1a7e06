/*
 * Implements the two dialogs of the rules page and the watcher that turns a press outside a window
 * into a cancel. The options sheet only reports choices: its buttons run callbacks, and Escape and
 * outside presses go through its Cancel button, so leaving by any of these takes one path. The
 * edit sheet looks its block up in the tracker again whenever it needs it, because the time left
 * and the block itself may change while the sheet is open. Its chosen minutes are the state that
 * the slider, the duration label and saving share, and a refresh brings the widgets back in line
 * with them.
 */
#include "ui/rules/RulesPanelSheets.h"

#include "tracker/AppUsageTracker.h"
#include "ui/rules/RulesPalette.h"
#include "ui/rules/RulesPanelRows.h"
#include "ui/rules/RulesTexts.h"
#include "ui/widgets/TextStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace vesper::ui {

namespace {

// Painted by the sheet itself over its whole area, so the desktop's palette does not show through.
const QColor kOptionsBackground = palette::srgb(0.933, 0.91, 0.871);

/// A full-width capsule button of the options sheet.
class OptionsButton final : public QPushButton
{
public:
    // With none, only the text is drawn, on the sheet's own background.
    enum class Fill { gradient, sand, none };

    OptionsButton(const QString& text, Fill fill, const QColor& ink, int verticalInset, QWidget* parent)
        : QPushButton(text, parent), m_fill(fill), m_ink(ink), m_verticalInset(verticalInset)
    {
        setFont(styledFont(TextStyle::headline, QFont::Normal, FontDesign::rounded));
        setCursor(Qt::PointingHandCursor);
        // Push buttons in a QDialog are auto-default, so Return could press one of them; here that
        // could disable or delete a rule.
        setAutoDefault(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // The height comes from the font and the inset alone, not from the platform style: a font
        // 20 high with an inset of 12 gives 44.
        return {QPushButton::sizeHint().width(), fontMetrics().height() + 2 * m_verticalInset};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        // Half the height as corner radius makes the ends full half circles.
        const double radius = bounds.height() / 2;
        if (m_fill == Fill::gradient) {
            QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
            gradient.setColorAt(0, rulesPalette::kForest);
            gradient.setColorAt(1, rulesPalette::kForestDark);
            painter.setBrush(gradient);
        } else if (m_fill == Fill::sand) {
            painter.setBrush(rulesPalette::kSand);
        }
        painter.setPen(Qt::NoPen);
        if (m_fill != Fill::none)
            painter.drawRoundedRect(bounds, radius, radius);
        // Set after the fill is drawn, so a disabled button fades only its text and keeps its
        // capsule at full strength.
        painter.setOpacity(isEnabled() ? 1.0 : 0.45);
        painter.setPen(m_ink);
        painter.setFont(font());
        painter.drawText(bounds, Qt::AlignCenter, text());
    }

private:
    Fill m_fill;
    QColor m_ink;
    int m_verticalInset;
};

} // namespace

OutsideClickCancel::OutsideClickCancel(QWidget* watchedWindow, std::function<void()> onCancel)
    : QObject(watchedWindow), m_window(watchedWindow), m_onCancel(std::move(onCancel))
{
    // A filter on the application sees presses meant for any widget, which a filter on the watched
    // window alone would not. The destructor takes it off again.
    qApp->installEventFilter(this);
}

OutsideClickCancel::~OutsideClickCancel()
{
    qApp->removeEventFilter(this);
}

bool OutsideClickCancel::eventFilter(QObject* watched, QEvent* event)
{
    // After the first outside press the watcher lets everything through, so the cancel is queued
    // at most once.
    if (event->type() != QEvent::MouseButtonPress || m_didCancel || !m_window || !m_window->isVisible())
        return false;
    const auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton && press->button() != Qt::RightButton)
        return false;
    const auto* target = qobject_cast<QWidget*>(watched);
    // Qt also sends a press to the native window object, which is not a widget; that one passes,
    // and the widget's own press is judged.
    if (!target)
        return false;
    // Comparing top-level windows lets presses on the watched window's own children through.
    if (target->window() == m_window->window())
        return false;
    m_didCancel = true;
    // The cancel runs after the press has been dealt with, never inside it.
    QTimer::singleShot(0, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    // Swallows the press, so the click that dismisses the window does not also act on what lies
    // under it.
    return true;
}

// None of the buttons closes the dialog; whoever supplies the actions has to do that. The
// availability is read once here, so a sheet that is already open does not follow later changes of
// the rule.
RuleOptionsSheet::RuleOptionsSheet(qint64 disableMinutes, RuleOptionsAvailability availability, Actions actions,
                                   QWidget* parent)
    : QDialog(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("ruleOptionsSheet"));
    setWindowTitle(QStringLiteral("Rule Options"));
    setFixedWidth(kWidth);
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(20, 20, 20, 20);
    body->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("Rule Options"), this);
    title->setFont(styledFont(TextStyle::title3, QFont::Bold, FontDesign::serif));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(rulesPalette::kEspresso.name()));
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(0, 6, 0, 0);
    body->addWidget(title);
    m_disable = new OptionsButton(QStringLiteral("Disable rule for ") + disableDurationText(disableMinutes),
                                  OptionsButton::Fill::gradient, Qt::white, 12, this);
    m_edit = new OptionsButton(QStringLiteral("Edit"), OptionsButton::Fill::sand, rulesPalette::kEspresso, 12, this);
    m_delete =
        new OptionsButton(QStringLiteral("Delete"), OptionsButton::Fill::sand, QColor(0xff, 0x3b, 0x30), 12, this);
    m_cancel =
        new OptionsButton(QStringLiteral("Cancel"), OptionsButton::Fill::none, rulesPalette::kEspresso, 10, this);
    for (QPushButton* button : {m_disable, m_edit, m_delete, m_cancel})
        body->addWidget(button);
    m_disable->setEnabled(availability.canDisable);
    m_edit->setEnabled(availability.canEdit);
    m_delete->setEnabled(availability.canDelete);
    // An action left unset is skipped, since calling an empty std::function would throw.
    const auto call = [](const std::function<void()>& action) {
        if (action)
            action();
    };
    connect(m_disable, &QPushButton::clicked, this, [this, call] { call(m_actions.onDisable); });
    connect(m_edit, &QPushButton::clicked, this, [this, call] { call(m_actions.onEdit); });
    connect(m_delete, &QPushButton::clicked, this, [this, call] { call(m_actions.onDelete); });
    connect(m_cancel, &QPushButton::clicked, this, [this, call] { call(m_actions.onCancel); });
}

void RuleOptionsSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kOptionsBackground);
}

void RuleOptionsSheet::keyPressEvent(QKeyEvent* event)
{
    // Escape is the Cancel button; the dialog's own rejection would close it behind the panel's back.
    if (event->key() == Qt::Key_Escape) {
        m_cancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RuleOptionsSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A widget can be shown more than once, so the check keeps a single watcher installed.
    if (!m_outsideClicks)
        m_outsideClicks = new OutsideClickCancel(this, [this] { m_cancel->click(); });
}

void RuleOptionsSheet::hideEvent(QHideEvent* event)
{
    // No watcher stays installed once the sheet has gone.
    delete m_outsideClicks;
    m_outsideClicks = nullptr;
    QDialog::hideEvent(event);
}

EditActiveBlockSheet::EditActiveBlockSheet(AppUsageTracker& tracker, SessionBlock block, QWidget* parent)
    : RulesSheet(tracker, kSize, parent), m_block(std::move(block))
{
    setObjectName(QStringLiteral("editActiveBlockSheet"));
    setWindowTitle(QStringLiteral("Edit Active Block"));
    QVBoxLayout* body = this->body();
    auto* title = new QLabel(QStringLiteral("Edit Active Block"), this);
    title->setFont(styledFont(TextStyle::title3, QFont::Bold));
    body->addWidget(title);
    m_group = new QLabel(this);
    m_group->setTextFormat(Qt::PlainText);
    m_group->setFont(styledFont(TextStyle::callout, QFont::DemiBold));
    body->addWidget(m_group);

    // The card holds everything that makes sense only while the block runs; refresh swaps it for
    // the inactive note.
    m_card = new SheetCard(12, 0.75, 14, 12, this);
    auto* durationRow = new QHBoxLayout;
    auto* durationTitle = new QLabel(QStringLiteral("Duration"), m_card);
    durationTitle->setFont(styledFont(TextStyle::subheadline, QFont::DemiBold));
    m_duration = new QLabel(m_card);
    QFont digits = styledFont(TextStyle::headline, QFont::DemiBold);
    m_duration->setFont(digits);
    durationRow->addWidget(durationTitle);
    durationRow->addStretch(1);
    durationRow->addWidget(m_duration);
    m_card->body()->addLayout(durationRow);
    m_slider = new QSlider(Qt::Horizontal, m_card);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    m_card->body()->addWidget(m_slider);
    m_remaining = new QLabel(m_card);
    m_remaining->setFont(styledFont(TextStyle::caption));
    m_card->body()->addWidget(m_remaining);
    m_strictNote = new QLabel(
        QStringLiteral("Strict mode: you can extend this block, but you cannot shorten it while active."), m_card);
    m_strictNote->setFont(styledFont(TextStyle::caption));
    m_strictNote->setWordWrap(true);
    m_card->body()->addWidget(m_strictNote);
    body->addWidget(m_card);
    m_inactive = new QLabel(QStringLiteral("This block is no longer active."), this);
    m_inactive->setFont(styledFont(TextStyle::callout));
    body->addWidget(m_inactive);
    body->addStretch(1);

    auto* footer = new QHBoxLayout;
    m_cancel = makeSheetButton(QStringLiteral("Cancel"), SheetButtonStyle::bordered, this);
    m_save = makeSheetButton(QStringLiteral("Save"), SheetButtonStyle::prominent, this);
    // The prominent style has no padding above and below its large text: its own height keeps the text whole
    // inside the rounded corners.
    m_save->setMinimumSize(120, 40);
    footer->addWidget(m_cancel);
    footer->addStretch(1);
    footer->addWidget(m_save);
    body->addLayout(footer);

    for (QLabel* label : {m_group, m_duration, m_remaining, m_strictNote, m_inactive}) {
        // The colour is written with its alpha, which the plain name() would drop. It is taken
        // from the palette once, when the sheet is built.
        label->setStyleSheet(
            QStringLiteral("color: %1;").arg(rulesPalette::secondaryText(palette()).name(QColor::HexArgb)));
    }

    connect(m_slider, &QSlider::valueChanged, this, [this](int index) {
        // The slider holds an index, not minutes. The list is worked out anew and may be shorter
        // than at the last refresh, hence the clamp.
        const QList<qint64> options = availableOptions();
        if (options.isEmpty())
            return;
        m_selected = options[std::clamp<qsizetype>(index, 0, options.size() - 1)];
        m_duration->setText(minutesText(m_selected));
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &EditActiveBlockSheet::save);
    // Besides changes to the blocks, the tracker's refreshes are followed too, so the remaining
    // time and the offered durations keep up with the clock.
    connect(&tracker, &AppUsageTracker::publishedFieldChanged, this, [this](AppUsageTracker::Field field) {
        if (field == AppUsageTracker::Field::SessionBlocks || field == AppUsageTracker::Field::LastRefresh)
            refresh();
    });
    // Picks the starting duration before the first refresh, which then sets the slider and labels
    // from it.
    applyInitialDuration();
    refresh();
}

// Prefers the tracker's present version, found by id, so an extension made elsewhere is seen. If
// the tracker no longer lists the block, the copy from opening the sheet is used, with its old end
// time.
SessionBlock EditActiveBlockSheet::currentBlock() const
{
    for (const SessionBlock& block : m_tracker.sessionBlocks()) {
        if (block.id == m_block.id)
            return block;
    }
    return m_block;
}

// Worked out on each call, because a strict block's list starts at the time left and so shifts as
// minutes pass.
QList<qint64> EditActiveBlockSheet::availableOptions() const
{
    const SessionBlock block = currentBlock();
    return availableDurationOptions(block.strictMode, remainingMinutes(block.blockedUntil, m_tracker.now()));
}

void EditActiveBlockSheet::applyInitialDuration()
{
    const SessionBlock block = currentBlock();
    const qint64 remaining = remainingMinutes(block.blockedUntil, m_tracker.now());
    const QList<qint64> options = availableOptions();
    if (!m_didSetInitialDuration) {
        // Starts at the option nearest to the time left. With 67 minutes left an ordinary block
        // starts at 60, as 75 is one minute further off; a strict block starts at 67, which its
        // list contains.
        m_selected = options.isEmpty() ? remaining : options[closestOptionIndex(options, remaining)];
        // From here on the choice is kept through refreshes, so a tick of the tracker does not
        // undo what the user has set.
        m_didSetInitialDuration = true;
    } else if (block.strictMode && m_selected < remaining && !options.isEmpty()) {
        m_selected = options[closestOptionIndex(options, remaining)];
    }
}

void EditActiveBlockSheet::refresh()
{
    applyInitialDuration();
    const SessionBlock block = currentBlock();
    const Date now = m_tracker.now();
    const bool isRunning = block.blockedUntil > now;
    const QList<qint64> options = availableOptions();
    m_group->setText(QStringLiteral("Group: ") + m_tracker.rules().groupName(block.groupID));
    m_card->setVisible(isRunning);
    m_inactive->setVisible(!isRunning);
    {
        // Setting the range or value would otherwise emit valueChanged, and the handler would
        // replace the chosen minutes with the nearest option. A strict choice of 67 with 66 left
        // would drop to 66 that way. As the handler stays silent, the duration label is set by
        // hand below.
        const QSignalBlocker blocker(m_slider);
        // The maximum is the last index: 94 options give 0 to 93, and an empty list gives 0 to 0
        // instead of -1.
        m_slider->setRange(0, static_cast<int>(std::max<qsizetype>(options.size(), 1) - 1));
        m_slider->setValue(static_cast<int>(closestOptionIndex(options, m_selected)));
    }
    m_duration->setText(minutesText(m_selected));
    m_remaining->setText(QStringLiteral("Current remaining: ") +
                         minutesText(remainingMinutes(block.blockedUntil, now)));
    m_strictNote->setVisible(block.strictMode);
    m_save->setText(m_isSaving ? QStringLiteral("Saving...") : QStringLiteral("Save"));
    m_save->setEnabled(isRunning && !m_isSaving && !options.isEmpty());
}

void EditActiveBlockSheet::save()
{
    // The update may publish a change that leads back into this sheet, so the flag stops a second
    // save while one is under way.
    if (m_isSaving)
        return;
    const SessionBlock block = currentBlock();
    // The block may have ended since the last refresh; then there is nothing to extend and the
    // sheet closes as cancelled.
    if (block.blockedUntil <= m_tracker.now()) {
        reject();
        return;
    }
    m_isSaving = true;
    // The rules take seconds, so 75 minutes are passed as 4500, and the choice is held to at least
    // one minute.
    const bool saved = m_tracker.rules().updateSessionBlockDuration(
        block.id, static_cast<double>(std::max<qint64>(m_selected, 1) * 60));
    // Cleared before the refresh below, which would otherwise leave the button disabled and
    // reading "Saving..." after a refusal. On failure the sheet stays open for another try.
    m_isSaving = false;
    if (saved)
        accept();
    else
        refresh();
}

} // namespace vesper::ui
