/*
 * Presents a scroll area's visible parts as its accessible children. `children` builds the list
 * afresh on each call, and counting, indexing and hit testing all go through it, so they agree as
 * long as nothing is shown or hidden in between.
 */
#include "app/widgets/AccessibleScrollArea.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

AccessibleScrollArea::AccessibleScrollArea(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

bool AccessibleScrollArea::isValid() const {
    return QAccessibleWidget::isValid() && static_cast<QAbstractScrollArea*>(widget())->viewport() != nullptr;
}

// The order sets the child indexes, and hidden parts leave no gap: with only the vertical bar
// showing, its container is child 1, and it becomes child 2 once the horizontal bar appears.
QWidgetList AccessibleScrollArea::children() const {
    const auto* area = static_cast<QAbstractScrollArea*>(widget());
    QWidgetList shown;
    if (QWidget* viewport = area->viewport()) shown.append(viewport);
    // A scroll bar stands in a container of its own, which is the child.
    for (const QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
        if (bar != nullptr && bar->isVisible() && bar->parentWidget() != nullptr) shown.append(bar->parentWidget());
    if (QWidget* corner = area->cornerWidget(); corner != nullptr && corner->isVisible()) shown.append(corner);
    return shown;
}

int AccessibleScrollArea::childCount() const { return int(children().size()); }

QAccessibleInterface* AccessibleScrollArea::child(int index) const {
    const QWidgetList shown = children();
    return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown[index]) : nullptr;
}

int AccessibleScrollArea::indexOfChild(const QAccessibleInterface* child) const {
    // The object must be known to be a widget before the cast below; a widget that is not in the
    // list also gives -1.
    if (child == nullptr || child->object() == nullptr || !child->object()->isWidgetType()) return -1;
    return int(children().indexOf(static_cast<QWidget*>(child->object())));
}

// The point is in screen coordinates, so each child's rectangle is mapped to the screen first.
QAccessibleInterface* AccessibleScrollArea::childAt(int x, int y) const {
    if (!widget()->isVisible()) return nullptr;
    for (QWidget* shown : children())
        if (QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size()).contains(x, y)) return QAccessible::queryAccessibleInterface(shown);
    return nullptr;
}
