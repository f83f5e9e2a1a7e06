#pragma once

#include <QList>
#include <QWidget>

namespace vesper::ui {

class FlowLayout;

/// The wrapping row of pills: one pill widget per item, made by the caller, in the items' order, in adaptive columns
/// each at least 120 points wide with 8 points between them; every pill takes the full width of its column, aligned
/// leading, 8 points between rows.
class FlowPillWrap : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kLeastColumnWidth = 120;
    static constexpr int kColumnSpacing = 8;
    static constexpr int kRowSpacing = 8;

    explicit FlowPillWrap(QWidget* parent = nullptr);

    /// Replaces the pills; the wrap owns them afterwards.
    void setPills(const QList<QWidget*>& pills);
    QList<QWidget*> pills() const { return m_pills; }

private:
    FlowLayout* m_layout;
    QList<QWidget*> m_pills;
};

} // namespace vesper::ui
