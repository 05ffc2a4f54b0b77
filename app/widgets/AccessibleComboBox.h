#pragma once

#include "app/widgets/AccessibleText.h"

#include <QAccessibleWidget>

class QComboBox;

// What screen readers are told of a picker: its name is what it is, its accessible name, else
// its label's text, never the item it shows (which Qt's own interface names it by on Linux,
// so that a row of pickers all read "None"); the item it shows is its value and, for a picker
// that cannot be typed in, its text, which is where screen readers look for a picker's
// value. In a row of a table it is also labelled by its column's title and the row's first
// cell, so that it tells which row it edits. Its children are its pop-up list and, in a picker that can be typed in, its field;
// "Press" and "Show Menu" open and close the list. Made by `Accessibility::install`'s factory
// for every QComboBox. Main thread.
class AccessibleComboBox : public QAccessibleWidget, public AccessibleText {
public:
    explicit AccessibleComboBox(QComboBox* comboBox);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;
    // Its labels: the label beside it, or in a row of a table its column's title and the row's
    // first cell.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    QStringList actionNames() const override;
    QString localizedActionDescription(const QString& actionName) const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // The shown item's text, read only: no caret, no selection, no places.
    QString wholeText() const override;
    QString text(int startOffset, int endOffset) const override { return AccessibleText::text(startOffset, endOffset); }
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}

private:
    QComboBox* comboBox() const;
};
