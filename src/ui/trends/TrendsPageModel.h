#pragma once

#include "model/ProductivityValues.h"
#include "tracker/PublishedFields.h"
#include "trends/TrendsTexts.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vesper {
class AppUsageTracker;
namespace account {
class AuthSessionManager;
}
} // namespace vesper

namespace vesper::ui {

/// The trends page without widgets: the tracker's snapshot, range and labels as the page reads them, the page's own
/// state (the label manager, the automatic labelling), and the refreshes and labelling the page starts. It acts on
/// the tracker's changes only while the page is shown; what it started keeps its course while it is hidden.
class TrendsPageModel : public QObject
{
    Q_OBJECT

public:
    static inline const QString kFallbackStatus =
        QStringLiteral("AI auto-labeling was unavailable, so Vesperan used its default labels.");

    TrendsPageModel(AppUsageTracker& tracker, account::AuthSessionManager& authSession, QObject* parent = nullptr);

    AppUsageTracker& tracker() const { return m_tracker; }
    const trends::TrendsViewFrame& frame() const { return m_frame; }
    const std::optional<ProductivityTrendsSnapshot>& snapshot() const;
    ProductivityTrendsRange range() const;
    /// The stored label of the target; neutral when it has none.
    ProductivityLabel label(const QString& identifier) const;

    /// A new range is built at once; the current one is only refreshed when due.
    void chooseRange(ProductivityTrendsRange range);
    /// Stores the user's label, which rebuilds the snapshot.
    void chooseLabel(ProductivityLabel label, const QString& identifier);
    void showLabelManager();
    void setShowingLabelManager(bool showing);

    /// The page came on screen: a refresh when due, then the labelling of the snapshot's new top targets.
    void pageAppeared();
    void pageDisappeared();
    bool isShown() const { return m_shown; }

    /// Labels the snapshot's unlabelled top targets: the blocked ones distracting at once, the rest through the
    /// model, each distinct set once while the page lives. Nothing while the snapshot is still locked.
    void autoLabelTopTargetsIfNeeded(const ProductivityTrendsSnapshot& snapshot);

signals:
    /// Anything the page shows changed.
    void changed();

private:
    void trackerFieldChanged(tracker::Field field);
    /// Asks the model for the targets' labels and applies them without overwriting; falls back to the built-in
    /// labels when the request fails. A page gone meanwhile is not touched; its tracker still takes the labels.
    static QCoro::Task<> runAutoLabeling(QPointer<TrendsPageModel> page, QList<ProductivityTarget> targets);

    AppUsageTracker& m_tracker;
    account::AuthSessionManager& m_authSession;
    trends::TrendsViewFrame m_frame;
    bool m_shown = false;
    /// The generation time of the snapshot last seen, to notice a new one.
    std::optional<Date> m_seenGeneratedAt;
};

} // namespace vesper::ui
