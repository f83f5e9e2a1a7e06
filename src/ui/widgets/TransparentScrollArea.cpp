#include "ui/widgets/TransparentScrollArea.h"

#include <QColor>
#include <QScrollArea>
#include <QScrollBar>

namespace vesper::ui {

QScrollArea* transparentScrollArea(QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette transparent = area->palette();
    transparent.setColor(QPalette::Window, Qt::transparent);
    area->setPalette(transparent);
    area->viewport()->setAutoFillBackground(false);
    area->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: 8px; background: transparent; margin: 2px 1px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(QColor(117, 99, 81, 90).name(QColor::HexArgb)));
    return area;
}

} // namespace vesper::ui
