/*
 * Shows the trends page on a painted rounded panel and keeps it in step with its TrendsPageModel.
 * Control runs in a loop: the range picker and the labels button only tell the model, and its
 * changed signal schedules refreshNow(), which brings the header, the stacked states and the label
 * manager in line with it. Showing and hiding the page tell the model when it appears and
 * disappears. The sections are rebuilt only when the snapshot differs from the one last built
 * from. At the end, a helper object puts off making the page until its pane is first shown or a
 * caller asks for it.
 */
#include "ui/trends/TrendsView.h"

#include "tracker/AppUsageTracker.h"
#include "ui/trends/LabelManagerSheet.h"
#include "ui/trends/TrendsCharts.h"
#include "ui/trends/TrendsPageContent.h"
#include "ui/trends/TrendsPalette.h"
#include "ui/trends/TrendsSections.h"
#include "ui/widgets/BusyIndicator.h"
#include "ui/widgets/CapsuleButton.h"
#include "ui/widgets/CardShadow.h"
#include "ui/widgets/PlainTextLabel.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/TextStyle.h"
#include "ui/widgets/TintedIcon.h"
#include "ui/widgets/TransparentScrollArea.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace vesper::ui {

namespace tp = trendspalette;

namespace {

// Serves both as the header's layout spacing and as the gap fitPill() adds for a hidden pill, so
// the two uses must keep the same value.
constexpr int kHeaderSpacing = 10;
constexpr int kPanelRadius = 20;
/// Room around the panel for its shadow: 10 points of blur, 4 down.
constexpr QMargins kShadowRoom{6, 4, 6, 12};

// The order here is the order of the picker's entries: a combo index is also an index into this
// table, both when the user chooses and when refreshNow() selects.
const std::pair<ProductivityTrendsRange, const char*> kRanges[] = {
    {ProductivityTrendsRange::sevenDays, "7 Days"},
    {ProductivityTrendsRange::thirtyDays, "30 Days"},
    {ProductivityTrendsRange::ninetyDays, "90 Days"},
    {ProductivityTrendsRange::allTime, "All Time"},
};

QFont rounded(TextStyle style, QFont::Weight weight = QFont::Normal)
{
    return styledFont(style, weight, FontDesign::rounded);
}

QWidget* loadingState()
{
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("trendsLoading"));
    auto* layout = new QVBoxLayout(widget);
    layout->setSpacing(8);
    layout->addStretch();
    layout->addWidget(new BusyIndicator(tp::kSecondaryText), 0, Qt::AlignHCenter);
    QLabel* text =
        plainTextLabel(QStringLiteral("Loading trend data..."), rounded(TextStyle::callout), tp::kSecondaryText);
    text->setObjectName(QStringLiteral("loadingText"));
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    return widget;
}

/// The tracked-time pill: asks for its full width but lets the header go narrower, which then drops it.
class PillLabel : public QLabel
{
public:
    // With QLabel's own minimum, the pill's text would count towards the header's least width, and
    // the header could not get narrow enough for fitPill() to drop it. The size hint stays whole,
    // as fitPill() measures by it.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
};

} // namespace

TrendsHeader::TrendsHeader(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("trendsHeader"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kHeaderSpacing);
    auto* symbol = new QLabel;
    symbol->setPixmap(tintedIcon(QStringLiteral("chart-line-uptrend"), tp::kAccent, 16));
    layout->addWidget(symbol);
    layout->addWidget(plainTextLabel(
        QStringLiteral("Trends"), styledFont(TextStyle::title3, QFont::DemiBold, FontDesign::serif), tp::kPrimaryText));
    layout->addStretch();

    m_range = new QComboBox;
    m_range->setObjectName(QStringLiteral("rangePicker"));
    m_range->setAccessibleName(QStringLiteral("Time range"));
    m_range->setFixedWidth(110);
    for (const auto& [range, title] : kRanges)
        m_range->addItem(QString::fromLatin1(title));
    layout->addWidget(m_range);

    m_labels = new CapsuleButton;
    m_labels->setObjectName(QStringLiteral("labelsButton"));
    m_labels->setText(QStringLiteral("Productivity labels"));
    m_labels->setIconName(QStringLiteral("slider-horizontal"), 12);
    m_labels->setLabelFont(styledFont(TextStyle::caption, QFont::Medium));
    m_labels->setFill(tp::kCard);
    m_labels->setOutline(tp::withOpacity(tp::kBorder, 0.25));
    m_labels->setForeground(tp::kPrimaryText);
    m_labels->setPadding(9, 4);
    layout->addWidget(m_labels);

    m_pill = new PillLabel;
    showPlainText(m_pill, QString(), rounded(TextStyle::caption, QFont::Medium), tp::kSecondaryText);
    m_pill->setObjectName(QStringLiteral("trackedPill"));
    // The padding set here is part of the pill's size hint, which is why fitPill() polishes the
    // label before it measures.
    m_pill->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; padding: 4px 10px; }")
            .arg(tp::kSecondaryText.name(), tp::kTrack.name()));
    // Starts hidden, until fitPill() finds both a text and the room for it.
    m_pill->hide();
    layout->addWidget(m_pill);
}

void TrendsHeader::setTrackedText(const std::optional<QString>& text)
{
    // Kept apart from the pill's visibility, because a hidden pill may have no text or just no
    // room; with this flag a later widening can bring it back.
    m_hasPillText = text.has_value();
    m_pill->setText(text.value_or(QString()));
    fitPill();
}

void TrendsHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitPill();
}

void TrendsHeader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Texts set and resizes made while the header was hidden were not measured, so the pill is
    // settled here.
    fitPill();
}

void TrendsHeader::fitPill()
{
    // Measuring the row costs milliseconds; a page made at the window's start may never be shown. It is measured
    // once shown.
    if (!isVisible())
        return;
    // The row's own measure, with the pill added where it is hidden now. The pill's padding comes from its style
    // sheet, which a pill never shown has not taken yet.
    m_pill->ensurePolished();
    // A visible pill is already in the layout's hint, a hidden one is not, so both cases compare
    // the same total and the pill does not flicker at the limit. If the row without it asks for
    // 400 and the pill for 90, needed is 400 + 90 + 10 = 500: the pill shows at a width of 500 and
    // goes at 499.
    int needed = layout()->sizeHint().width();
    if (m_pill->isHidden())
        needed += m_pill->sizeHint().width() + kHeaderSpacing;
    m_pill->setVisible(m_hasPillText && width() >= needed);
}

TrendsView::TrendsView(AppUsageTracker& tracker, account::AuthSessionManager& authSession, QWidget* parent)
    : QWidget(parent), m_model(new TrendsPageModel(tracker, authSession, this))
{
    setObjectName(QStringLiteral("trendsView"));
    auto* layout = new QVBoxLayout(this);
    // The shadow's room comes on top of 18 points inside the panel: 24 left and right, 22 above
    // and 30 below. paintEvent() takes off the same kShadowRoom, so content and panel stay
    // aligned.
    layout->setContentsMargins(kShadowRoom + QMargins(18, 18, 18, 18));
    layout->setSpacing(12);

    m_header = new TrendsHeader;
    layout->addWidget(m_header);
    // QComboBox emits activated only for a choice by the user, so the setCurrentIndex() in
    // refreshNow() does not come back here as a new choice.
    connect(m_header->rangePicker(), &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(std::size(kRanges)))
            m_model->chooseRange(kRanges[index].first);
    });
    connect(m_header->labelsButton(), &QAbstractButton::clicked, this, [this] { m_model->showLabelManager(); });

    m_states = new QStackedWidget;
    m_loading = loadingState();
    m_states->addWidget(m_loading);

    m_locked = new QWidget;
    m_locked->setObjectName(QStringLiteral("trendsLocked"));
    auto* lockedLayout = new QVBoxLayout(m_locked);
    lockedLayout->setContentsMargins(0, 0, 0, 0);
    auto* card = new RoundedPanel(tp::kCard, 14);
    card->setInset(0.5);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(14, 14, 14, 14);
    cardLayout->setSpacing(10);
    cardLayout->addWidget(plainTextLabel(QStringLiteral("Trends unlock after 12 hours of tracked usage."),
                                         rounded(TextStyle::subheadline, QFont::DemiBold), tp::kPrimaryText));
    m_lockedDetail = plainTextLabel(QString(), rounded(TextStyle::caption), tp::kSecondaryText);
    m_lockedDetail->setObjectName(QStringLiteral("lockedDetail"));
    m_lockedDetail->setWordWrap(true);
    cardLayout->addWidget(m_lockedDetail);
    m_unlockProgress = new UnlockProgressBar;
    cardLayout->addWidget(m_unlockProgress);
    lockedLayout->addWidget(card);
    lockedLayout->addStretch();
    m_states->addWidget(m_locked);

    m_sections = transparentScrollArea(this);
    m_sections->setObjectName(QStringLiteral("trendsSectionsScroll"));
    m_sections->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_states->addWidget(m_sections);
    layout->addWidget(m_states, 1);

    connect(m_model, &TrendsPageModel::changed, this, &TrendsView::scheduleRefresh);
    // Comes last because it touches the header and all the states made above; it gives the page
    // its first face without waiting for a change.
    refreshNow();
}

QWidget* TrendsView::currentState() const
{
    return m_states->currentWidget();
}

LabelManagerSheet* TrendsView::labelManager() const
{
    return m_sheet.data();
}

QWidget* TrendsView::sectionsContent() const
{
    return m_sections->widget();
}

void TrendsView::scheduleRefresh()
{
    m_pendingRefresh.schedule();
}

void TrendsView::refreshNow()
{
    m_pendingRefresh.done();
    const ProductivityTrendsRange range = m_model->range();
    for (int i = 0; i < int(std::size(kRanges)); ++i) {
        if (kRanges[i].first == range)
            m_header->rangePicker()->setCurrentIndex(i);
    }
    const std::optional<ProductivityTrendsSnapshot>& snapshot = m_model->snapshot();
    m_header->setTrackedText(snapshot ? std::optional<QString>(trackedPillText(*snapshot)) : std::nullopt);

    // The locked and sections cases dereference the snapshot, so trendsPageState() must answer
    // loading for an empty one.
    switch (trendsPageState(snapshot)) {
    case TrendsPageState::loading:
        m_states->setCurrentWidget(m_loading);
        break;
    case TrendsPageState::locked: {
        const LockedContent content = lockedContent(*snapshot);
        m_lockedDetail->setText(content.detail);
        m_unlockProgress->setProgress(content.progress);
        m_states->setCurrentWidget(m_locked);
        break;
    }
    case TrendsPageState::sections:
        // Compared by value, so changes that leave the snapshot equal, such as opening the label
        // manager, keep the built widgets. m_builtFrom starts empty, which makes the first
        // snapshot build; passing through loading or locked does not clear it.
        if (m_builtFrom != snapshot)
            rebuildSections(*snapshot);
        m_states->setCurrentWidget(m_sections);
        break;
    }
    syncLabelManager();
}

void TrendsView::rebuildSections(const ProductivityTrendsSnapshot& snapshot)
{
    // A new snapshot replaces the shown one whole; the reader keeps their place.
    const int scrolled = m_sections->verticalScrollBar()->value();
    // The scroll area deletes its former content here, so a pointer got earlier from
    // sectionsContent() must not be used after a rebuild.
    m_sections->setWidget(makeTrendsSections(snapshot));
    m_sections->verticalScrollBar()->setValue(scrolled);
    m_builtFrom = snapshot;
}

void TrendsView::syncLabelManager()
{
    // The model's flag decides and the sheet follows. A sheet closed by the user reports through
    // finished, which clears the flag; otherwise the next refresh would still find it set and open
    // the sheet again.
    const bool showing = m_model->frame().showingLabelManager;
    if (showing && !m_sheet) {
        m_sheet = new LabelManagerSheet(*m_model, this);
        // Deletion on closing empties the QPointer m_sheet, so labelManager() returns null again
        // and the next opening makes a new sheet.
        m_sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_sheet, &QDialog::finished, this, [this] { m_model->setShowingLabelManager(false); });
        // open() returns at once, unlike exec(), so the refresh that got here can finish.
        m_sheet->open();
    } else if (!showing && m_sheet) {
        m_sheet->close();
    }
}

void TrendsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // After the loading state has had its turn on screen.
    QTimer::singleShot(0, this, [this] {
        // The page may have been hidden again before this turn came; without the check
        // pageAppeared() would follow pageDisappeared() and leave the model taking a hidden page
        // for a shown one.
        if (isVisible())
            m_model->pageAppeared();
    });
}

void TrendsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Can come without a pageAppeared() before it, when the page is hidden before the posted call
    // has run.
    m_model->pageDisappeared();
}

void TrendsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(rect()).marginsRemoved(kShadowRoom.toMarginsF());
    // A soft shadow 4 points down, fading over 10.
    std::vector<ShadowRing> rings;
    // Steps 10, 7, 4 and 1 give rings of 5, 3.5, 2 and 0.5, with strengths rising from about 0.004
    // to 0.036, so the outermost is the faintest.
    for (int step = 10; step >= 1; step -= 3)
        rings.push_back({step / 2.0, 0.08 * (11 - step) / 11.0 / 2});
    // Painted before the panel, which then covers the part of the shadow beneath it.
    paintSoftShadow(painter, panel, kPanelRadius, tp::kBorder, QPointF(0, 4), rings);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tp::kPanel);
    painter.drawRoundedRect(panel, kPanelRadius, kPanelRadius);
}

TrendsView* installTrendsView(QWidget* pane, AppUsageTracker& tracker, account::AuthSessionManager& authSession)
{
    // The pane must not have a layout yet, as Qt does not replace an existing one. The pane owns
    // both the layout and the view.
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new TrendsView(tracker, authSession, pane);
    layout->addWidget(view);
    return view;
}

namespace {

/// Makes the trends page in its pane at the pane's first showing, or sooner when asked; once.
class TrendsPageOnDemand final : public QObject
{
public:
    // The pane owns this object. The tracker and the session are held by reference and must live
    // until the page is made, and on for as long as the page uses them.
    TrendsPageOnDemand(QWidget* pane, AppUsageTracker& tracker, account::AuthSessionManager& authSession)
        : QObject(pane), m_pane(pane), m_tracker(tracker), m_authSession(authSession)
    {
        pane->installEventFilter(this);
    }

    void make()
    {
        // The flag is set before the page is built, so a second call, even one arriving during the
        // building, returns here and no second page is made.
        if (std::exchange(m_made, true))
            return;
        m_pane->removeEventFilter(this);
        TrendsView* view = installTrendsView(m_pane, m_tracker, m_authSession);
        // A widget added to one already on screen stays hidden until shown.
        if (m_pane->isVisible())
            view->show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt has already shown the pane's children when this event arrives, so make() has to show
        // the new view itself.
        if (watched == m_pane && event->type() == QEvent::Show)
            make();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_pane;
    AppUsageTracker& m_tracker;
    account::AuthSessionManager& m_authSession;
    bool m_made = false;
};

} // namespace

std::function<void()> installTrendsViewWhenShown(QWidget* pane, AppUsageTracker& tracker,
                                                 account::AuthSessionManager& authSession)
{
    auto* onDemand = new TrendsPageOnDemand(pane, tracker, authSession);
    // The QPointer lets the returned call outlive the pane: once the pane has deleted its helper,
    // calling does nothing.
    return [onDemand = QPointer(onDemand)] {
        if (onDemand)
            onDemand->make();
    };
}

} // namespace vesper::ui
