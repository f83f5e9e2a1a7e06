#pragma once

#include <QLayout>
#include <QList>
#include <QWidget>

namespace vesper::ui {

/// How a wrapping row of pills divides its width: as many columns as fit at the least width, the rest shared.
struct FlowPillColumns
{
    int count = 1;
    int width = 0;

    bool operator==(const FlowPillColumns&) const = default;
};
FlowPillColumns flowPillColumns(int availableWidth, int leastColumnWidth, int spacing);

/// A grid of adaptive columns, each at least 120 points wide: every pill takes the full width of its column,
/// aligned leading, in the order the pills were added; 8 points between rows.
class FlowPillLayout : public QLayout
{
public:
    static constexpr int kLeastColumnWidth = 120;
    static constexpr int kColumnSpacing = 8;
    static constexpr int kRowSpacing = 8;

    explicit FlowPillLayout(QWidget* parent = nullptr);
    ~FlowPillLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
};

/// The wrapping row of pills: one pill widget per item, made by the caller, in the items' order.
class FlowPillWrap : public QWidget
{
    Q_OBJECT

public:
    explicit FlowPillWrap(QWidget* parent = nullptr);

    /// Replaces the pills; the wrap owns them afterwards.
    void setPills(const QList<QWidget*>& pills);
    QList<QWidget*> pills() const { return m_pills; }

private:
    FlowPillLayout* m_layout;
    QList<QWidget*> m_pills;
};

} // namespace vesper::ui
