/*
 * Holds the main window's view state (section, sidebar, popovers, timeline mode) and passes
 * everything about usage, rules and errors on to the tracker. Views call its setters and read it
 * again on changed(), which is emitted for its own changes and for each published field of the
 * tracker. Setters that find nothing new return without a signal, which stops views and model from
 * triggering each other endlessly. Error messages are also cleared after a delay, through a timer
 * tied to the text it was started for.
 */
#include "ui/main/ContentViewModel.h"

#include "platform/KeyValueStore.h"
#include "tracker/AppUsageTracker.h"

#include <QLocale>

#include <algorithm>

namespace vesper::ui {

namespace {

// A missing or unreadable value gives the fallback, and the result is held to 0.3 to 0.7: a stored
// "0.9" is read as 0.7.
double storedFraction(platform::KeyValueStore* settings, const QString& key, double fallback)
{
    double value = fallback;
    if (settings) {
        bool ok = false;
        const double stored = settings->string(key).value_or(QString()).toDouble(&ok);
        if (ok)
            value = stored;
    }
    return std::clamp(value, 0.3, 0.7);
}

} // namespace

ContentViewModel::ContentViewModel(AppUsageTracker& tracker, platform::KeyValueStore* settings, QObject* parent)
    : QObject(parent), m_tracker(tracker), m_settings(settings)
{
    m_errorClear.setSingleShot(true);
    connect(&m_errorClear, &QTimer::timeout, this, [this] {
        // Cleared only when the text is still the one the wait was for.
        if (m_errorShown && m_tracker.errorMessage() == m_errorShown)
            m_tracker.setErrorMessage(std::nullopt);
    });
    connect(&m_tracker, &AppUsageTracker::publishedFieldChanged, this, [this](AppUsageTracker::Field field) {
        if (field == AppUsageTracker::Field::ErrorMessage)
            restartErrorClear();
        emit changed();
    });
    // Picks up an error the tracker already had before the connection was made.
    restartErrorClear();
}

ContentViewModel::~ContentViewModel()
{
    // The timer ends with this object, so a message still waiting to be cleared is cleared now;
    // otherwise it would stay in the tracker.
    if (m_errorClear.isActive() && m_errorShown && m_tracker.errorMessage() == m_errorShown)
        m_tracker.setErrorMessage(std::nullopt);
}

double ContentViewModel::dashboardLeftTopFraction() const
{
    return storedFraction(m_settings, kLeftTopFractionKey, 0.67);
}

double ContentViewModel::dashboardRightTopFraction() const
{
    return storedFraction(m_settings, kRightTopFractionKey, 0.42);
}

void ContentViewModel::setDashboardLeftTopFraction(double fraction)
{
    storeFraction(kLeftTopFractionKey, fraction);
}

void ContentViewModel::setDashboardRightTopFraction(double fraction)
{
    storeFraction(kRightTopFractionKey, fraction);
}

void ContentViewModel::storeFraction(const QString& key, double fraction)
{
    if (!m_settings)
        return;
    // The shortest text that reads back as the same number, so 0.67 is stored as "0.67" and
    // comparing texts is enough to spot an unchanged value. The range is applied on reading, not
    // here.
    const QString text = QString::number(fraction, 'g', QLocale::FloatingPointShortest);
    if (m_settings->string(key) == text)
        return;
    m_settings->setString(key, text);
    emit changed();
}

void ContentViewModel::setTimelineMode(TimelineMode mode)
{
    if (m_timelineMode == mode)
        return;
    m_timelineMode = mode;
    emit changed();
}

void ContentViewModel::selectSection(Section section)
{
    if (m_selectedSection == section)
        return;
    m_selectedSection = section;
    // The date popover belongs to the dashboard's header.
    m_isDatePickerPresented = m_isDatePickerPresented && section == Section::dashboard;
    emit changed();
}

void ContentViewModel::toggleSidebar()
{
    m_isSidebarOpen = !m_isSidebarOpen;
    emit changed();
}

void ContentViewModel::setDatePickerPresented(bool presented)
{
    if (m_isDatePickerPresented == presented)
        return;
    m_isDatePickerPresented = presented;
    emit changed();
}

void ContentViewModel::setAlwaysOnInfoPresented(bool presented)
{
    if (m_isAlwaysOnInfoPresented == presented)
        return;
    m_isAlwaysOnInfoPresented = presented;
    emit changed();
}

Date ContentViewModel::selectedDayStart() const
{
    return m_tracker.day().dayStart(m_tracker.selectedDate());
}

QString ContentViewModel::selectedDayTitle() const
{
    // The title takes the date on which the tracker's day starts, which need not be the calendar
    // date of the selected instant.
    const QDate day = m_tracker.calendar().localDate(selectedDayStart());
    return QLocale().toString(day, QStringLiteral("MMMM d, yyyy"));
}

bool ContentViewModel::isViewingCurrentDay() const
{
    // Compared by the tracker's own day rule rather than by calendar date.
    return m_tracker.day().isSameDay(m_tracker.selectedDate(), m_tracker.now());
}

void ContentViewModel::shiftSelectedDay(int days)
{
    // The new date has to be in place before the reload, which is for the day now selected.
    m_tracker.setSelectedDate(m_tracker.calendar().addingDays(m_tracker.selectedDate(), days));
    m_tracker.reloadUsage(true, true);
}

void ContentViewModel::goToToday()
{
    m_tracker.setSelectedDate(m_tracker.now());
    m_tracker.reloadUsage(true, true);
}

void ContentViewModel::pickDay(QDate day)
{
    // The date's calendar start is turned into the tracker's boundary instant for that day, so the
    // selection follows the tracker's days.
    m_tracker.setSelectedDate(m_tracker.day().boundaryInstant(m_tracker.calendar().startOfDay(day)));
    m_tracker.reloadUsage(true, true);
}

bool ContentViewModel::isAlwaysOnEffective() const
{
    return m_tracker.rules().isAlwaysOnEffective();
}

bool ContentViewModel::isAlwaysOnLocked() const
{
    return m_tracker.rules().hasAlwaysOnProtection(m_tracker.now());
}

QString ContentViewModel::alwaysOnInfoTitle() const
{
    return isAlwaysOnLocked() ? QStringLiteral("Always On Locked") : QStringLiteral("Always On");
}

QString ContentViewModel::alwaysOnInfoBody() const
{
    return m_tracker.rules().alwaysOnExplanationText();
}

void ContentViewModel::toggleAlwaysOn()
{
    const bool effective = isAlwaysOnEffective();
    // While protections hold it on, a toggle explains the lock instead of changing the rule.
    if (isAlwaysOnLocked() && effective) {
        setAlwaysOnInfoPresented(true);
        return;
    }
    // The new setting is the opposite of the effective state, the one the switch shows. The
    // enforcement timer is then updated from the changed rules.
    m_tracker.rules().setAlwaysOnEnabled(!effective);
    m_tracker.loop().updateHardEnforcementTimer(m_tracker.now());
    emit changed();
}

std::optional<QString> ContentViewModel::errorMessage() const
{
    return m_tracker.errorBannerText();
}

void ContentViewModel::dismissErrorBanner()
{
    m_tracker.dismissErrorBanner();
}

void ContentViewModel::handleActivation()
{
    m_tracker.loop().handleDayRolloverIfNeeded();
}

// Starts, keeps or stops the wait. If "A" is reported twice, the first wait runs on; if "B"
// follows, a full new wait starts; no message stops the timer.
void ContentViewModel::restartErrorClear()
{
    const std::optional<QString> message = m_tracker.errorMessage();
    // The wait is keyed by the text: the same text again keeps its wait, a new one starts its own.
    if (message == m_errorShown && (m_errorClear.isActive() || !message))
        return;
    m_errorShown = message;
    if (message)
        m_errorClear.start(m_errorClearDelay);
    else
        m_errorClear.stop();
}

int ContentViewModel::sidebarWidth(int contentWidth, bool open)
{
    if (!open)
        return 0;
    // Gives the sidebar what the content has beyond 900 pixels, within 72 to 220: 972 wide gives
    // 72, 1000 gives 100, and 1120 or more gives 220.
    return std::min(std::max(contentWidth - 900, 72), 220);
}

} // namespace vesper::ui
