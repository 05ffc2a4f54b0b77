#pragma once

#include "app/widgets/AccessibleText.h"

#include <QAccessibleEditableTextInterface>
#include <QAccessibleWidget>

class QTextCursor;

// What screen readers are told of a text view (`QTextEdit` or `QPlainTextEdit`, as `Edit`):
// its document's text, with its paragraph and line separators and no-break spaces as they are,
// offsets being the document's positions; segments of it as `AccessibleText` answers them, its
// caret and selection, where a character is drawn, and edits unless it is read only. Made by
// `Accessibility::install`'s factory for every such view that has no interface of its own.
// Main thread.
template <class Edit>
class AccessibleTextView : public QAccessibleWidget, public AccessibleText, public QAccessibleEditableTextInterface {
public:
    explicit AccessibleTextView(Edit* view);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text kind, const QString& text) override;

    QString wholeText() const override;
    // The document's length, without copying its text.
    int characterCount() const override;
    QString text(int startOffset, int endOffset) const override { return AccessibleText::text(startOffset, endOffset); }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    Edit* view() const;
    // A cursor of the document at `offset`, limited to the text.
    QTextCursor cursorAt(int offset) const;
};
