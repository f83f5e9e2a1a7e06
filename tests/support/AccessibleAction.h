#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QWidget>

namespace vesper::test {

/// Performs a widget's accessibility action as a screen reader does over the desktop's accessibility bus: the bridge
/// calls this same interface. False when the widget offers no such action.
inline bool doAccessibleAction(QWidget* widget, const QString& action)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible || !accessible->actionInterface() || !accessible->actionInterface()->actionNames().contains(action))
        return false;
    accessible->actionInterface()->doAction(action);
    return true;
}

/// The toggle action that a screen reader offers on every switch and check.
inline bool toggleAccessibly(QWidget* widget)
{
    return doAccessibleAction(widget, QAccessibleActionInterface::toggleAction());
}

} // namespace vesper::test
