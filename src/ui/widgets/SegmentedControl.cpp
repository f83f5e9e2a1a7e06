/*
 * Shows a row of checkable buttons on a painted track, with the selection held by the control and
 * not by the buttons. A click or an outside toggle only emits valueSelected; the filled segment
 * moves when the owner calls setSelectedValue(), which sets every button from the one stored
 * value. The buttons are not grouped as exclusive, so that call is what keeps the selection
 * single.
 */
#include "ui/widgets/SegmentedControl.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>

namespace vesper::ui {

namespace {

// Takes the shape as drawn, after any inset: a segment 36 high with an inset of 0.5 gives a shape
// 35 high and a capsule radius of 17.5.
double radiusFor(const QRectF& shape, double radius)
{
    return radius == SegmentedLook::kCapsule ? shape.height() / 2 : radius;
}

QList<std::pair<int, QString>> numbered(const QStringList& titles)
{
    QList<std::pair<int, QString>> segments;
    for (qsizetype index = 0; index < titles.size(); ++index)
        segments.append({static_cast<int>(index), titles.at(index)});
    return segments;
}

/// One segment: its text on a shape that is filled only while selected.
class Segment final : public QAbstractButton
{
public:
    Segment(const QString& title, const SegmentedLook& look, QWidget* parent) : QAbstractButton(parent), m_look(look)
    {
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(look.segmentFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setMinimumHeight(look.segmentHeight);
    }

    QSize sizeHint() const override
    {
        // Measured in the selected weight even while unselected, so that selecting a segment does
        // not change the width it asks for.
        const QFontMetrics metrics(styledFont(m_look.textStyle, m_look.selectedWeight, m_look.fontDesign));
        return QSize(metrics.horizontalAdvance(text()) + m_look.textPadding, m_look.segmentHeight);
    }

protected:
    // The owner decides the selection.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            const double inset = m_look.selectionInset;
            const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
            const double radius = radiusFor(shape, m_look.selectionRadius);
            painter.setBrush(m_look.selection(palette()));
            painter.setPen(m_look.selectionOutline.alpha() > 0 ? QPen(m_look.selectionOutline, 1) : QPen(Qt::NoPen));
            painter.drawRoundedRect(shape, radius, radius);
        }
        painter.setFont(
            styledFont(m_look.textStyle, isChecked() ? m_look.selectedWeight : m_look.weight, m_look.fontDesign));
        painter.setPen(isChecked() ? m_look.selectedText(palette()) : m_look.text(palette()));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    SegmentedLook m_look;
};

} // namespace

// The look's colour functions must be set, as painting calls them unchecked and an empty
// std::function throws when called. The look is copied into the control and into each segment, so
// changing the caller's own afterwards has no effect.
SegmentedControl::SegmentedControl(const QList<std::pair<int, QString>>& segments, const SegmentedLook& look,
                                   QWidget* parent)
    : QWidget(parent), m_look(look)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(look.margins);
    row->setSpacing(look.spacing);
    for (const auto& [value, title] : segments) {
        auto* segment = new Segment(title, m_look, this);
        row->addWidget(segment, 1);
        m_segments.append({value, segment});
        connect(segment, &QAbstractButton::clicked, this, [this, value] { emit valueSelected(value); });
        // A screen reader's toggle action turns a segment over without a click: it asks for the segment's value
        // the same way, and the owner's selection is shown again until the owner selects.
        connect(segment, &QAbstractButton::toggled, this, [this, value] {
            // m_selected still holds the owner's value here, so this undoes the toggle. It comes
            // before the signal so that a selection made by the owner in response stays.
            setSelectedValue(m_selected);
            emit valueSelected(value);
        });
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (look.width > 0)
        setFixedWidth(look.width);
    if (look.height > 0)
        setFixedHeight(look.height);
}

SegmentedControl::SegmentedControl(const QStringList& titles, const SegmentedLook& look, QWidget* parent)
    : SegmentedControl(numbered(titles), look, parent)
{
}

// A value that no segment has is still stored and returned by selectedValue(), but leaves all
// segments unfilled, as the initial -1 does with segments numbered from 0.
void SegmentedControl::setSelectedValue(int value)
{
    m_selected = value;
    for (const auto& [segmentValue, button] : m_segments) {
        // Without the blocker, setChecked() would send toggled, whose handler calls back into this
        // method and reports a selection nobody asked for.
        const QSignalBlocker quiet(button);
        button->setChecked(segmentValue == value);
    }
}

QAbstractButton* SegmentedControl::segment(int value) const
{
    // If two segments share a value, the first one added is returned, though both are shown
    // selected.
    for (const auto& [segmentValue, button] : m_segments) {
        if (segmentValue == value)
            return button;
    }
    return nullptr;
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const double radius = radiusFor(track, m_look.trackRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_look.track(palette()));
    painter.drawRoundedRect(track, radius, radius);
}

} // namespace vesper::ui
