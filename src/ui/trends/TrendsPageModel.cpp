#include "ui/trends/TrendsPageModel.h"

#include "agent/OpenAIResponsesClient.h"
#include "tracker/AppUsageTracker.h"
#include "trends/ProductivityTargets.h"
#include "ui/trends/AutoLabelPlan.h"

namespace vesper::ui {

namespace {

/// What the tracker's rules block now: a target they name is distracting by default.
trends::DefaultLabelSources defaultLabelSources(const AppUsageTracker& tracker)
{
    return trends::defaultLabelSources(tracker.blockedApps(), tracker.hardBlockTargets(), tracker.blockedWebsites(),
                                       tracker.appGroups());
}

} // namespace

TrendsPageModel::TrendsPageModel(AppUsageTracker& tracker, account::AuthSessionManager& authSession, QObject* parent)
    : QObject(parent), m_tracker(tracker), m_authSession(authSession)
{
    connect(&m_tracker, &AppUsageTracker::publishedFieldChanged, this, &TrendsPageModel::trackerFieldChanged);
}

const std::optional<ProductivityTrendsSnapshot>& TrendsPageModel::snapshot() const
{
    return m_tracker.productivityTrendsSnapshot();
}

ProductivityTrendsRange TrendsPageModel::range() const
{
    return m_tracker.productivityTrendsRange();
}

ProductivityLabel TrendsPageModel::label(const QString& identifier) const
{
    return m_tracker.trends().label(identifier);
}

void TrendsPageModel::chooseRange(ProductivityTrendsRange range)
{
    m_tracker.trends().setRange(range, m_tracker.now());
}

void TrendsPageModel::chooseLabel(ProductivityLabel label, const QString& identifier)
{
    m_tracker.trends().setLabel(label, identifier, m_tracker.now());
}

void TrendsPageModel::showLabelManager()
{
    setShowingLabelManager(true);
}

void TrendsPageModel::setShowingLabelManager(bool showing)
{
    if (m_frame.showingLabelManager == showing)
        return;
    m_frame.setShowingLabelManager(showing);
    emit changed();
}

void TrendsPageModel::pageAppeared()
{
    if (m_shown)
        return;
    m_shown = true;
    m_tracker.trends().refreshIfDue(m_tracker.now(), false);
    if (const auto& current = snapshot()) {
        m_seenGeneratedAt = current->generatedAt;
        autoLabelTopTargetsIfNeeded(*current);
    }
    emit changed();
}

void TrendsPageModel::pageDisappeared()
{
    m_shown = false;
}

void TrendsPageModel::trackerFieldChanged(tracker::Field field)
{
    switch (field) {
    case tracker::Field::ProductivityTrendsSnapshot:
    case tracker::Field::ProductivityTrendsRange:
    case tracker::Field::ProductivityLabels:
        emit changed();
        break;
    default:
        break;
    }
    if (!m_shown)
        return;
    if (field == tracker::Field::LastRefresh) {
        m_tracker.trends().refreshIfDue(m_tracker.now(), false);
    } else if (field == tracker::Field::ProductivityTrendsSnapshot) {
        const auto& current = snapshot();
        const std::optional<Date> generatedAt = current ? std::optional<Date>(current->generatedAt) : std::nullopt;
        if (generatedAt == m_seenGeneratedAt)
            return;
        m_seenGeneratedAt = generatedAt;
        if (current)
            autoLabelTopTargetsIfNeeded(*current);
    }
}

void TrendsPageModel::autoLabelTopTargetsIfNeeded(const ProductivityTrendsSnapshot& snapshot)
{
    if (snapshot.lifetimeTrackedDuration < snapshot.minimumTrackedDuration)
        return;
    // Without the adult-site list adult hosts are not recognised and would reach the model by name: the labelling
    // waits, as the usage tools do.
    if (m_tracker.timeline().adultSiteListUnavailableText())
        return;
    // Copied: the merge below rebuilds the snapshot the caller may be holding.
    const QList<ProductivityTarget> topTargets = snapshot.topTargets;
    const QList<ProductivityTarget> candidates = unlabelledTargets(topTargets, m_tracker.productivityLabels());
    if (candidates.isEmpty())
        return;
    const LabelMap blocked = distractingDefaults(candidates, defaultLabelSources(m_tracker));
    if (!blocked.isEmpty())
        m_tracker.trends().applyLabels(blocked, false, m_tracker.now());
    const QList<ProductivityTarget> remaining = unlabelledTargets(candidates, m_tracker.productivityLabels());
    if (remaining.isEmpty())
        return;
    const QString fingerprint = autoLabelFingerprint(remaining);
    if (m_frame.lastAutoLabelFingerprint == fingerprint)
        return;
    m_frame.lastAutoLabelFingerprint = fingerprint;
    runAutoLabeling(QPointer<TrendsPageModel>(this), remaining);
}

QCoro::Task<> TrendsPageModel::runAutoLabeling(QPointer<TrendsPageModel> page, QList<ProductivityTarget> targets)
{
    page->m_frame.isAutoLabeling = true;
    emit page->changed();
    // The labels outlive the page: a page closed meanwhile is left alone, but its tracker still takes them.
    const QPointer<AppUsageTracker> tracker(&page->m_tracker);

    // Kept in this frame: the request refers to the client while it is in flight.
    const agent::OpenAIResponsesClient client;
    std::optional<LabelMap> fromModel;
    try {
        fromModel = co_await client.classifyTrendTargets(targets, page->m_authSession);
    } catch (...) {
        // Any failure, of the service or of the reply, falls back to the built-in labels; it is not shown.
    }
    if (tracker) {
        const trends::DefaultLabelSources sources = defaultLabelSources(*tracker);
        tracker->trends().applyLabels(fromModel ? completedLabels(targets, *fromModel, sources)
                                                : defaultLabels(targets, sources),
                                      false, tracker->now());
    }
    if (!page)
        co_return;
    page->m_frame.autoLabelingStatus = fromModel ? std::nullopt : std::optional<QString>(kFallbackStatus);
    page->m_frame.isAutoLabeling = false;
    emit page->changed();
}

} // namespace vesper::ui
