#pragma once

#include "app/widgets/AccessibleText.h"
#include "app/widgets/TextExtents.h"

#include <QAccessibleEditableTextInterface>
#include <QAccessibleWidget>
#include <QMargins>
#include <QRect>

class QLineEdit;

// What screen readers are told of a single-line field (also the field inside a spin box or an
// editable picker): its shown text (bullets in a masked field, never the secret), segments of
// it as `AccessibleText` answers them, its caret and selection, and edits unless it is read
// only. Its name is the field's accessible name, else its label's text, else its placeholder.
// Its characters' extents come from one layout of the shown text (`TextExtents`), made again
// when the text or the font changes, so a range of them costs its length.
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
    // The field's caret, as it draws it: asked again when the text, the caret, the field's size,
    // margins or alignment change (asking costs as much as the text before the caret).
    QRect caretRect() const;

    mutable TextExtents extents_;
    struct Caret {
        int position = -1;
        QSize size;
        QMargins margins;
        Qt::Alignment alignment;
        QRect rect;
        bool operator==(const Caret& other) const {
            return position == other.position && size == other.size && margins == other.margins && alignment == other.alignment;
        }
    };
    mutable Caret caret_;
};
