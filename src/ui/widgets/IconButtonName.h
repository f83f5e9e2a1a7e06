#pragma once

#include <QString>
#include <QWidget>

namespace vesper::ui {

/// Names a control that shows only an icon, for screen readers and as its tooltip.
inline void nameIconButton(QWidget* button, const QString& name)
{
    button->setAccessibleName(name);
    button->setToolTip(name);
}

} // namespace vesper::ui
