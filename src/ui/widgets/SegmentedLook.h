#pragma once

#include "ui/widgets/TextStyle.h"

#include <QColor>
#include <QMargins>
#include <QPalette>

#include <functional>

namespace vesper::ui {

/// How a segmented control is drawn. The colours are asked of the widget's palette when painting, so that a page
/// can follow the platform's colours, or give fixed ones.
struct SegmentedLook
{
    using Color = std::function<QColor(const QPalette&)>;
    /// The radius of a capsule: half the height, whatever it becomes.
    static constexpr double kCapsule = -1;

    /// The row: the space around and between the segments, its fixed size (0: as wide as it is offered, as high as
    /// the segments), and the radius of its track.
    QMargins margins{3, 3, 3, 3};
    int spacing = 2;
    int width = 0;
    int height = 0;
    double trackRadius = kCapsule;
    Color track;

    /// A segment: its text and the height it asks for, its width the text's in the selected weight plus the
    /// padding; how it takes the keyboard focus.
    TextStyle textStyle = TextStyle::subheadline;
    FontDesign fontDesign = FontDesign::standard;
    QFont::Weight weight = QFont::Normal;
    QFont::Weight selectedWeight = QFont::DemiBold;
    int segmentHeight = 36;
    int textPadding = 32;
    Qt::FocusPolicy segmentFocus = Qt::TabFocus;
    Color text;
    Color selectedText;

    /// The selected segment's shape, inset in the segment, with an outline (none while transparent).
    double selectionInset = 0.5;
    double selectionRadius = kCapsule;
    Color selection;
    QColor selectionOutline = Qt::transparent;
};

} // namespace vesper::ui
