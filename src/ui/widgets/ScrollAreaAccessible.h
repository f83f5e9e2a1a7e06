#pragma once

#include <QAccessibleWidget>
#include <QWidgetList>

class QAbstractScrollArea;

namespace vesper::ui {

/// What a screen reader reads of a scroll area, as Qt lists it: the viewport, then the containers of the scroll bars
/// and the corner widget while they show. What shows changes under a reader: a page hidden, a sidebar folded or a
/// shorter content takes a scroll bar away between the reader's count of the children and its question for the last
/// one. Qt 6.4's own interface takes the index asked for on trust and reads past its list, taking what lies there for
/// a widget; here an index past the children answers none.
class ScrollAreaAccessible final : public QAccessibleWidget
{
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area);

    /// Makes every scroll area read through this: QScrollArea and QAbstractScrollArea, and classes derived from them
    /// that have no interface of their own (item views and text edits keep Qt's). Once, before any is read.
    static void install();

    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    bool isValid() const override;

private:
    QAbstractScrollArea* area() const;
    /// The children as they show now: asked anew at each question.
    QWidgetList children() const;
};

} // namespace vesper::ui
