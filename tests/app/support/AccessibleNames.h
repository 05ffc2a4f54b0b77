#pragma once

// What a screen reader names the controls and cells of a window by: every control the keyboard
// reaches is named by the label that stands beside it, never by what it shows, and no cell of
// a table is blank.

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleTableInterface>
#include <QAccessibleValueInterface>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace AppTest {

// `widget` as its class and object name and those of the widgets around it, up to `root`
// ("QTreeView setsList in SetsSidebar < QWidget < MainWindow").
inline std::string placeOf(const QWidget* widget, const QWidget* root) {
    std::string where = std::string(widget->metaObject()->className()) + " " + widget->objectName().toStdString();
    for (const QWidget* around = widget->parentWidget(); around != nullptr && around != root->parentWidget();
         around = around->parentWidget())
        where += std::string(around == widget->parentWidget() ? " in " : " < ") + around->metaObject()->className() + " " +
                 around->objectName().toStdString();
    return where;
}

// A label's text as a screen reader reads it: without the "&" that marks its mnemonic.
inline QString withoutMnemonic(const QString& text) {
    QString read;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at] == QLatin1Char('&') && at + 1 < text.size()) ++at;
        read += text[at];
    }
    return read;
}

// Whether `widget` is the control a field of a form row stands for: the field itself, or the
// first control in it that the keyboard reaches.
inline bool firstControlOf(const QWidget* field, const QWidget* widget) {
    if (field == widget) return true;
    if (field->focusPolicy() & Qt::TabFocus) return false;
    for (const QWidget* inside : field->findChildren<QWidget*>())
        if (inside->focusPolicy() & Qt::TabFocus) return inside == widget;
    return false;
}

// The text of the label that stands beside `widget`, or nothing: the label of its labelled-by
// relation, a label of its window whose buddy it is, or the title of the form row it is the
// control of.
inline std::optional<QString> labelBeside(QWidget* widget, QAccessibleInterface* object) {
    if (object != nullptr)
        for (const auto& [label, relation] : object->relations(QAccessible::Label))
            if (label != nullptr) return label->text(QAccessible::Name);
    for (const QLabel* label : widget->window()->findChildren<QLabel*>())
        if (label->buddy() == widget) return withoutMnemonic(label->text());
    for (QWidget* field = widget; field->parentWidget() != nullptr; field = field->parentWidget())
        for (const QFormLayout* form : field->parentWidget()->findChildren<QFormLayout*>()) {
            const auto* label = qobject_cast<const QLabel*>(form->labelForField(field));
            if (label == nullptr) continue;
            if (!firstControlOf(field, widget)) return std::nullopt;
            return withoutMnemonic(label->text());
        }
    return std::nullopt;
}

// The controls under `root` (itself included) that take the focus by Tab and are shown,
// enabled or not, and that a screen reader names wrongly: with no name, with a name other than
// the text of the label beside them, or with their current value as their name. Each as
// `placeOf` and what is wrong.
inline std::vector<std::string> misnamedControls(QWidget* root) {
    std::vector<std::string> misnamed;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(root)) continue;
        if (widget->focusProxy() != nullptr) continue;  // the proxy is the one that is reached
        QAccessibleInterface* object = QAccessible::queryAccessibleInterface(widget);
        const QString name = object != nullptr ? object->text(QAccessible::Name).trimmed() : QString();
        const std::string where = placeOf(widget, root) + ": named \"" + name.toStdString() + "\"";
        if (name.isEmpty()) {
            misnamed.push_back(where);
            continue;
        }
        if (const std::optional<QString> label = labelBeside(widget, object); label && name != label->trimmed())
            misnamed.push_back(where + " beside the label \"" + label->toStdString() + "\"");
        QStringList values{object->text(QAccessible::Value).trimmed()};
        if (QAccessibleValueInterface* value = object->valueInterface()) values << value->currentValue().toString();
        if (values.contains(name)) misnamed.push_back(where + ", its value");
    }
    return misnamed;
}

// The cells of the tables, trees and lists under `root` that are shown and that a screen reader
// names with nothing (of each, the first `rowsAsked` rows), each as the view's `placeOf`, the
// cell's row and column and the column's title.
inline std::vector<std::string> blankCells(QWidget* root, int rowsAsked = 20) {
    std::vector<std::string> blank;
    QList<QAbstractItemView*> views = root->findChildren<QAbstractItemView*>();
    if (auto* self = qobject_cast<QAbstractItemView*>(root)) views.prepend(self);
    for (QAbstractItemView* view : views) {
        if (!view->isVisibleTo(root) || qobject_cast<QHeaderView*>(view) != nullptr) continue;
        QAccessibleInterface* object = QAccessible::queryAccessibleInterface(view);
        QAccessibleTableInterface* table = object != nullptr ? object->tableInterface() : nullptr;
        if (table == nullptr) continue;
        for (int row = 0; row < std::min(table->rowCount(), rowsAsked); ++row)
            for (int column = 0; column < table->columnCount(); ++column) {
                QAccessibleInterface* cell = table->cellAt(row, column);
                if (cell != nullptr && !cell->text(QAccessible::Name).trimmed().isEmpty()) continue;
                blank.push_back(placeOf(view, root) + ": row " + std::to_string(row) + ", column " + std::to_string(column) +
                                " \"" + table->columnDescription(column).toStdString() + "\"");
            }
    }
    return blank;
}

}  // namespace AppTest
