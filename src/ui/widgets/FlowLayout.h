#pragma once

#include <QLayout>
#include <QList>

namespace vesper::ui {

/// How a row of equal columns divides its width: as many columns as fit at the least width, the rest shared.
struct FlowColumns
{
    int count = 1;
    int width = 0;

    bool operator==(const FlowColumns&) const = default;
};
FlowColumns flowColumns(int availableWidth, int leastColumnWidth, int spacing);

/// Lays its items out left to right in the order they were added, starting a new line when the next would not fit.
/// Each item keeps its own size, unless the layout has equal columns: then as many columns as fit at the least
/// column width share the width, and every item takes the full width of its column.
class FlowLayout : public QLayout
{
public:
    FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    /// Equal columns, each at least this wide; 0 (the default) keeps every item's own width.
    void setLeastColumnWidth(int width);

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;

private:
    int arrange(const QRect& rect, bool apply) const;
    int arrangeInColumns(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_horizontalSpacing;
    int m_verticalSpacing;
    int m_leastColumnWidth = 0;
};

} // namespace vesper::ui
