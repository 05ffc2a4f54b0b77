/*
 * Answers accessibility calls about a QLineEdit from the widget's state at the time of the call.
 * Reading works on the displayed text, which in a masked field differs from the real one, while
 * editing works on the real text: setting the value, inserting and deleting all end in
 * `replaceText`, the one place that checks whether a change is allowed. `characterRect` joins two
 * caches, the layout in `extents_` and the caret rectangle in `caret_`, and it must drop the
 * second whenever it rebuilds the first.
 */
#include "app/widgets/AccessibleLineEdit.h"

#include <QLineEdit>
#include <QValidator>

#include <algorithm>

AccessibleLineEdit::AccessibleLineEdit(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

// The cast holds because the constructor accepts nothing but a QLineEdit.
QLineEdit* AccessibleLineEdit::edit() const { return static_cast<QLineEdit*>(widget()); }

// The result is an untyped pointer, and with several base classes each interface has its own
// address inside the object, so each is cast to its exact type before the type is lost.
void* AccessibleLineEdit::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State AccessibleLineEdit::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    const QLineEdit* line = edit();
    state.readOnly = line->isReadOnly();
    state.editable = !line->isReadOnly();
    // Any echo mode but Normal counts, so a field that shows nothing, or masks only after editing,
    // is reported as a password field too.
    state.passwordEdit = line->echoMode() != QLineEdit::Normal;
    state.selectableText = true;
    state.hasPopup = line->completer() != nullptr;
    return state;
}

QString AccessibleLineEdit::text(QAccessible::Text kind) const {
    switch (kind) {
    case QAccessible::Value: return wholeText();
    case QAccessible::Name: {
        const QString named = QAccessibleWidget::text(kind);
        return named.isEmpty() ? edit()->placeholderText() : named;
    }
    default: return QAccessibleWidget::text(kind);
    }
}

void AccessibleLineEdit::setText(QAccessible::Text kind, const QString& text) {
    // The length is the real text's, not the shown one's: a NoEcho field shows nothing, and
    // counting that would put the new text in front of the old instead of replacing it.
    if (kind == QAccessible::Value) replaceText(0, int(edit()->text().size()), text);
    else QAccessibleWidget::setText(kind, text);
}

// What the field shows: in a masked field one mask character for each character.
QString AccessibleLineEdit::wholeText() const { return edit()->displayText(); }

void AccessibleLineEdit::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    // A line edit has at most one selection, so index 0 is the only valid one; for others both
    // offsets stay 0.
    if (selectionIndex != 0 || !edit()->hasSelectedText()) return;
    *startOffset = edit()->selectionStart();
    *endOffset = edit()->selectionEnd();
}

int AccessibleLineEdit::selectionCount() const { return edit()->hasSelectedText() ? 1 : 0; }

void AccessibleLineEdit::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void AccessibleLineEdit::removeSelection(int selectionIndex) {
    if (selectionIndex == 0) edit()->deselect();
}

void AccessibleLineEdit::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0) return;
    const int size = characterCount();
    startOffset = std::clamp(startOffset, 0, size);
    endOffset = std::clamp(endOffset, 0, size);
    // The length may be negative, which selects backwards: offsets 5 and 2 give start 5 and length
    // -3, leaving the caret at 2.
    edit()->setSelection(startOffset, endOffset - startOffset);
}

int AccessibleLineEdit::cursorPosition() const { return edit()->cursorPosition(); }

void AccessibleLineEdit::setCursorPosition(int position) { edit()->setCursorPosition(std::clamp(position, 0, characterCount())); }

QRect AccessibleLineEdit::characterRect(int offset) const {
    if (offset < 0) return {};
    const QString shown = wholeText();
    // The offset just past the last character has no rectangle, though it is a valid caret
    // position.
    if (offset >= shown.size()) return {};
    const QFont font = edit()->font();
    if (!extents_.isOf(shown, font)) {
        extents_ = TextExtents(shown, font);
        // The caret's key holds neither text nor font, so a change of either must reset it here;
        // the default position of -1 matches no real caret and forces a new query.
        caret_ = {};
    }
    const TextExtents::Span character = extents_.character(offset);
    // The field lays its text out on one line, scrolled so the caret shows: each character
    // stands where it does in the line, counted from the caret.
    const QRect caret = caretRect();
    // Where the line's start lies in the field, scrolling included. With the caret drawn at x 50
    // and standing 21 into the line, the line starts at 29, so a character spanning 7 to 14 is
    // placed at 36 with width 7.
    const qreal caretX = caret.center().x() - extents_.caret(edit()->cursorPosition());
    const QRect local(qRound(caretX + character.left), caret.top(), std::max(1, qRound(character.right - character.left)),
                      caret.height());
    return {edit()->mapToGlobal(local.topLeft()), local.size()};
}

QRect AccessibleLineEdit::caretRect() const {
    const QLineEdit* line = edit();
    // The rectangle is left empty because the comparison ignores it; it is filled in below only
    // when the rest of the key has changed.
    const Caret now{line->cursorPosition(), line->size(), line->textMargins(), line->alignment(), {}};
    if (!(now == caret_)) {
        caret_ = now;
        caret_.rect = line->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    }
    return caret_.rect;
}

int AccessibleLineEdit::offsetAtPoint(const QPoint& point) const {
    const QPoint local = edit()->mapFromGlobal(point);
    if (!edit()->rect().contains(local)) return -1;
    // A null point would ask for the caret instead; only the horizontal position counts.
    return edit()->inputMethodQuery(Qt::ImCursorPosition, QPointF(local.x(), 1)).toInt();
}

// The field scrolls to keep its caret in sight, so moving the caret is what brings the text into
// view; the end of the range is not used.
void AccessibleLineEdit::scrollToSubstring(int startIndex, int) { setCursorPosition(startIndex); }

void AccessibleLineEdit::deleteText(int startOffset, int endOffset) { replaceText(startOffset, endOffset, QString()); }

void AccessibleLineEdit::insertText(int offset, const QString& text) { replaceText(offset, offset, text); }

void AccessibleLineEdit::replaceText(int startOffset, int endOffset, const QString& text) {
    QLineEdit* line = edit();
    if (line->isReadOnly() || !line->isEnabled()) return;
    QString changed = line->text();
    const int size = int(changed.size());
    startOffset = std::clamp(startOffset, 0, size);
    // An end of -1 means the end of the text, and an end before the start becomes the start. In
    // "abcd", replacing 1 to -1 with "x" gives "ax", while a range of 3 to 1 removes nothing and
    // inserts at 3.
    endOffset = std::clamp(endOffset == -1 ? size : endOffset, startOffset, size);
    changed.replace(startOffset, endOffset - startOffset, text);
    // A change the field would refuse from the keyboard is refused here too.
    if (const QValidator* validator = line->validator()) {
        int position = startOffset + int(text.size());
        // Only Invalid is refused: an Intermediate text, such as a number half typed, passes as it
        // does from the keyboard. The validator takes both arguments by reference and may alter
        // them, so what is set below is the text as it left it.
        if (validator->validate(changed, position) == QValidator::Invalid) return;
    }
    line->setText(changed);
}
