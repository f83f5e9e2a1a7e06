/*
 * Answers accessibility questions about a scroll area from a list of its parts built anew each
 * time. Count, index, lookup and hit test all go through children(), so they agree on the order
 * and on what is showing at that moment. The factory, once installed, makes Qt create this
 * interface for scroll areas.
 */
#include "ui/widgets/ScrollAreaAccessible.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace vesper::ui {

namespace {

// A null result tells Qt to go on looking, with other factories or the next base class.
QAccessibleInterface* scrollAreaAccessibleFactory(const QString& className, QObject* object)
{
    // Asked for each class of the object from the most derived one up: a class with an interface of its own (an item
    // view, a text edit) has had it by the time these names come.
    if ((className == QLatin1String("QScrollArea") || className == QLatin1String("QAbstractScrollArea")) && object &&
        object->isWidgetType())
        return new ScrollAreaAccessible(static_cast<QAbstractScrollArea*>(object));
    return nullptr;
}

} // namespace

ScrollAreaAccessible::ScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

void ScrollAreaAccessible::install()
{
    // A function-local static is initialised once, so calling install() again does not add the
    // factory a second time.
    static const bool installed = [] {
        QAccessible::installFactory(scrollAreaAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QAbstractScrollArea* ScrollAreaAccessible::area() const
{
    return static_cast<QAbstractScrollArea*>(widget());
}

QWidgetList ScrollAreaAccessible::children() const
{
    QWidgetList children;
    if (QWidget* viewport = area()->viewport())
        children.append(viewport);
    // Each bar sits in a container widget that is the scroll area's direct child, so the container
    // is listed, though the bar's own visibility decides.
    for (const QScrollBar* bar : {area()->horizontalScrollBar(), area()->verticalScrollBar()}) {
        if (bar && bar->isVisible())
            children.append(bar->parentWidget());
    }
    if (QWidget* corner = area()->cornerWidget(); corner && corner->isVisible())
        children.append(corner);
    return children;
}

QAccessibleInterface* ScrollAreaAccessible::child(int index) const
{
    // The bounds check and the access use the same list; a second call to children() could return
    // a shorter one.
    const QWidgetList shown = children();
    if (index < 0 || index >= shown.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(shown.at(index));
}

int ScrollAreaAccessible::childCount() const
{
    return int(children().size());
}

int ScrollAreaAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child || !child->object())
        return -1;
    // An object that is no widget, or a widget not listed now, gives -1.
    return int(children().indexOf(qobject_cast<QWidget*>(child->object())));
}

QAccessibleInterface* ScrollAreaAccessible::childAt(int x, int y) const
{
    if (!area()->isVisible())
        return nullptr;
    for (QWidget* shown : children()) {
        if (QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size()).contains(x, y))
            return QAccessible::queryAccessibleInterface(shown);
    }
    return nullptr;
}

bool ScrollAreaAccessible::isValid() const
{
    return QAccessibleWidget::isValid() && area()->viewport();
}

} // namespace vesper::ui
