#pragma once

#include "app/widgets/AccessibleText.h"

#include <QAccessibleEditableTextInterface>
#include <QAccessibleWidget>

class QLineEdit;

// What screen readers are told of a single-line field (also the field inside a spin box or an
// editable picker): its shown text (bullets in a masked field, never the secret), segments of
// it as `AccessibleText` answers them, its caret and selection, and edits unless it is read
// only. Its name is the field's accessible name, else its label's text, else its placeholder.
// Made by `Accessibility::install`'s factory for every QLineEdit. Main thread.
class AccessibleLineEdit : public QAccessibleWidget, public AccessibleText, public QAccessibleEditableTextInterface {
public:
    explicit AccessibleLineEdit(QLineEdit* edit);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text kind, const QString& text) override;

    QString wholeText() const override;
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
    QLineEdit* edit() const;
};
