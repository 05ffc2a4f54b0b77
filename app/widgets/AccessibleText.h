#pragma once

#include <QAccessibleTextInterface>
#include <QString>

// What a screen reader is told about a text, worked out from the text itself: its characters
// (grapheme clusters), words (and the runs between them), sentences, lines and paragraphs at,
// before and after an offset, with Unicode's segmentation rules (`TextBreaks`). Every offset
// is answered, at a cost that does not grow with the text beyond reading it once: an offset
// outside the text gives an empty answer, never a wait or a crash. The text interface of every
// single-line field and text view builds on it (`Accessibility::install`), and so does any
// view that gives screen readers a text of its own.
//
// The answers, for a text of n code units:
// - offset −1 stands for n (the end), as Qt's interfaces take it;
// - at an offset 0 ≤ o < n: the segment that holds o; at n: nothing, at n;
// - before: the segment that ends where the one at the offset starts (at n: the last one);
//   after: the one that starts where it ends (at n: nothing);
// - lines end after each '\n', U+2028 or U+2029, paragraphs after each '\n' or U+2029;
//   `NoBoundary` is the whole text;
// - where there is no such segment, or the offset lies outside −1 … n, the text is empty and
//   both ends are −1, except at n itself (both ends n).
// Main thread, as every accessible interface.
class AccessibleText : public QAccessibleTextInterface {
public:
    // The whole text, as offsets count it (UTF-16 code units).
    virtual QString wholeText() const = 0;

    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const override;
    // One run without attributes over the whole text.
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    enum class Side { before, at, after };
    struct Answer {
        QString text;
        int start = -1;
        int end = -1;
        bool operator==(const Answer&) const = default;
    };
    // The rule above, for any text.
    static Answer segment(const QString& text, int offset, QAccessible::TextBoundaryType boundary, Side side);
};
