/*
 * Ties a text view's document to the accessibility interfaces, with document positions as offsets.
 * Text and length are read from the document, while caret and selection go through the view's
 * `textCursor()`, a copy that takes effect only once it is handed back with `setTextCursor`.
 * `deleteText`, `insertText` and setting the value all end in `replaceText`, so the check for a
 * read-only or disabled view stands in one place. `cursorAt` limits offsets to the text for the
 * methods that move or edit.
 */
#include "app/widgets/AccessibleTextView.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

template <class Edit>
AccessibleTextView<Edit>::AccessibleTextView(Edit* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

template <class Edit>
Edit* AccessibleTextView<Edit>::view() const {
    return static_cast<Edit*>(widget());
}

template <class Edit>
void* AccessibleTextView<Edit>::interface_cast(QAccessible::InterfaceType type) {
    // Each interface is a separate base at its own address, so the cast must come before the
    // pointer turns into `void*`.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

template <class Edit>
QAccessible::State AccessibleTextView<Edit>::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = view()->isReadOnly();
    state.editable = !view()->isReadOnly();
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

template <class Edit>
QString AccessibleTextView<Edit>::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value) return wholeText();
    const QString named = QAccessibleWidget::text(kind);
    // The placeholder serves as a name only when the base class finds none.
    return kind == QAccessible::Name && named.isEmpty() ? view()->placeholderText() : named;
}

template <class Edit>
void AccessibleTextView<Edit>::setText(QAccessible::Text kind, const QString& text) {
    // Goes through `replaceText`, so a view that refuses edits also refuses a new value.
    if (kind == QAccessible::Value) replaceText(0, characterCount(), text);
    else QAccessibleWidget::setText(kind, text);
}

template <class Edit>
QString AccessibleTextView<Edit>::wholeText() const {
    // One character for each position of the document but its last (the end of the last
    // block, which holds no text).
    QString raw = view()->document()->toRawText();
    // Must agree with `characterCount()`, as both measure the same offsets. For "ab" the document
    // counts 3 and 2 are kept; an empty document counts 1 and gives 0.
    raw.truncate(std::max(0, view()->document()->characterCount() - 1));
    return raw;
}

template <class Edit>
int AccessibleTextView<Edit>::characterCount() const {
    return std::max(0, view()->document()->characterCount() - 1);
}

template <class Edit>
QTextCursor AccessibleTextView<Edit>::cursorAt(int offset) const {
    QTextCursor cursor(view()->document());
    // `QTextCursor::setPosition` ignores a position outside the document, so the offset is brought
    // to the nearest end first.
    cursor.setPosition(std::clamp(offset, 0, characterCount()));
    return cursor;
}

template <class Edit>
void AccessibleTextView<Edit>::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    const QTextCursor cursor = view()->textCursor();
    // The view has at most one selection, index 0; any other index answers 0, 0. The ends come in
    // ascending order whichever way the text was selected.
    if (selectionIndex != 0 || !cursor.hasSelection()) return;
    *startOffset = cursor.selectionStart();
    *endOffset = cursor.selectionEnd();
}

template <class Edit>
int AccessibleTextView<Edit>::selectionCount() const {
    return view()->textCursor().hasSelection() ? 1 : 0;
}

template <class Edit>
void AccessibleTextView<Edit>::addSelection(int startOffset, int endOffset) {
    // With room for one selection, adding one replaces the one there is.
    setSelection(0, startOffset, endOffset);
}

template <class Edit>
void AccessibleTextView<Edit>::removeSelection(int selectionIndex) {
    if (selectionIndex != 0) return;
    QTextCursor cursor = view()->textCursor();
    cursor.clearSelection();
    view()->setTextCursor(cursor);
}

template <class Edit>
void AccessibleTextView<Edit>::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0) return;
    QTextCursor cursor = cursorAt(startOffset);
    // The anchor stays at the start and the caret goes to the end, so 2 to 5 leaves the caret at
    // 5.
    cursor.setPosition(std::clamp(endOffset, 0, characterCount()), QTextCursor::KeepAnchor);
    view()->setTextCursor(cursor);
}

template <class Edit>
int AccessibleTextView<Edit>::cursorPosition() const {
    return view()->textCursor().position();
}

template <class Edit>
void AccessibleTextView<Edit>::setCursorPosition(int position) {
    view()->setTextCursor(cursorAt(position));
}

template <class Edit>
QRect AccessibleTextView<Edit>::characterRect(int offset) const {
    // The offset at the text's end is a caret position with no character to measure.
    if (offset < 0 || offset >= characterCount()) return {};
    QTextCursor cursor = cursorAt(offset);
    QRect rect = view()->cursorRect(cursor);
    cursor.movePosition(QTextCursor::NextCharacter);
    const QRect next = view()->cursorRect(cursor);
    // `cursorRect` gives only the thin caret, so the width comes from the next caret, if that is
    // further right on the same line. Carets at 10 and 18 give a right edge of 17, as `setRight`
    // is inclusive. Otherwise, as at a line's end, the caret's own width stays.
    if (next.top() == rect.top() && next.left() > rect.left()) rect.setRight(next.left() - 1);
    return {view()->viewport()->mapToGlobal(rect.topLeft()), rect.size()};
}

template <class Edit>
int AccessibleTextView<Edit>::offsetAtPoint(const QPoint& point) const {
    const QPoint inside = view()->viewport()->mapFromGlobal(point);
    if (!view()->viewport()->rect().contains(inside)) return -1;
    return view()->cursorForPosition(inside).position();
}

template <class Edit>
void AccessibleTextView<Edit>::scrollToSubstring(int startIndex, int endIndex) {
    // The end first, then the start: as much of the piece as fits shows, its start surely.
    view()->setTextCursor(cursorAt(endIndex));
    view()->ensureCursorVisible();
    // Scrolling works by moving the caret, which ends up at `startIndex` with nothing selected.
    view()->setTextCursor(cursorAt(startIndex));
    view()->ensureCursorVisible();
}

template <class Edit>
void AccessibleTextView<Edit>::deleteText(int startOffset, int endOffset) {
    replaceText(startOffset, endOffset, QString());
}

template <class Edit>
void AccessibleTextView<Edit>::insertText(int offset, const QString& text) {
    replaceText(offset, offset, text);
}

template <class Edit>
void AccessibleTextView<Edit>::replaceText(int startOffset, int endOffset, const QString& text) {
    if (view()->isReadOnly() || !view()->isEnabled()) return;
    QTextCursor cursor = cursorAt(startOffset);
    // An end of -1 means the text's end, and an end before the start becomes the start. In a text
    // of 5, replacing 3 to 1 selects nothing and just inserts at 3. `cursorAt` has already limited
    // the position, so the lower bound cannot pass the upper.
    cursor.setPosition(std::clamp(endOffset == -1 ? characterCount() : endOffset, cursor.position(), characterCount()),
                       QTextCursor::KeepAnchor);
    cursor.insertText(text);
}

// The method bodies are in this file, so a view type needs its instantiation here to link.
template class AccessibleTextView<QTextEdit>;
template class AccessibleTextView<QPlainTextEdit>;
