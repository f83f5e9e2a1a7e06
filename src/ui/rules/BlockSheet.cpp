/*
 * Builds the dialog that sets a block on an app group and keeps its widgets in step with a
 * BlockSheetModel, which holds the choices. Input travels from a control's signal to a model
 * setter; the model's changed signal then schedules a refresh that reads the model back into the
 * widgets. The duration row and the strict-mode-and-breaks view each exist twice, for a one-time
 * and for a recurring block, told apart by a constructor argument. Both steps are built up front
 * and a refresh switches between them. Writing model values into widgets must not pass for user
 * input or overwrite a field being edited.
 */
#include "ui/rules/BlockSheet.h"

#include "model/TimeTexts.h"
#include "tracker/AppUsageTracker.h"
#include "ui/main/AlwaysOnControl.h"
#include "ui/rules/RulesPalette.h"
#include "ui/rules/RulesTexts.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/IconButtonName.h"
#include "ui/widgets/PlainTextLabel.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"
#include "ui/widgets/TransparentScrollArea.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace vesper::ui {

namespace {

using DurationRow = BlockSheetModel::DurationRow;
using BlockKind = BlockSheetModel::BlockKind;
using Step = BlockSheetModel::Step;
using BlockType = BlockSheetModel::BlockType;
using RecurringMode = BlockSheetModel::RecurringMode;
using DurationFocus = BlockSheetModel::DurationFocus;

// Wording only: nothing in the sheet enforces these limits, so the text has to be kept in step
// with what a strict block really does.
const QString kStrictModeExplanation =
    QStringLiteral("You won't be able to quit Vesperan while the block is active, and deleting the block can take up "
                   "to 1 hour or until the block ends, whichever comes first.");

// Makes a label for the sheet. A colour is passed as a finished value, so callers that derive it
// from palette() get the shade that palette had when the sheet was built.
QLabel* makeLabel(const QString& text, const QFont& font, QWidget* parent, std::optional<QColor> color = std::nullopt)
{
    if (color)
        return plainTextLabel(text, font, *color, parent);
    // Without a colour of its own the label keeps following its parent's palette.
    auto* label = new QLabel(text, parent);
    // QLabel's default format guesses rich text from the content. The group pill's label is made
    // through this branch and gets its text from the model later, so characters that look like
    // markup must show as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

/// The rounded border of the sheet's plain text fields and time pickers, drawn here so that it shows on the white
/// cards whatever the desktop's style.
QString roundedFieldStyle(const char* type)
{
    // The type name becomes a style sheet selector, so it must be the class of the widget styled
    // or one of its bases. HexArgb keeps the border's 0.45 opacity; the plain name() would drop
    // the alpha and draw it solid.
    return QStringLiteral("%1 { border: 1px solid %2; border-radius: 6px; padding: 3px 6px; background: %3; }")
        .arg(QLatin1String(type), palette::withOpacity(rulesPalette::kTaupe, 0.45).name(QColor::HexArgb),
             rulesPalette::controlBackground(QGuiApplication::palette()).name());
}

/// A row of children without margins.
QHBoxLayout* makeRow(QWidget* owner, int spacing)
{
    // Constructing the layout with an owner installs it there, so the owner must not have a layout
    // yet. The margins are zeroed here; a caller that wants some sets them afterwards, as the
    // break stepper does.
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

/// The edit-group button: a pencil on a sand rounded square.
class PencilButton final : public QAbstractButton
{
public:
    explicit PencilButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
        nameIconButton(this, QStringLiteral("Edit app group"));
    }

protected:
    // QAbstractButton paints nothing of its own, so the pressed and disabled looks have to be
    // drawn here as well as the normal one.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Set before any drawing, so the square and the pencil fade together.
        if (!isEnabled())
            painter.setOpacity(0.45);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? rulesPalette::kSand.darker(108) : rulesPalette::kSand);
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
        // Centres the 12-pixel icon: in the 30-pixel square (30 - 12) / 2 leaves 9 pixels on each
        // side.
        painter.drawPixmap((width() - 12) / 2, (height() - 12) / 2,
                           tintedIcon(QStringLiteral("pencil"), rulesPalette::kTaupe, 12));
    }
};

// Wraps a step's card in a scroll area, so a step taller than the sheet can still be reached. The
// card moves from its first parent to the scrolled content.
QScrollArea* makeStepScroll(QWidget* card, QWidget* parent)
{
    QScrollArea* scroll = transparentScrollArea(parent);
    auto* content = new QWidget(scroll);
    // The scroll area clears its window colour; the controls on the step need the application's.
    content->setPalette(QGuiApplication::palette());
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(card);
    // Takes up the spare height, so a card shorter than the view stays at the top instead of being
    // stretched.
    stack->addStretch(1);
    card->setParent(content);
    // Has to come before the fill is switched off below: setWidget() turns on the content's
    // background fill and would undo an earlier setting.
    scroll->setWidget(content);
    // The scroll area has its content fill itself; the sheet's gradient must show through.
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace

// --- DurationRowView

DurationRowView::DurationRowView(BlockSheetModel& model, DurationRow row, QWidget* parent)
    : QWidget(parent), m_model(model), m_row(row)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    m_pills = new PillRow(this);
    stack->addWidget(m_pills);

    m_customRow = new QWidget(this);
    QHBoxLayout* custom = makeRow(m_customRow, 12);
    m_hours = new DurationStepperField(QStringLiteral("Hours"), rulesPalette::kForest, m_customRow);
    // Whole hours belong in this field and the rest in the minutes field, which therefore stops at
    // 59: an hour and a half is entered as 1 and 30, not as 90 minutes.
    m_hours->setRange(0, 24);
    m_minutes = new DurationStepperField(QStringLiteral("Minutes"), rulesPalette::kForest, m_customRow);
    m_minutes->setRange(0, 59);
    custom->addWidget(m_hours);
    custom->addWidget(makeLabel(QStringLiteral("hours"), styledFont(TextStyle::callout), m_customRow,
                                rulesPalette::secondaryText(palette())));
    custom->addWidget(m_minutes);
    custom->addWidget(makeLabel(QStringLiteral("minutes"), styledFont(TextStyle::callout), m_customRow,
                                rulesPalette::secondaryText(palette())));
    custom->addStretch(1);
    stack->addWidget(m_customRow);

    // Picks which pair of focus values the two fields report, so that the sheet can tell the
    // session row's fields from the usage limit's.
    const bool session = row == DurationRow::session;
    connect(m_hours, &DurationStepperField::valueCommitted, this,
            [this](qint64 value) { m_model.setCustomHours(m_row, value); });
    connect(m_minutes, &DurationStepperField::valueCommitted, this,
            [this](qint64 value) { m_model.setCustomMinuteRemainder(m_row, value); });
    // The model has to learn which field the user entered. BlockSheet::refreshFocus() takes the
    // keyboard focus away from a duration field the model does not name, so without this report
    // the next refresh would throw the user out of the field.
    connect(m_hours, &DurationStepperField::focusEntered, this, [this, session] {
        m_model.setDurationFocus(session ? DurationFocus::sessionHours : DurationFocus::usageHours);
    });
    connect(m_minutes, &DurationStepperField::focusEntered, this, [this, session] {
        m_model.setDurationFocus(session ? DurationFocus::sessionMinutes : DurationFocus::usageMinutes);
    });
    // Builds the first pills as well as filling in the values; until this call the pill row is
    // empty and customPill() returns null.
    refresh();
}

// Finds a pill by its duration. Pills are built in the order of m_shownOptions, so an index in one
// list serves for the other: with options 30, 60 and 90, asking for 60 gives index 1 and the
// second pill. A duration that is not offered gives null.
PillButton* DurationRowView::pill(qint64 minutes) const
{
    const qsizetype index = m_shownOptions.indexOf(minutes);
    return index < 0 ? nullptr : m_pills->pills().value(index);
}

// Relies on refresh() appending the Custom pill after the options; null while no pills have been
// built.
PillButton* DurationRowView::customPill() const
{
    return m_pills->pills().isEmpty() ? nullptr : m_pills->pills().last();
}

// Brings the row up to date with the model. The pills are rebuilt when the options differ from
// those shown, or when there are none yet, which also yields the Custom pill where the model
// offers no options at all. Selection and field values are set every time.
void DurationRowView::refresh()
{
    const QList<qint64> options = m_model.durationOptions(m_row);
    if (options != m_shownOptions || m_pills->pills().isEmpty()) {
        // The remembered options change between sheets, rarely within one: rebuild only then.
        m_shownOptions = options;
        QList<PillButton*> pills;
        for (qint64 minutes : options) {
            auto* pill = new PillButton(minutesText(minutes));
            connect(pill, &QAbstractButton::clicked, this,
                    [this, minutes] { m_model.selectDurationOption(m_row, minutes); });
            pills.append(pill);
        }
        // Must stay last: customPill() takes the last pill, and the indexes of the options before
        // it have to match m_shownOptions.
        auto* custom = new PillButton(QStringLiteral("Custom"));
        connect(custom, &QAbstractButton::clicked, this, [this] { m_model.selectCustomDuration(m_row); });
        pills.append(custom);
        m_pills->setPills(pills);
    }
    // Runs over the options rather than the pills, which leaves out the extra Custom pill at the
    // end; that one is set separately below.
    for (qsizetype i = 0; i < m_shownOptions.size(); ++i)
        m_pills->pills().at(i)->setSelected(m_model.isDurationOptionSelected(m_row, m_shownOptions.at(i)));
    const bool customSelected = m_model.isCustomDurationSelected(m_row);
    customPill()->setSelected(customSelected);
    m_customRow->setVisible(customSelected);
    // A field is left alone only while it has the focus and its text has been edited, so a refresh
    // cannot wipe a half-typed number. A focused field nobody has typed in still takes the model's
    // value, for instance after another pill was chosen.
    if (!m_hours->hasFieldFocus() || !m_hours->field()->isModified())
        m_hours->setValue(m_model.customHours(m_row));
    if (!m_minutes->hasFieldFocus() || !m_minutes->field()->isModified())
        m_minutes->setValue(m_model.customMinuteRemainder(m_row));
}

// --- StrictAndBreaksView

StrictAndBreaksView::StrictAndBreaksView(BlockSheetModel& model, BlockKind kind, QWidget* parent)
    : QWidget(parent), m_model(model), m_kind(kind)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    auto* strictRow = new QWidget(this);
    QHBoxLayout* strict = makeRow(strictRow, 8);
    strict->addWidget(makeLabel(QStringLiteral("Strict Mode"), styledFont(TextStyle::body), strictRow));
    m_info = new CapsuleButton(strictRow);
    m_info->setIconName(QStringLiteral("question-circle"), 12);
    m_info->setForeground(rulesPalette::secondaryText(palette()));
    m_info->setPadding(2, 2);
    nameIconButton(m_info, QStringLiteral("About strict mode"));
    strict->addWidget(m_info);
    m_strict = new OnOffSwitch(rulesPalette::kSwitch, strictRow);
    m_strict->setAccessibleName(QStringLiteral("Strict Mode"));
    m_strict->setAccessibleDescription(QStringLiteral("Enables stronger enforcement for this block."));
    m_strict->setToolTip(QStringLiteral("Enables stronger enforcement for this block."));
    strict->addWidget(m_strict);
    strict->addStretch(1);
    stack->addWidget(strictRow);

    auto* breaks = new QWidget(this);
    auto* breakStack = new QVBoxLayout(breaks);
    breakStack->setContentsMargins(0, 0, 0, 0);
    breakStack->setSpacing(12);
    auto* allowRow = new QWidget(breaks);
    QHBoxLayout* allow = makeRow(allowRow, 14);
    allow->addWidget(makeLabel(QStringLiteral("Allow breaks"), styledFont(TextStyle::body), allowRow));
    m_breaks = new OnOffSwitch(rulesPalette::kSwitch, allowRow);
    m_breaks->setAccessibleName(QStringLiteral("Allow breaks"));
    allow->addWidget(m_breaks);
    allow->addStretch(1);
    breakStack->addWidget(allowRow);

    m_countRow = new QWidget(breaks);
    QHBoxLayout* count = makeRow(m_countRow, 14);
    count->addWidget(makeLabel(QStringLiteral("Number of breaks:"), styledFont(TextStyle::callout, QFont::DemiBold),
                               m_countRow, rulesPalette::ink(rulesPalette::kEspresso, palette())));
    count->addStretch(1);
    auto* stepper = new RoundedPanel(palette::withOpacity(rulesPalette::windowBackground(palette()), 0.92),
                                     RoundedPanel::kCapsule, m_countRow);
    QHBoxLayout* stepperRow = makeRow(stepper, 10);
    // Replaces the zero margins makeRow() has just set, so it must follow that call.
    stepperRow->setContentsMargins(10, 7, 10, 7);
    m_minus = new GlyphButton(GlyphButton::Glyph::minus, stepper);
    m_plus = new GlyphButton(GlyphButton::Glyph::plus, stepper);
    nameIconButton(m_minus, QStringLiteral("Fewer breaks"));
    nameIconButton(m_plus, QStringLiteral("More breaks"));
    for (GlyphButton* button : {m_minus, m_plus}) {
        button->setFixedSize(24, 24);
        button->setGlyphSize(9);
        button->setColors(rulesPalette::kForest, palette::withOpacity(rulesPalette::kTaupe, 0.55));
        button->setCircle(palette::withOpacity(rulesPalette::kSand, 0.9),
                          palette::withOpacity(rulesPalette::kSand, 0.45));
    }
    m_count = makeLabel(QString(), styledFont(TextStyle::title3, QFont::DemiBold, FontDesign::rounded), stepper,
                        rulesPalette::ink(rulesPalette::kEspresso, palette()));
    // With the text centred in a minimum width, the buttons on both sides keep their places as
    // long as the digits fit into it, as when the count goes from 9 to 10.
    m_count->setMinimumWidth(28);
    m_count->setAlignment(Qt::AlignCenter);
    stepperRow->addWidget(m_minus);
    stepperRow->addWidget(m_count);
    stepperRow->addWidget(m_plus);
    count->addWidget(stepper);
    breakStack->addWidget(m_countRow);

    m_durationRow = new QWidget(breaks);
    QHBoxLayout* duration = makeRow(m_durationRow, 14);
    duration->addWidget(makeLabel(QStringLiteral("Break duration:"), styledFont(TextStyle::callout, QFont::DemiBold),
                                  m_durationRow, rulesPalette::ink(rulesPalette::kEspresso, palette())));
    duration->addStretch(1);
    m_durationPicker = new QComboBox(m_durationRow);
    m_durationPicker->setAccessibleName(QStringLiteral("Break duration"));
    m_durationPicker->setFixedWidth(120);
    // Each item carries its option as an int beside the visible text. The handler below and
    // refresh() both go by that number, so neither depends on the order or the wording of the
    // items; refresh() must look it up with the same cast.
    for (BlockSheetModel::BreakDurationOption option : BlockSheetModel::allBreakDurationOptions())
        m_durationPicker->addItem(BlockSheetModel::rawValue(option), static_cast<int>(option));
    duration->addWidget(m_durationPicker);
    breakStack->addWidget(m_durationRow);

    m_customRow = new QWidget(breaks);
    QHBoxLayout* custom = makeRow(m_customRow, 10);
    custom->addStretch(1);
    m_customMinutes = new ClampingIntegerField(m_customRow);
    m_customMinutes->setPlaceholderText(QStringLiteral("Minutes"));
    m_customMinutes->setAccessibleName(QStringLiteral("Minutes"));
    m_customMinutes->setFixedWidth(84);
    m_customMinutes->setStyleSheet(roundedFieldStyle("QLineEdit"));
    // In minutes, so a custom break lasts from one minute to twelve hours. Zero is left out, and
    // refresh() raises a smaller value to 1 before showing it.
    m_customMinutes->setRange(1, 720);
    custom->addWidget(m_customMinutes);
    custom->addWidget(makeLabel(QStringLiteral("minutes"), styledFont(TextStyle::callout), m_customRow,
                                rulesPalette::secondaryText(palette())));
    breakStack->addWidget(m_customRow);
    stack->addWidget(breaks);

    // The switches' values, whatever turned them over: a click, a key or a screen reader's toggle action.
    // A refused change shows the model's value again at once.
    connect(m_strict, &QAbstractButton::toggled, this, [this](bool on) {
        // By the time toggled arrives the switch has already turned over, so the model is asked
        // first and its answer is then put back on the switch.
        m_model.setStrictMode(m_kind, on);
        m_strict->showValue(m_model.breakSettings(m_kind).strictMode);
    });
    connect(m_info, &QAbstractButton::clicked, this, [this] { m_model.showStrictModeInfo(); });
    connect(m_breaks, &QAbstractButton::toggled, this, [this](bool on) { m_model.setBreaksAllowed(m_kind, on); });
    connect(m_minus, &QAbstractButton::clicked, this, [this] { m_model.decrementBreakCount(m_kind); });
    connect(m_plus, &QAbstractButton::clicked, this, [this] { m_model.incrementBreakCount(m_kind); });
    // activated is sent when the user picks an item, not when refresh() calls setCurrentIndex(),
    // so showing the model's option does not send it back as a choice.
    connect(m_durationPicker, &QComboBox::activated, this, [this](int index) {
        const auto option =
            static_cast<BlockSheetModel::BreakDurationOption>(m_durationPicker->itemData(index).toInt());
        m_model.selectBreakDurationOption(m_kind, option);
    });
    connect(m_customMinutes, &ClampingIntegerField::valueCommitted, this,
            [this](qint64 minutes) { m_model.setCustomBreakMinutes(m_kind, minutes); });
    refresh();
}

// Copies the model's settings for this kind of block into the controls. It runs for the hidden
// step too, so the view is current when its step appears.
void StrictAndBreaksView::refresh()
{
    const BlockSheetModel::BreakSettings settings = m_model.breakSettings(m_kind);
    // The switches show the model's state, not their own toggling.
    m_strict->showValue(settings.strictMode);
    // There is no separate flag for allowed breaks here: a count of 0 means none, and the rows for
    // count and duration are then hidden.
    const bool allowed = settings.breakLimitCount > 0;
    m_breaks->showValue(allowed);
    m_countRow->setVisible(allowed);
    m_durationRow->setVisible(allowed);
    // The minutes field needs both conditions, as the custom option can remain chosen in the
    // settings while breaks are turned off.
    m_customRow->setVisible(allowed && settings.breakDurationOption == BlockSheetModel::BreakDurationOption::custom);
    m_count->setText(QLocale().toString(settings.breakLimitCount));
    // The buttons keep the count between 1 and 10. At 1 the minus is disabled, since 0 would mean
    // no breaks and that is the switch's business; at 9 the plus still works and leads to 10,
    // where it is disabled.
    m_minus->setEnabled(settings.breakLimitCount >= 2);
    m_plus->setEnabled(settings.breakLimitCount <= 9);
    m_durationPicker->setCurrentIndex(m_durationPicker->findData(static_cast<int>(settings.breakDurationOption)));
    // Same rule as for the duration fields: text being edited is not overwritten. The stored
    // duration can lie below the field's range, so 0 is shown as 1.
    if (!m_customMinutes->hasFocus() || !m_customMinutes->isModified())
        m_customMinutes->setValue(std::max<qint64>(1, settings.breakDurationMinutes));
}

// --- BlockSheet

BlockSheet::BlockSheet(AppUsageTracker& tracker, std::optional<AgentBlockSuggestion> initialSuggestion,
                       std::optional<RecurringBlock> editingRecurringBlock, QWidget* parent)
    : RulesSheet(tracker, kSize, parent),
      m_model(tracker, std::move(initialSuggestion), std::move(editingRecurringBlock))
{
    setObjectName(QStringLiteral("blockSheet"));
    setWindowTitle(QStringLiteral("Block App Group"));
    // The card and both steps are created whatever the model's state, because refresh() writes to
    // the widgets of all of them, hidden or not. They must exist before the refresh at the end of
    // the constructor.
    m_noGroupsCard = makeNoGroupsCard();
    m_chooseScroll = makeStepScroll(makeChooseStep(), this);
    m_configureScroll = makeStepScroll(makeConfigureStep(), this);
    body()->addWidget(m_noGroupsCard);
    // Hidden widgets take no room in a layout, so whichever step is visible gets the spare height
    // through its stretch of 1.
    body()->addWidget(m_chooseScroll, 1);
    body()->addWidget(m_configureScroll, 1);
    // Matters when both steps are hidden: nothing else then has a stretch, and this spacer takes
    // the spare height and keeps the footer at the bottom, below the card. Beside a visible step
    // its factor of 0 claims nothing.
    body()->addStretch(0);

    m_footer = new SheetFooter(80, this);
    m_cancel = makeSheetButton(QStringLiteral("Cancel"), SheetButtonStyle::plain, m_footer);
    m_back = makeSheetButton(QStringLiteral("Back"), SheetButtonStyle::bordered, m_footer);
    m_primary = makeSheetButton(QStringLiteral("Create Block"), SheetButtonStyle::prominent, m_footer);
    // Lets the Return key press this button from elsewhere in the dialog.
    m_primary->setDefault(true);
    m_footer->addLeading(m_cancel);
    m_footer->addTrailing(m_back);
    m_footer->setCentredPrimary(m_primary, 40, 12, 420, 10);
    body()->addWidget(m_footer);

    m_strictInfo = new InfoPopover(this);
    m_strictInfo->setTexts(QStringLiteral("Strict Mode"), kStrictModeExplanation);
    // Closing the popover has to reach the model. If it still counted the explanation as
    // presented, the next refresh would find the popover hidden and open it again.
    connect(m_strictInfo, &InfoPopover::closed, this, [this] { m_model.setStrictModeInfoPresented(false); });

    // Cancel ends the dialog as rejected without going through the model, while the model's
    // dismissed signal ends it as accepted; a caller can tell the two apart by the dialog's
    // result.
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_back, &QAbstractButton::clicked, this, [this] { m_model.back(); });
    connect(m_primary, &QAbstractButton::clicked, this, [this] { m_model.primaryAction(); });
    // A click beside the controls clears the model's focus, and the refresh that follows then
    // takes the keyboard focus out of the duration fields.
    connect(this, &RulesSheet::backgroundClicked, this, [this] { m_model.setDurationFocus(std::nullopt); });
    // Changes lead to a scheduled refresh, not a direct one, since many of them start inside a
    // handler of the very widgets a refresh would alter.
    connect(&m_model, &BlockSheetModel::changed, this, &BlockSheet::scheduleRefresh);
    connect(&m_model, &BlockSheetModel::dismissed, this, &QDialog::accept);
    refresh();
}

void BlockSheet::setGroupSheetOpener(GroupSheetOpener opener)
{
    // The opener arrives after the constructor's refresh, which left the pencil button disabled
    // for want of one. The new refresh enables it if a group is selected.
    m_openGroupSheet = std::move(opener);
    scheduleRefresh();
}

// Stands in for both steps while there are no groups; refresh() decides which of the three shows.
QWidget* BlockSheet::makeNoGroupsCard()
{
    auto* card = new SheetCard(16, 0.75, 20, 8, this);
    card->body()->addWidget(
        makeLabel(QStringLiteral("No app groups yet"), styledFont(TextStyle::title3, QFont::Bold), card));
    card->body()->addWidget(makeLabel(QStringLiteral("Create an app group before setting a new block."),
                                      styledFont(TextStyle::callout), card, rulesPalette::secondaryText(palette())));
    return card;
}

// Builds the first step: the group, the type of block and, for a one-time block, all of its
// settings. A recurring block is set up on the second step.
QWidget* BlockSheet::makeChooseStep()
{
    auto* card = new SheetCard(16, 0.72, 18, 16, this);
    card->body()->addWidget(
        makeLabel(QStringLiteral("Set new block"), styledFont(TextStyle::title3, QFont::Bold), card));

    auto* groupCard = new SheetCard(14, 0.75, 14, 10, card);
    auto* groupRow = new QWidget(groupCard);
    QHBoxLayout* row = makeRow(groupRow, 10);
    row->addWidget(makeLabel(QStringLiteral("App Group"),
                             styledFont(TextStyle::title3, QFont::Normal, FontDesign::rounded), groupRow));
    m_groupPicker = new QComboBox(groupRow);
    m_groupPicker->setAccessibleName(QStringLiteral("App Group"));
    m_groupPicker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_groupPicker->setMinimumHeight(30);
    row->addWidget(m_groupPicker, 1);
    m_editGroup = new PencilButton(groupRow);
    row->addWidget(m_editGroup);
    groupCard->body()->addWidget(groupRow);
    card->body()->addWidget(groupCard);

    auto* typeCard = new SheetCard(14, 0.75, 14, 10, card);
    // A segment's position stands for a position in allBlockTypes(): the handler below turns the
    // index into a type and refresh() turns the type into an index. These titles are written by
    // hand, so their order must follow that list.
    QStringList typeTitles{QStringLiteral("One time block"), QStringLiteral("Recurring block")};
    m_typeSelector =
        new SegmentedControl(typeTitles, rulesPalette::segmentedLook(TextStyle::subheadline, 36, 46, true), typeCard);
    typeCard->body()->addWidget(m_typeSelector);
    m_typeDescription =
        makeLabel(QString(), styledFont(TextStyle::caption), typeCard, rulesPalette::secondaryText(palette()));
    typeCard->body()->addWidget(m_typeDescription);

    m_oneTimeCard = new QWidget(typeCard);
    auto* oneTimeSpace = new QVBoxLayout(m_oneTimeCard);
    // The gap above the card belongs to the wrapper, so hiding the wrapper for a recurring block
    // removes the gap along with the card.
    oneTimeSpace->setContentsMargins(0, 6, 0, 0);
    auto* oneTime = new SheetCard(14, 0.75, 14, 14, m_oneTimeCard);
    oneTimeSpace->addWidget(oneTime);
    oneTime->body()->addWidget(
        makeLabel(QStringLiteral("Duration"), styledFont(TextStyle::subheadline, QFont::DemiBold), oneTime));
    m_sessionDuration = new DurationRowView(m_model, DurationRow::session, oneTime);
    oneTime->body()->addWidget(m_sessionDuration);
    m_oneTimeOptions = new StrictAndBreaksView(m_model, BlockKind::oneTime, oneTime);
    oneTime->body()->addWidget(m_oneTimeOptions);
    typeCard->body()->addWidget(m_oneTimeCard);
    card->body()->addWidget(typeCard);

    // The item's data is the group's id, so two groups with the same name are still told apart.
    connect(m_groupPicker, &QComboBox::activated, this,
            [this](int index) { m_model.selectGroup(m_groupPicker->itemData(index).toUuid()); });
    // The click only asks the model. The group's sheet opens from openGroupSheetIfAsked(), during
    // a refresh that finds the model naming a group to edit.
    connect(m_editGroup, &QAbstractButton::clicked, this, [this] { m_model.editSelectedGroup(); });
    connect(m_typeSelector, &SegmentedControl::valueSelected, this,
            [this](int index) { m_model.setBlockType(BlockSheetModel::allBlockTypes().value(index)); });
    return card;
}

// Builds the second step, for recurring blocks. The schedule pickers and the usage limit both sit
// in the same card, and refresh() shows the one that fits the mode.
QWidget* BlockSheet::makeConfigureStep()
{
    auto* card = new SheetCard(16, 0.72, 18, 16, this);
    auto* header = new QWidget(card);
    QHBoxLayout* headerRow = makeRow(header, 12);
    headerRow->addWidget(
        makeLabel(QStringLiteral("When should this block apply?"), styledFont(TextStyle::title3, QFont::Bold), header));
    headerRow->addStretch(1);
    m_groupPill = makeLabel(QString(), styledFont(TextStyle::caption, QFont::DemiBold), header);
    m_groupPill->setObjectName(QStringLiteral("selectedGroupPill"));
    // The selector is the object name set just above, which confines the padding and background to
    // this label; the two names have to be changed together.
    m_groupPill->setStyleSheet(
        QStringLiteral("#selectedGroupPill { padding: 5px 10px; border-radius: 11px;"
                       " background: %1; }")
            .arg(palette::withOpacity(rulesPalette::windowBackground(palette()), 0.85).name(QColor::HexArgb)));
    headerRow->addWidget(m_groupPill);
    card->body()->addWidget(header);

    auto* recurring = new SheetCard(14, 0.75, 14, 14, card);
    QStringList modeTitles;
    // The titles come from the list that also maps index to mode, so segments and modes cannot get
    // out of order.
    for (RecurringMode mode : BlockSheetModel::allRecurringModes())
        modeTitles.append(BlockSheetModel::rawValue(mode));
    m_modeSelector =
        new SegmentedControl(modeTitles, rulesPalette::segmentedLook(TextStyle::callout, 48, 0, false), recurring);
    recurring->body()->addWidget(m_modeSelector);
    m_modeDescription =
        makeLabel(QString(), styledFont(TextStyle::caption), recurring, rulesPalette::secondaryText(palette()));
    recurring->body()->addWidget(m_modeDescription);

    m_schedule = new QWidget(recurring);
    auto* scheduleStack = new QVBoxLayout(m_schedule);
    scheduleStack->setContentsMargins(0, 0, 0, 0);
    scheduleStack->setSpacing(14);
    auto* pickers = new QWidget(m_schedule);
    QHBoxLayout* pickerRow = makeRow(pickers, 12);
    // Besides returning the field, this adds its column to the row, so the order of the two calls
    // below puts Start to the left of End.
    const auto makePicker = [&](const QString& caption) {
        auto* column = new QWidget(pickers);
        auto* stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        stack->addWidget(makeLabel(caption, styledFont(TextStyle::caption2, QFont::DemiBold), column,
                                   rulesPalette::secondaryText(palette())));
        auto* edit = new QTimeEdit(column);
        edit->setAccessibleName(caption);
        edit->setDisplayFormat(shortTimeFormat());
        // The style sheet would leave the step arrows unstyled and drawn broken; the field steps by keys and wheel.
        edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // Stepping the hour up from 23 goes on to 0 instead of stopping, which suits a schedule
        // that runs past midnight.
        edit->setWrapping(true);
        edit->setStyleSheet(roundedFieldStyle("QTimeEdit"));
        edit->setMinimumWidth(110);
        stack->addWidget(edit);
        pickerRow->addWidget(column);
        return edit;
    };
    m_startTime = makePicker(QStringLiteral("Start"));
    m_endTime = makePicker(QStringLiteral("End"));
    pickerRow->addStretch(1);
    scheduleStack->addWidget(pickers);
    scheduleStack->addWidget(
        makeLabel(QStringLiteral("If end time is earlier than start time, the rule runs overnight."),
                  styledFont(TextStyle::caption2), m_schedule, rulesPalette::secondaryText(palette())));
    recurring->body()->addWidget(m_schedule);

    m_usageLimit = new DurationRowView(m_model, DurationRow::usageLimit, recurring);
    recurring->body()->addWidget(m_usageLimit);
    m_recurringOptions = new StrictAndBreaksView(m_model, BlockKind::recurring, recurring);
    recurring->body()->addWidget(m_recurringOptions);
    card->body()->addWidget(recurring);

    connect(m_modeSelector, &SegmentedControl::valueSelected, this,
            [this](int index) { m_model.setRecurringMode(BlockSheetModel::allRecurringModes().value(index)); });
    // timeChanged is also sent when code sets the time, so refresh() has to block the pickers'
    // signals while it fills them. Connecting only now keeps the pickers' setup from reaching the
    // model.
    connect(m_startTime, &QTimeEdit::timeChanged, this, [this](QTime time) { m_model.setRecurringStartTime(time); });
    connect(m_endTime, &QTimeEdit::timeChanged, this, [this](QTime time) { m_model.setRecurringEndTime(time); });
    return card;
}

void BlockSheet::showEvent(QShowEvent* event)
{
    RulesSheet::showEvent(event);
    // The model prepares itself first and the widgets are then filled at once, without waiting for
    // a scheduled refresh, so the sheet appears with the prepared state. This is also the first
    // refresh that can place the focus: while the sheet is hidden its fields count as invisible,
    // and refreshFocus() skips those.
    m_model.prepareOnAppear();
    refreshNow();
}

void BlockSheet::scheduleRefresh()
{
    m_pendingRefresh.schedule();
}

void BlockSheet::refreshNow()
{
    refresh();
}

void BlockSheet::refresh()
{
    // Comes first, so that a change signalled while the widgets are being filled, say by clearing
    // the group to edit at the end, asks for its refresh after this mark and not before it.
    m_pendingRefresh.done();
    const bool hasGroups = m_model.hasGroups();
    const bool choosing = m_model.step() == Step::choose;
    // Exactly one of the three is visible: without groups the card, whatever the step; with groups
    // the step the model is on.
    m_noGroupsCard->setVisible(!hasGroups);
    m_chooseScroll->setVisible(hasGroups && choosing);
    m_configureScroll->setVisible(hasGroups && !choosing);

    refreshGroupPicker();
    // Editing takes a selected group and something to open its sheet with; lacking either, the
    // button could do nothing.
    m_editGroup->setEnabled(m_model.selectedGroup().has_value() && m_openGroupSheet != nullptr);
    m_typeSelector->setSelectedValue(static_cast<int>(BlockSheetModel::allBlockTypes().indexOf(m_model.blockType())));
    m_typeDescription->setText(m_model.blockTypeDescription());
    m_oneTimeCard->setVisible(m_model.blockType() == BlockType::oneTime);
    m_sessionDuration->refresh();
    m_oneTimeOptions->refresh();

    m_groupPill->setText(m_model.selectedGroupPillText());
    const RecurringMode mode = m_model.recurringMode();
    m_modeSelector->setSelectedValue(static_cast<int>(BlockSheetModel::allRecurringModes().indexOf(mode)));
    m_modeDescription->setVisible(mode != RecurringMode::scheduled);
    // In scheduled mode this also yields the usage-limit sentence, but the label is hidden then,
    // so nobody sees it.
    m_modeDescription->setText(mode == RecurringMode::always
                                   ? QStringLiteral("App group will always be blocked.")
                                   : QStringLiteral("Apps will be blocked after the daily usage limit"));
    m_schedule->setVisible(mode == RecurringMode::scheduled);
    {
        // setTime() would otherwise send timeChanged and hand the model its own time back as if
        // the user had chosen it. A picker with the focus is skipped, since the user may be
        // halfway through changing it and its changes reach the model by themselves.
        const QSignalBlocker startBlocker(m_startTime);
        const QSignalBlocker endBlocker(m_endTime);
        if (!m_startTime->hasFocus())
            m_startTime->setTime(m_model.recurringStartTime());
        if (!m_endTime->hasFocus())
            m_endTime->setTime(m_model.recurringEndTime());
    }
    m_usageLimit->setVisible(mode == RecurringMode::usageLimit);
    m_usageLimit->refresh();
    m_recurringOptions->refresh();

    m_back->setVisible(!choosing);
    m_primary->setText(m_model.primaryButtonTitle());
    m_primary->setEnabled(m_model.isPrimaryButtonEnabled());
    // Two of the measures depend on the step, 40 and 12 while choosing against 36 and 10 while
    // configuring, so they are passed anew on each refresh.
    m_footer->setCentredPrimary(m_primary, choosing ? 40 : 36, choosing ? 12 : 10, 420, 10);

    // These follow the visibility changes above on purpose: the focus goes only to a visible
    // field, and the popover is placed below a button of the step now showing. The group's sheet
    // comes last, when this one is up to date.
    refreshStrictModeInfo();
    refreshFocus();
    openGroupSheetIfAsked();
}

void BlockSheet::refreshGroupPicker()
{
    // Emptying and refilling the list would otherwise announce selections that exist only in
    // between.
    const QSignalBlocker blocker(m_groupPicker);
    const QList<AppGroup> groups = m_model.sortedAppGroups();
    // Compares ids and names position by position, so an unchanged list is not rebuilt at every
    // refresh. A renamed group keeps its id but differs in its text, and a changed order differs
    // at the first moved entry; both lead to a rebuild.
    bool same = m_groupPicker->count() == groups.size();
    for (qsizetype i = 0; same && i < groups.size(); ++i) {
        same = m_groupPicker->itemData(static_cast<int>(i)).toUuid() == groups.at(i).id &&
               m_groupPicker->itemText(static_cast<int>(i)) == groups.at(i).name;
    }
    if (!same) {
        m_groupPicker->clear();
        for (const AppGroup& group : groups)
            m_groupPicker->addItem(group.name, group.id);
    }
    // A selection that names no group matches no option.
    const std::optional<QUuid> selection = m_model.groupSelection();
    m_groupPicker->setCurrentIndex(selection ? m_groupPicker->findData(*selection) : -1);
}

// Makes the popover match the model's flag in both directions, and does nothing when they agree
// already.
void BlockSheet::refreshStrictModeInfo()
{
    if (!m_model.isStrictModeInfoPresented()) {
        if (m_strictInfo->isVisible())
            m_strictInfo->hide();
        return;
    }
    // Refreshes can come while the explanation is open; it is then left where it is instead of
    // being shown again.
    if (m_strictInfo->isVisible())
        return;
    // Each step has its own info button, and the popover must hang from the one in view.
    StrictAndBreaksView* shown = m_model.step() == Step::choose ? m_oneTimeOptions : m_recurringOptions;
    m_strictInfo->showBelow(shown->infoButton());
}

// Moves the keyboard focus to the duration field the model names, or out of these fields when it
// names none.
void BlockSheet::refreshFocus()
{
    const std::array<std::pair<DurationFocus, DurationStepperField*>, 4> fields{{
        {DurationFocus::sessionHours, m_sessionDuration->hoursField()},
        {DurationFocus::sessionMinutes, m_sessionDuration->minutesField()},
        {DurationFocus::usageHours, m_usageLimit->hoursField()},
        {DurationFocus::usageMinutes, m_usageLimit->minutesField()},
    }};
    // Taken as a copy before the loop, because focusing a field makes it report back and write the
    // model's focus while the loop is still running.
    const std::optional<DurationFocus> focus = m_model.durationFocus();
    for (const auto& [value, field] : fields) {
        // Either order of fields ends well. Going from hours to minutes, the hours field first
        // gives the focus up to the sheet and the minutes field then takes it; going back, the
        // hours field takes it at once and the minutes field no longer has it when its turn comes.
        // With no focus named, a focused field matches nothing and loses it to the sheet.
        if (focus == value && !field->hasFieldFocus() && field->isVisible())
            field->field()->setFocus(Qt::OtherFocusReason);
        else if (focus != value && field->hasFieldFocus())
            setFocus(Qt::OtherFocusReason);
    }
}

// Opens the sheet for the group the model wants edited. It runs at each refresh, so an open sheet
// must stop it from opening a second one.
void BlockSheet::openGroupSheetIfAsked()
{
    const std::optional<AppGroup>& group = m_model.blockSheetEditingGroup();
    if (!group || m_groupSheet)
        return;
    // A request that cannot be met is cleared, here and when the opener returns null. Left
    // standing, it would be tried again at every refresh and could open a sheet long after the
    // click.
    if (!m_openGroupSheet) {
        m_model.clearEditingGroup();
        return;
    }
    m_groupSheet = m_openGroupSheet(*group, this);
    if (!m_groupSheet) {
        m_model.clearEditingGroup();
        return;
    }
    // Both have to be reset. With the group still named, the next refresh would open the sheet
    // again; with the pointer still set, the check at the top could hold off the next request.
    connect(m_groupSheet, &QDialog::finished, this, [this] {
        m_groupSheet = nullptr;
        m_model.clearEditingGroup();
    });
}

} // namespace vesper::ui
