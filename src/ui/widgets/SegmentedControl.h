#pragma once

#include "ui/widgets/SegmentedLook.h"

#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <utility>

namespace vesper::ui {

/// A segmented control: one segment per value sharing the width equally, the selected one drawn filled. A click
/// sends the segment's value and changes nothing itself: the owner selects whatever it holds afterwards.
class SegmentedControl : public QWidget
{
    Q_OBJECT

public:
    SegmentedControl(const QList<std::pair<int, QString>>& segments, const SegmentedLook& look,
                     QWidget* parent = nullptr);
    /// The segments' values are their positions.
    SegmentedControl(const QStringList& titles, const SegmentedLook& look, QWidget* parent = nullptr);

    void setSelectedValue(int value);
    int selectedValue() const { return m_selected; }
    /// The segment's button, for the value; none when the value is not offered.
    QAbstractButton* segment(int value) const;

signals:
    void valueSelected(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SegmentedLook m_look;
    QList<std::pair<int, QAbstractButton*>> m_segments;
    int m_selected = -1;
};

} // namespace vesper::ui
