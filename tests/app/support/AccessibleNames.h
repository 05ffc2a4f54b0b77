#pragma once

// The controls of a window that a keyboard user reaches with Tab but a screen reader cannot name.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QWidget>

#include <string>
#include <vector>

namespace AppTest {

// The widgets under `root` (itself included) that take the focus by Tab, are shown and enabled,
// and whose accessible name is empty, each as its class, object name and those of the
// widgets around it ("QTreeView setsList in SetsSidebar < QWidget < MainWindow").
inline std::vector<std::string> unnamedControls(QWidget* root) {
    std::vector<std::string> unnamed;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(root) || !widget->isEnabled()) continue;
        if (widget->focusProxy() != nullptr) continue;  // the proxy is the one that is reached
        QAccessibleInterface* object = QAccessible::queryAccessibleInterface(widget);
        if (object != nullptr && !object->text(QAccessible::Name).trimmed().isEmpty()) continue;
        std::string where = std::string(widget->metaObject()->className()) + " " + widget->objectName().toStdString();
        for (QWidget* around = widget->parentWidget(); around != nullptr && around != root->parentWidget(); around = around->parentWidget())
            where += std::string(around == widget->parentWidget() ? " in " : " < ") + around->metaObject()->className() + " " +
                     around->objectName().toStdString();
        unnamed.push_back(where);
    }
    return unnamed;
}

}  // namespace AppTest
