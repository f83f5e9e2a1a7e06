#pragma once

#include "model/Calendar.h"
#include "platform/Date.h"
#include "tracking/TimelineCondensation.h"
#include "ui/main/DayTimelineLayout.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QMessageBox;
class QScrollArea;

namespace vesper::ui {

class TimelineWebsiteIconStore;

/// The painted content of the day timeline: hour marks and one block per stretch of use. It paints only the area
/// that is exposed, works out its geometry once per change of content or width, and answers hover and tap by hit
/// tests; no block is a widget of its own.
class DayTimelineCanvas : public QWidget
{
    Q_OBJECT

public:
    DayTimelineCanvas(Calendar calendar, std::function<Date()> now, TimelineWebsiteIconStore& iconStore,
                      QWidget* parent = nullptr);

    void setContent(QList<TimelineDisplayBlock> blocks, DateInterval dayInterval, double zoomScale,
                    timeline::HoverDetailMode mode);

    const QList<TimelineDisplayBlock>& blocks() const { return m_blocks; }
    DateInterval dayInterval() const { return m_dayInterval; }
    double zoomScale() const { return m_zoomScale; }
    timeline::HoverDetailMode hoverDetailMode() const { return m_mode; }
    timeline::HourRange hourRange() const { return m_range; }
    double hourHeight() const { return m_hourHeight; }
    /// The labels of the hour marks, top to bottom.
    const QStringList& hourLabels() const { return m_hourLabels; }
    /// The block's frame in this widget.
    QRectF blockFrame(qsizetype index) const;
    const timeline::BlockGeometry& blockGeometry(qsizetype index) const { return m_geometry.at(index); }
    QColor blockColour(qsizetype index) const { return m_colours.at(index); }
    QString hoverText(qsizetype index) const;
    /// The time range a card shows when it is high enough.
    QString timeRangeText(qsizetype index) const;
    /// The topmost block at the point, if any.
    std::optional<qsizetype> blockAt(const QPointF& point) const;
    std::optional<QUuid> hoveredBlockID() const { return m_hoveredBlockID; }
    /// The height of the hour rows with the insets.
    int contentHeight() const;

signals:
    void nsfwBlockTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    /// What stands in a block's icon box, worked out once per target and content.
    struct TargetIcon
    {
        std::optional<QString> host;
        std::optional<QPixmap> appIcon;
        bool hasNoIcon = false;

        bool operator==(const TargetIcon& other) const
        {
            return host == other.host && hasNoIcon == other.hasNoIcon &&
                   appIcon.has_value() == other.appIcon.has_value() &&
                   (!appIcon || appIcon->cacheKey() == other.appIcon->cacheKey());
        }
    };

    void relayout();
    void updatePointer(const std::optional<QPointF>& point);
    QRectF hoverBadgeRect(qsizetype index) const;
    void updateBlockArea(const std::optional<QUuid>& id);
    std::optional<qsizetype> indexOf(const QUuid& id) const;

    void paintHourMark(QPainter& painter, int hourIndex, const QRectF& exposed) const;
    void paintBlock(QPainter& painter, qsizetype index, bool hovered, QSet<QString>& missingFavicons);
    void paintLine(QPainter& painter, const QRectF& frame, const QColor& colour) const;
    void paintCard(QPainter& painter, qsizetype index, bool hovered, QSet<QString>& missingFavicons);
    void paintIcon(QPainter& painter, const QRectF& box, const TimelineDisplayBlock& block,
                   QSet<QString>& missingFavicons);
    void paintHoverBadge(QPainter& painter, qsizetype index) const;
    /// A rounded, scaled copy of an icon, made once per source and size.
    const QPixmap& roundedIcon(const QString& key, const QPixmap& source, int pixels);
    const QPixmap& symbol(const QString& name, int pixels);

    Calendar m_calendar;
    std::function<Date()> m_now;
    TimelineWebsiteIconStore& m_iconStore;

    QList<TimelineDisplayBlock> m_blocks;
    DateInterval m_dayInterval;
    double m_zoomScale = 1;
    timeline::HoverDetailMode m_mode = timeline::HoverDetailMode::secondaryMostUsed;

    timeline::HourRange m_range;
    double m_hourHeight = timeline::kBaseHourHeight;
    Date m_firstMark;
    double m_blockColumnWidth = timeline::kMinimumBlockColumnWidth;
    QStringList m_hourLabels;
    QList<timeline::BlockGeometry> m_geometry;
    QList<QColor> m_colours;
    mutable QHash<QUuid, QString> m_timeRanges;
    QHash<QString, TargetIcon> m_targetIcons;
    QHash<QString, QPixmap> m_iconCache;

    QSet<qsizetype> m_underPointer;
    std::optional<QUuid> m_hoveredBlockID;
    std::optional<qsizetype> m_pressedBlock;
};

/// One day of usage as a vertical, scrollable timeline on its rounded frame, with the empty state over it and the
/// NSFW history note. It owns its favicon store; application icons come from the process's cache.
class DayTimelineView : public QWidget
{
    Q_OBJECT

public:
    using HoverDetailMode = timeline::HoverDetailMode;

    static inline const QString kEmptyText = QStringLiteral("No activity for this day");
    /// The Normal view leaves out stretches of use shorter than ten minutes; a day with only those had activity.
    static inline const QString kOnlyShortActivityText =
        QStringLiteral("Only short activity this day. Granular shows every session.");

    static const QString& emptyText(bool hasLeftOutActivity)
    {
        return hasLeftOutActivity ? kOnlyShortActivityText : kEmptyText;
    }

    DayTimelineView(Calendar calendar, std::function<Date()> now, QWidget* parent = nullptr);
    ~DayTimelineView() override;

    /// hasLeftOutActivity: the day had use that these blocks leave out (the Normal view's short stretches), so an
    /// empty list does not mean no activity.
    void setContent(QList<TimelineDisplayBlock> blocks, DateInterval dayInterval, double zoomScale,
                    HoverDetailMode mode, bool hasLeftOutActivity = false);

    /// The process's application icon, 32 × 32, for a bundle identifier; nothing for websites and unknown ones.
    static std::optional<QPixmap> appIcon(const QString& bundleIdentifier);

    DayTimelineCanvas* canvas() const { return m_canvas; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    TimelineWebsiteIconStore& websiteIconStore() const { return *m_iconStore; }
    bool isEmptyStateShown() const;
    /// What the empty state says.
    QString emptyStateText() const;
    /// The lines the empty state draws its text on at its width.
    QStringList emptyStateLines() const;
    /// Where the empty state's icon and text stand, in this view.
    QRect emptyStateMessageRect() const;
    bool showsNSFWHistoryInfo() const { return m_showsNSFWHistoryInfo; }
    /// The "NSFW history" alert while it is open.
    QMessageBox* nsfwHistoryAlert() const { return m_alert; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showNSFWHistoryInfo();
    void placeEmptyState();

    TimelineWebsiteIconStore* m_iconStore;
    QScrollArea* m_scrollArea;
    DayTimelineCanvas* m_canvas;
    QWidget* m_emptyState;
    QMessageBox* m_alert = nullptr;
    bool m_showsNSFWHistoryInfo = false;
};

} // namespace vesper::ui
