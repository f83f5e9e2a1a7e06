// Labels coloured by their palette or by a style sheet, offscreen.

#include "ui/widgets/PlainTextLabel.h"

#include <QApplication>
#include <QEvent>

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

/// Counts the times the label is styled anew.
class StyleChanges final : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        return false;
    }
    int count = 0;
};

TEST(PlainTextLabelTest, AStyleSheetColourIsSetAnewOnlyWhenItChangesAndWinsOverTheParentsSheet)
{
    QWidget parent;
    parent.setStyleSheet(QStringLiteral("QLabel { color: rgb(0, 0, 255); }"));
    const QColor green(0, 128, 0);
    const QColor red(200, 0, 0, 128);
    QLabel* label = plainTextLabel(QStringLiteral("Text"), QFont(), green, &parent, LabelColoring::styleSheet);
    parent.show();
    ASSERT_EQ(label->palette().color(QPalette::WindowText), green);
    StyleChanges changes;
    label->installEventFilter(&changes);

    // The colour it has: left alone.
    setLabelColor(label, green, LabelColoring::styleSheet);
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), green);

    // Another colour, and back: each shows at once.
    setLabelColor(label, red, LabelColoring::styleSheet);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), red);
    EXPECT_GT(changes.count, 0);
    setLabelColor(label, green, LabelColoring::styleSheet);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), green);
}

} // namespace
} // namespace vesper::ui
