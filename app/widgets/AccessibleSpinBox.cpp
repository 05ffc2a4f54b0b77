/*
 * Presents a spin box as one accessible object that is a value, a text and an editable text at
 * once. The value side reads and writes the spin box's properties by name, so one class serves
 * different kinds of spin box. The text side holds nothing itself: each call looks up the line
 * edit inside the spin box and passes the question to that field's own accessible object, with a
 * neutral answer when there is none. Changes of the value and the stepping actions are checked
 * here against the read-only and enabled states, while text edits are left to the field to judge.
 */
#include "app/widgets/AccessibleSpinBox.h"

#include "app/widgets/AccessibleItemView.h"

#include <QAbstractSpinBox>
#include <QLineEdit>

AccessibleSpinBox::AccessibleSpinBox(QAbstractSpinBox* spinBox) : QAccessibleWidget(spinBox, QAccessible::SpinBox) {}

QAbstractSpinBox* AccessibleSpinBox::spinBox() const { return static_cast<QAbstractSpinBox*>(widget()); }

// The spin box's own accessor for its line edit is protected, so the field is found among its
// direct children. It is looked up on every call and not kept, so a field that has been replaced
// is followed; null when there is no line edit, no accessible object for it, or no text interface
// on that object.
QAccessibleTextInterface* AccessibleSpinBox::field() const {
    auto* line = spinBox()->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    QAccessibleInterface* object = line ? QAccessible::queryAccessibleInterface(line) : nullptr;
    return object ? object->textInterface() : nullptr;
}

// Same search as `field`, but asking for the editing interface, which is a separate type that the
// field's object may lack even when it offers text.
QAccessibleEditableTextInterface* AccessibleSpinBox::fieldEdits() const {
    auto* line = spinBox()->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    QAccessibleInterface* object = line ? QAccessible::queryAccessibleInterface(line) : nullptr;
    return object ? object->editableTextInterface() : nullptr;
}

void* AccessibleSpinBox::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    // Text is offered only while the field can answer it, so a client does not take a spin box
    // without a field for an empty text. The forwarding methods test for the field again, as it
    // may be gone by the time they are called.
    if (type == QAccessible::TextInterface) return field() ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
    if (type == QAccessible::EditableTextInterface) return fieldEdits() ? static_cast<QAccessibleEditableTextInterface*>(this) : nullptr;
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State AccessibleSpinBox::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = spinBox()->isReadOnly();
    state.editable = !spinBox()->isReadOnly();
    return state;
}

QString AccessibleSpinBox::text(QAccessible::Text kind) const {
    // The text as shown, with any prefix and suffix: a box showing "5 ms" gives that here, while
    // `currentValue` gives the bare 5.
    if (kind == QAccessible::Value) return spinBox()->text();
    return QAccessibleWidget::text(kind);
}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>> AccessibleSpinBox::relations(QAccessible::Relation match) const {
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> related = QAccessibleWidget::relations(match);
    // `match` is a set of flags, so labels are added whenever Label is among those asked for. They
    // follow the ones the base class finds, and a spin box that is not in a view's cell gains
    // none.
    if (match & QAccessible::Label) related += AccessibleItemView::labelsOfCellWidget(widget());
    return related;
}

// The value and its bounds are the spin box's properties of those names (number spin boxes
// have them; a date's spin box has none).
QVariant AccessibleSpinBox::currentValue() const { return spinBox()->property("value"); }
void AccessibleSpinBox::setCurrentValue(const QVariant& value) {
    // Setting a property ignores the read-only and disabled states, so both are tested first. The
    // number spin boxes bound the value themselves: with a maximum of 10, setting 15 gives 10.
    if (!spinBox()->isReadOnly() && spinBox()->isEnabled()) spinBox()->setProperty("value", value);
}
QVariant AccessibleSpinBox::maximumValue() const { return spinBox()->property("maximum"); }
QVariant AccessibleSpinBox::minimumValue() const { return spinBox()->property("minimum"); }
QVariant AccessibleSpinBox::minimumStepSize() const { return spinBox()->property("singleStep"); }

QStringList AccessibleSpinBox::actionNames() const {
    QStringList names = QAccessibleWidget::actionNames();
    // The two step actions are listed under the same condition that `doAction` tests; keep them
    // alike, or a client is offered an action that does nothing.
    if (spinBox()->isEnabled() && !spinBox()->isReadOnly()) names << increaseAction() << decreaseAction();
    return names;
}

void AccessibleSpinBox::doAction(const QString& actionName) {
    // Tested again because the state may have changed since the names were read. The base class
    // still gets the request, so its own actions remain available on a read-only box.
    if (!spinBox()->isEnabled() || spinBox()->isReadOnly()) return QAccessibleWidget::doAction(actionName);
    // Stepping goes through the spin box and not through the `value` property, so it also works
    // for a date's spin box, which has no such property.
    if (actionName == increaseAction()) spinBox()->stepUp();
    else if (actionName == decreaseAction()) spinBox()->stepDown();
    else QAccessibleWidget::doAction(actionName);
}

// ---- The field's text, as the field answers it

void AccessibleSpinBox::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    // The offsets are zeroed beforehand, so without a field the caller reads an empty selection
    // and not uninitialised numbers.
    if (QAccessibleTextInterface* text = field()) text->selection(selectionIndex, startOffset, endOffset);
}
int AccessibleSpinBox::selectionCount() const { return field() ? field()->selectionCount() : 0; }
void AccessibleSpinBox::addSelection(int startOffset, int endOffset) {
    if (QAccessibleTextInterface* text = field()) text->addSelection(startOffset, endOffset);
}
void AccessibleSpinBox::removeSelection(int selectionIndex) {
    if (QAccessibleTextInterface* text = field()) text->removeSelection(selectionIndex);
}
void AccessibleSpinBox::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (QAccessibleTextInterface* text = field()) text->setSelection(selectionIndex, startOffset, endOffset);
}
int AccessibleSpinBox::cursorPosition() const { return field() ? field()->cursorPosition() : 0; }
void AccessibleSpinBox::setCursorPosition(int position) {
    if (QAccessibleTextInterface* text = field()) text->setCursorPosition(position);
}
// Offsets count the characters of the whole field, prefix and suffix included: in "5 ms" the digit
// is at 0 and the suffix starts at 1.
QString AccessibleSpinBox::text(int startOffset, int endOffset) const { return field() ? field()->text(startOffset, endOffset) : QString(); }
int AccessibleSpinBox::characterCount() const { return field() ? field()->characterCount() : 0; }
QRect AccessibleSpinBox::characterRect(int offset) const { return field() ? field()->characterRect(offset) : QRect(); }
// Without a field the answer is -1, since 0 would name the first character.
int AccessibleSpinBox::offsetAtPoint(const QPoint& point) const { return field() ? field()->offsetAtPoint(point) : -1; }
void AccessibleSpinBox::scrollToSubstring(int startIndex, int endIndex) {
    if (QAccessibleTextInterface* text = field()) text->scrollToSubstring(startIndex, endIndex);
}

QString AccessibleSpinBox::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = -1;
    // Both offsets start at -1, which marks that there is no range; the field overwrites them when
    // it answers. The three methods below that find text around an offset do the same.
    return field() ? field()->attributes(offset, startOffset, endOffset) : QString();
}

QString AccessibleSpinBox::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                            int* endOffset) const {
    *startOffset = *endOffset = -1;
    return field() ? field()->textBeforeOffset(offset, boundaryType, startOffset, endOffset) : QString();
}

QString AccessibleSpinBox::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                           int* endOffset) const {
    *startOffset = *endOffset = -1;
    return field() ? field()->textAfterOffset(offset, boundaryType, startOffset, endOffset) : QString();
}

QString AccessibleSpinBox::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                        int* endOffset) const {
    *startOffset = *endOffset = -1;
    return field() ? field()->textAtOffset(offset, boundaryType, startOffset, endOffset) : QString();
}

void AccessibleSpinBox::deleteText(int startOffset, int endOffset) {
    if (QAccessibleEditableTextInterface* edits = fieldEdits()) edits->deleteText(startOffset, endOffset);
}
void AccessibleSpinBox::insertText(int offset, const QString& text) {
    if (QAccessibleEditableTextInterface* edits = fieldEdits()) edits->insertText(offset, text);
}
void AccessibleSpinBox::replaceText(int startOffset, int endOffset, const QString& text) {
    // The edit changes the field's text, not the `value` property, so the range must leave the
    // prefix and suffix alone: with "#12" shown, replacing 1 to 3 with "40" asks for "#40". The
    // field may still refuse it, and nothing is reported back to the caller.
    if (QAccessibleEditableTextInterface* edits = fieldEdits()) edits->replaceText(startOffset, endOffset, text);
}
