/*
 * Answers accessibility queries about a QComboBox by reading the live widget on each call, so
 * nothing here needs refreshing when the widget changes. Whether the picker is editable steers
 * many of the answers: one that is not offers its shown text itself and has a single child, while
 * an editable one leaves the text to its line edit, which is then its second child and its focus
 * child. Requests to act go the other way, from an action name to the widget's pop-up.
 */
#include "app/widgets/AccessibleComboBox.h"

#include "app/widgets/AccessibleItemView.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>

AccessibleComboBox::AccessibleComboBox(QComboBox* comboBox) : QAccessibleWidget(comboBox, QAccessible::ComboBox) {}

// The unchecked cast holds because the constructor takes nothing but a QComboBox.
QComboBox* AccessibleComboBox::comboBox() const { return static_cast<QComboBox*>(widget()); }

void* AccessibleComboBox::interface_cast(QAccessible::InterfaceType type) {
    // A picker that can be typed in tells its text through its field.
    if (type == QAccessible::TextInterface)
        return comboBox()->isEditable() ? nullptr : static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State AccessibleComboBox::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    const QComboBox* picker = comboBox();
    state.expandable = true;
    // Both must be visible, so a hidden picker reads as collapsed without its view being asked
    // for.
    state.expanded = picker->isVisible() && picker->view()->isVisible();
    state.collapsed = !state.expanded;
    state.editable = picker->isEditable();
    return state;
}

QString AccessibleComboBox::text(QAccessible::Text kind) const {
    switch (kind) {
    // The accessible name, else the label's text: what the picker is, whatever it shows.
    case QAccessible::Name: return QAccessibleWidget::text(kind);
    // `lineEdit()` is null unless the picker is editable, so the test guards the call. Typed text
    // need not match an item of the list.
    case QAccessible::Value: return comboBox()->isEditable() ? comboBox()->lineEdit()->text() : comboBox()->currentText();
    case QAccessible::Accelerator: return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
    default: return QAccessibleWidget::text(kind);
    }
}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>> AccessibleComboBox::relations(QAccessible::Relation match) const {
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> related = QAccessibleWidget::relations(match);
    // `match` is a set of flags, so the cell labels are added to the base's relations just when
    // labels are among those asked for.
    if (match & QAccessible::Label) related += AccessibleItemView::labelsOfCellWidget(widget());
    return related;
}

QString AccessibleComboBox::wholeText() const { return comboBox()->currentText(); }

int AccessibleComboBox::childCount() const { return comboBox()->isEditable() ? 2 : 1; }

// The numbering must agree with `childCount` and `indexOfChild`: the list is 0 and the field 1, so
// an editable picker counts 2, and `child(1)` of another gives null.
QAccessibleInterface* AccessibleComboBox::child(int index) const {
    if (index == 0) return QAccessible::queryAccessibleInterface(comboBox()->view());
    if (index == 1 && comboBox()->isEditable()) return QAccessible::queryAccessibleInterface(comboBox()->lineEdit());
    return nullptr;
}

int AccessibleComboBox::indexOfChild(const QAccessibleInterface* child) const {
    if (child == nullptr) return -1;
    if (child->object() == comboBox()->view()) return 0;
    if (comboBox()->isEditable() && child->object() == comboBox()->lineEdit()) return 1;
    return -1;
}

// The pop-up list is not hit-tested here. `child(1)` is null without a field, and then so is the
// answer.
QAccessibleInterface* AccessibleComboBox::childAt(int x, int y) const {
    QAccessibleInterface* field = child(1);
    return field != nullptr && field->rect().contains(x, y) ? field : nullptr;
}

// The field of a picker that can be typed in has the keyboard while the picker is focused.
QAccessibleInterface* AccessibleComboBox::focusChild() const { return comboBox()->isEditable() ? child(1) : nullptr; }

QStringList AccessibleComboBox::actionNames() const { return {showMenuAction(), pressAction()}; }

QString AccessibleComboBox::localizedActionDescription(const QString& actionName) const {
    // The text is looked up in QComboBox's own translation context, so Qt's translations serve it.
    if (actionName == showMenuAction() || actionName == pressAction()) return QComboBox::tr("Open the combo box selection popup");
    return {};
}

void AccessibleComboBox::doAction(const QString& actionName) {
    if (actionName != showMenuAction() && actionName != pressAction()) return;
    QComboBox* picker = comboBox();
    // The call reaches the widget directly, not through the input events Qt withholds from a
    // disabled one, so this has to be tested here.
    if (!picker->isEnabled()) return;
    // Both actions do the same: they close an open list and open a closed one.
    if (picker->view()->isVisible())
        picker->hidePopup();
    else
        picker->showPopup();
}
