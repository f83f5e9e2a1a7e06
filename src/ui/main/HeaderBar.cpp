/*
 * Builds the strip above the window's content and keeps it in step with a ContentViewModel. Clicks
 * mostly change the model only; the look follows when refresh() reads the model back and pushes
 * its state into the widgets, so refresh() can be called again at no risk of piling up state. The
 * calendar popover is tied to the model both ways: refresh() shows or hides it, and an event
 * filter reports its hiding. Both refresh() and a resize end in updateRowFit(), which drops
 * optional parts when the row is wider than the header.
 */
#include "ui/main/HeaderBar.h"

#include "tracker/AppUsageTracker.h"
#include "ui/main/AlwaysOnControl.h"
#include "ui/main/ContentViewModel.h"
#include "ui/main/MainPalette.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/IconButtonName.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/TextStyle.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace vesper::ui {

namespace {

// Both spacings are used twice, by the layouts and by the sums in updateRowFit(): hiding a part
// also frees the gap beside it, so the two uses must stay equal.
constexpr int kBrandSpacing = 12;
constexpr int kTrailingSpacing = 10;

QString colorStyle(const QColor& color)
{
    // name() writes #rrggbb, so an alpha value would be lost here.
    return QStringLiteral("color: %1;").arg(color.name());
}

/// A round control of the header: a fixed square capsule holding only an icon.
CapsuleButton* roundButton(const QString& icon, int iconSize, int side, QWidget* parent)
{
    auto* button = new CapsuleButton(parent);
    button->setIconName(icon, iconSize);
    button->setFill(palette::kCard);
    button->setPadding(0, 0);
    // The fixed side overrules the size hint, and with equal sides the capsule's radius of half
    // the shorter side draws a circle. An 18 px icon in a 36 px side is left 9 px all round.
    button->setFixedSize(side, side);
    return button;
}

} // namespace

// Builds every widget except the month view, then wires the clicks, and calls refresh() last
// because that touches the popover and the Always On control as well.
HeaderBar::HeaderBar(ContentViewModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("headerBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 20, 24, 16);
    row->setSpacing(0);

    // Brand.
    auto* brand = new QHBoxLayout;
    brand->setSpacing(kBrandSpacing);
    m_sidebarToggle = roundButton(QStringLiteral("sidebar-leading"), 18, 36, this);
    m_sidebarToggle->setObjectName(QStringLiteral("sidebarToggle"));
    // One name in both states; the tooltip says which way it goes now.
    m_sidebarToggle->setAccessibleName(QStringLiteral("Toggle Sidebar"));
    m_icon = new QLabel(this);
    if (const QString path = QStringLiteral(":/icons/clock-badge-checkmark.svg"); QFile::exists(path))
        m_icon->setPixmap(QIcon(path).pixmap(44, 44));
    // Keeps the place 44 px wide even when the icon resource is missing; updateRowFit() reads this
    // width.
    m_icon->setFixedSize(44, 44);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new QLabel(QStringLiteral("Vesperan"), this);
    m_title->setFont(styledFont(TextStyle::title2, QFont::DemiBold, FontDesign::serif));
    m_title->setStyleSheet(colorStyle(palette::kInk));
    m_tagline = new QLabel(QStringLiteral("Verazer Uvir Odurudad"), this);
    m_tagline->setFont(styledFont(TextStyle::caption, QFont::Normal, FontDesign::rounded));
    m_tagline->setStyleSheet(colorStyle(palette::kSecondaryText));
    titles->addWidget(m_title);
    titles->addWidget(m_tagline);
    m_back = new CapsuleButton(this);
    m_back->setObjectName(QStringLiteral("backToDashboard"));
    m_back->setText(QStringLiteral("Back to Dashboard"));
    m_back->setIconName(QStringLiteral("arrow-left"), 11);
    m_back->setLabelFont(styledFont(TextStyle::callout, QFont::DemiBold, FontDesign::rounded));
    m_back->setFill(palette::kAccent);
    m_back->setForeground(Qt::white);
    brand->addWidget(m_sidebarToggle);
    brand->addWidget(m_icon);
    brand->addLayout(titles);
    brand->addSpacing(8);
    brand->addWidget(m_back);

    // Dashboard controls: the mode picker and the day navigator.
    m_controls = new QWidget(this);
    auto* controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(14);
    // A segment capsule holding both halves of the mode picker.
    auto* track = new RoundedPanel(palette::kSelectedFill, RoundedPanel::kCapsule, m_controls);
    // The segments are children of the track, so an unselected one with its transparent fill shows
    // the track's colour.
    auto* segments = new QHBoxLayout(track);
    segments->setContentsMargins(3, 3, 3, 3);
    segments->setSpacing(2);
    m_normal = new CapsuleButton(track);
    m_normal->setText(QStringLiteral("Normal"));
    m_granular = new CapsuleButton(track);
    m_granular->setText(QStringLiteral("Granular"));
    for (CapsuleButton* segment : {m_normal, m_granular}) {
        segment->setPadding(14, 6);
        segments->addWidget(segment);
    }
    auto* navigator = new QHBoxLayout;
    navigator->setSpacing(4);
    m_previous = roundButton(QStringLiteral("chevron-left"), 11, 30, m_controls);
    m_previous->setForeground(palette::kMuted);
    nameIconButton(m_previous, QStringLiteral("Previous day"));
    m_date = new CapsuleButton(m_controls);
    m_date->setObjectName(QStringLiteral("dateButton"));
    m_date->setIconName(QStringLiteral("calendar"), 11);
    m_date->setIconColor(palette::kSoftAccent);
    m_date->setForeground(palette::kInk);
    m_date->setFill(palette::kCard);
    m_date->setLabelFont(styledFont(TextStyle::callout, QFont::Medium, FontDesign::serif));
    m_next = roundButton(QStringLiteral("chevron-right"), 11, 30, m_controls);
    m_next->setForeground(palette::kMuted);
    nameIconButton(m_next, QStringLiteral("Next day"));
    m_today = new CapsuleButton(m_controls);
    m_today->setText(QStringLiteral("Today"));
    m_today->setLabelFont(styledFont(TextStyle::caption, QFont::DemiBold, FontDesign::rounded));
    m_today->setFill(palette::kAccent);
    m_today->setForeground(Qt::white);
    m_today->setPadding(14, 7);
    navigator->addWidget(m_previous);
    navigator->addWidget(m_date);
    navigator->addWidget(m_next);
    navigator->addWidget(m_today);
    controls->addWidget(track);
    controls->addLayout(navigator);

    // Trailing controls.
    auto* trailing = new QHBoxLayout;
    trailing->setSpacing(kTrailingSpacing);
    m_feedback = new CapsuleButton(this);
    m_feedback->setObjectName(QStringLiteral("feedbackButton"));
    m_feedback->setText(QStringLiteral("Feedback"));
    m_feedback->setIconName(QStringLiteral("envelope"), 12);
    m_feedback->setLabelFont(styledFont(TextStyle::callout, QFont::DemiBold, FontDesign::rounded));
    m_feedback->setForeground(palette::kInk);
    m_feedback->setFill(palette::kCard);
    m_feedback->setOutline(palette::withOpacity(palette::kInk, 0.08));
    m_feedback->setToolTip(QStringLiteral("Send feedback"));
    // Takes the model itself; the header only has to pass refresh() on to it.
    m_alwaysOn = new AlwaysOnControl(m_model, this);
    trailing->addWidget(m_feedback);
    trailing->addWidget(m_alwaysOn);

    // The row keeps the icon's height when the icon gives way, so the content below never moves with the day.
    row->addStrut(44);
    row->addLayout(brand);
    // The two equal stretches centre the dashboard controls between the brand and the trailing
    // group, not in the window. With the controls hidden they still push the trailing group to the
    // right edge.
    row->addStretch(1);
    row->addWidget(m_controls);
    row->addStretch(1);
    row->addLayout(trailing);

    // The calendar popover: stays open after a pick, closes on a click outside.
    m_datePopover = new QFrame(this, Qt::Popup);
    m_datePopover->setObjectName(QStringLiteral("datePopover"));
    auto* popoverLayout = new QVBoxLayout(m_datePopover);
    popoverLayout->setContentsMargins(12, 12, 12, 12);
    // The popover keeps the window's own light colours whatever the desktop's palette.
    QPalette light = m_datePopover->palette();
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::AlternateBase, palette::kCard);
    light.setColor(QPalette::WindowText, palette::kInk);
    light.setColor(QPalette::Text, palette::kInk);
    light.setColor(QPalette::Button, palette::kCard);
    light.setColor(QPalette::ButtonText, palette::kInk);
    light.setColor(QPalette::Highlight, palette::kAccent);
    light.setColor(QPalette::HighlightedText, Qt::white);
    // Set on the popover rather than on the calendar, which does not exist yet; it inherits these
    // colours when makeCalendar() adds it as a child.
    m_datePopover->setPalette(light);
    m_datePopover->setAutoFillBackground(true);

    using Mode = ContentViewModel::TimelineMode;
    connect(m_sidebarToggle, &QAbstractButton::clicked, this, [this] { m_model.toggleSidebar(); });
    connect(m_back, &QAbstractButton::clicked, this,
            [this] { m_model.selectSection(ContentViewModel::Section::dashboard); });
    connect(m_normal, &QAbstractButton::clicked, this, [this] { m_model.setTimelineMode(Mode::normal); });
    connect(m_granular, &QAbstractButton::clicked, this, [this] { m_model.setTimelineMode(Mode::granular); });
    connect(m_previous, &QAbstractButton::clicked, this, [this] { m_model.shiftSelectedDay(-1); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { m_model.shiftSelectedDay(1); });
    connect(m_today, &QAbstractButton::clicked, this, [this] { m_model.goToToday(); });
    connect(m_date, &QAbstractButton::clicked, this,
            [this] { m_model.setDatePickerPresented(!m_model.isDatePickerPresented()); });
    connect(m_feedback, &QAbstractButton::clicked, this, &HeaderBar::feedbackRequested);
    m_datePopover->installEventFilter(this);
    // Gives the widgets their first state from the model.
    refresh();
}

// Must run once only, while m_calendar is null, as refresh() checks: another call would add a
// second calendar to the popover's layout.
void HeaderBar::makeCalendar()
{
    m_calendar = new QCalendarWidget(m_datePopover);
    m_calendar->setAccessibleName(QStringLiteral("Select date"));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_datePopover->layout()->addWidget(m_calendar);
    // clicked covers a single mouse click, activated the Enter key and a double click, so the same
    // day can be handed over more than once. Neither is sent by setSelectedDate(), so refresh()
    // can move the selection without picking a day.
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate day) { m_model.pickDay(day); });
    connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate day) { m_model.pickDay(day); });
}

// The weight changes with the selection and with it the segment's width, one reason why refresh()
// fits the row after styling.
void HeaderBar::styleSegment(CapsuleButton* segment, bool selected)
{
    segment->setLabelFont(styledFont(TextStyle::caption, selected ? QFont::DemiBold : QFont::Normal));
    segment->setForeground(selected ? palette::kInk : palette::kSecondaryText);
    segment->setFill(selected ? palette::kCard : QColor(Qt::transparent));
}

void HeaderBar::refresh()
{
    using Section = ContentViewModel::Section;
    const bool onDashboard = m_model.selectedSection() == Section::dashboard;
    m_back->setVisible(!onDashboard);
    // Hiding the container takes the mode picker and the day navigator away together.
    m_controls->setVisible(onDashboard);

    const bool open = m_model.isSidebarOpen();
    m_sidebarToggle->setForeground(open ? palette::kAccent : palette::kInk);
    const QString toggleTip = open ? QStringLiteral("Hide sidebar") : QStringLiteral("Show sidebar");
    if (m_sidebarToggle->toolTip() != toggleTip)
        m_sidebarToggle->setToolTip(toggleTip);

    styleSegment(m_normal, m_model.timelineMode() == ContentViewModel::TimelineMode::normal);
    styleSegment(m_granular, m_model.timelineMode() == ContentViewModel::TimelineMode::granular);

    m_date->setText(m_model.selectedDayTitle());
    const bool current = m_model.isViewingCurrentDay();
    // On the current day there is no later one to step to, and "Today" would lead nowhere.
    m_next->setEnabled(!current);
    m_today->setVisible(!current);

    // The popover hangs from the date button, which is hidden outside the dashboard, so the
    // model's flag alone is not enough.
    const bool pickerShown = m_model.isDatePickerPresented() && onDashboard;
    if (pickerShown && !m_calendar)
        makeCalendar();
    if (m_calendar) {
        // The model holds the start of the day as a point in time; the tracker's calendar turns it
        // into the local date the month view needs. This runs after makeCalendar(), so a new
        // calendar opens on the right day.
        const QDate shownDay = m_model.tracker().calendar().localDate(m_model.selectedDayStart());
        if (m_calendar->selectedDate() != shownDay)
            m_calendar->setSelectedDate(shownDay);
    }
    if (pickerShown) {
        // Without a visible header there is no place on screen to hang the popover from.
        if (!m_datePopover->isVisible() && isVisible()) {
            // The size must be settled first, as the move centres by the popover's width. With a
            // button 160 px wide and a popover of 300, x is 80 - 150 = -70: it starts 70 px left
            // of the button, 6 px below it.
            m_datePopover->adjustSize();
            m_datePopover->move(
                m_date->mapToGlobal(QPoint(m_date->width() / 2 - m_datePopover->width() / 2, m_date->height() + 6)));
            m_datePopover->show();
        }
    } else if (m_datePopover->isVisible()) {
        // This too sends a Hide event through eventFilter(), so leaving the dashboard with the
        // picker open also tells the model it is closed.
        m_datePopover->hide();
    }
    m_alwaysOn->refresh();
    // Last, because the day title, "Today" and the back button set above all change the width the
    // row asks for.
    updateRowFit();
}

// Only watches: the event goes on to the base class and the popover hides as usual.
bool HeaderBar::eventFilter(QObject* watched, QEvent* event)
{
    // A click outside closes the popover; the model follows.
    if (watched == m_datePopover && event->type() == QEvent::Hide)
        m_model.setDatePickerPresented(false);
    return QWidget::eventFilter(watched, event);
}

void HeaderBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateRowFit();
}

// Chooses which optional parts are shown from the present width alone. They give way in the order
// listed, and come back in reverse as the header widens.
void HeaderBar::updateRowFit()
{
    // Until its layout gives it a width the header has a stand-in one: the fit is made at the first.
    if (!testAttribute(Qt::WA_Resized))
        return;
    // The wide row with "Feedback" when it fits, else the same row without it. Beside an open sidebar the column
    // is 900 px wide, too narrow for the day navigator with "Today" and a long day title: the application's icon
    // and then the tagline give way too, before any control would be squeezed below its size and cut. The widths
    // are added up rather than tried, as showing a part lays the row out again at once.
    const struct
    {
        QWidget* part;
        int width;
    } givesWay[] = {
        {m_feedback, m_feedback->sizeHint().width() + kTrailingSpacing},
        {m_icon, m_icon->width() + kBrandSpacing},
        {m_tagline, std::max(0, m_tagline->sizeHint().width() - m_title->sizeHint().width())},
    };
    // The layout leaves hidden parts out of its hint, so their widths are added back to get the
    // full row. The total is then the same whichever parts are showing now, and the choice does
    // not flip between calls.
    int row = layout()->sizeHint().width();
    for (const auto& [part, partWidth] : givesWay)
        row += part->isVisible() ? 0 : partWidth;
    for (const auto& [part, partWidth] : givesWay) {
        // For a header of 900 and a full row of 1060, with "Feedback" at 130 and the icon at 56:
        // 1060 is too wide, so "Feedback" goes, leaving 930; the icon goes, leaving 874; that
        // fits, and the tagline stays.
        const bool fits = row <= width();
        if (part->isVisible() != fits)
            part->setVisible(fits);
        if (!fits)
            row -= partWidth;
    }
}

} // namespace vesper::ui
