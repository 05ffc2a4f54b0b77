/*
 * Answers questions about a text by finding the segment around an offset, and reaches a neighbour
 * by asking again one unit before that segment's start or right at its end. The three offset
 * methods fetch `wholeText()` afresh on each call, hand it to the static `segment` and unpack its
 * answer through `told`. Nothing is kept between calls, so offsets count in the text as it is at
 * that moment. Characters, words and sentences come from `TextBreaks`, while lines and paragraphs
 * are scanned here.
 */
#include "app/widgets/AccessibleText.h"

#include "platform/TextBreaks.h"

#include <algorithm>
#include <string_view>

namespace {

using Segment = TextBreaks::Segment;

// U+2028 counts only when lines are asked for: "a", U+2028, "b" is two lines but one paragraph.
bool endsLine(QChar c, bool paragraphs) {
    return c == QLatin1Char('\n') || c == QChar(QChar::ParagraphSeparator) || (!paragraphs && c == QChar(QChar::LineSeparator));
}

// The line (or paragraph) that holds `offset`, its end included.
Segment lineAt(const QString& text, int offset, bool paragraphs) {
    int start = offset;
    while (start > 0 && !endsLine(text[start - 1], paragraphs)) --start;
    int end = offset;
    while (end < text.size() && !endsLine(text[end], paragraphs)) ++end;
    // The separator belongs to the line it ends, and the last line may have none, hence the limit.
    // In "a\nb", offset 1 gives {0, 2} and offset 2 gives {2, 3}.
    return {start, std::min(end + 1, int(text.size()))};
}

// The segment of `boundary` that holds `offset` (0 ≤ offset < text.size()).
Segment segmentAt(const QString& text, int offset, QAccessible::TextBoundaryType boundary) {
    // A view of the string's own units, not a copy, so it must not outlive `text`.
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
    switch (boundary) {
    case QAccessible::CharBoundary: return TextBreaks::segment(units, TextBreaks::Unit::character, offset);
    case QAccessible::WordBoundary: return TextBreaks::segment(units, TextBreaks::Unit::word, offset);
    case QAccessible::SentenceBoundary: return TextBreaks::segment(units, TextBreaks::Unit::sentence, offset);
    case QAccessible::ParagraphBoundary: return lineAt(text, offset, true);
    case QAccessible::LineBoundary: return lineAt(text, offset, false);
    case QAccessible::NoBoundary: break;
    }
    return {0, int(text.size())};
}

AccessibleText::Answer answer(const QString& text, Segment segment) {
    return {text.mid(segment.start, segment.end - segment.start), segment.start, segment.end};
}

}  // namespace

AccessibleText::Answer AccessibleText::segment(const QString& text, int offset, QAccessible::TextBoundaryType boundary, Side side) {
    const int size = int(text.size());
    if (offset == -1) offset = size;
    // A default `Answer` has empty text and both ends at -1.
    if (offset < 0 || offset > size) return {};
    const Answer none;
    if (offset == size) {
        // Nothing at or after the end; before it, the last segment.
        if (side != Side::before) return {QString(), size, size};
        // An empty text has no last segment, and `size - 1` would be outside it.
        return size == 0 ? none : answer(text, segmentAt(text, size - 1, boundary));
    }
    const Segment at = segmentAt(text, offset, boundary);
    switch (side) {
    case Side::at: return answer(text, at);
    // The unit just before this segment is the last of the one before. For words in "ab cd",
    // offset 3 lies in {3, 5}, so offset 2 is asked next and gives the space, {2, 3}.
    case Side::before: return at.start > 0 ? answer(text, segmentAt(text, at.start - 1, boundary)) : none;
    case Side::after: return at.end < size ? answer(text, segmentAt(text, at.end, boundary)) : none;
    }
    return none;
}

QString AccessibleText::text(int startOffset, int endOffset) const {
    const QString all = wholeText();
    const int size = int(all.size());
    // Only the end takes -1 as the text's end; a start of -1 is clamped to 0, so (-1, -1) gives
    // the whole text.
    if (endOffset == -1) endOffset = size;
    startOffset = std::clamp(startOffset, 0, size);
    endOffset = std::clamp(endOffset, 0, size);
    return startOffset < endOffset ? all.mid(startOffset, endOffset - startOffset) : QString();
}

int AccessibleText::characterCount() const { return int(wholeText().size()); }

namespace {

// Writes both ends without a check, so neither pointer may be null.
QString told(const AccessibleText::Answer& answer, int* startOffset, int* endOffset) {
    *startOffset = answer.start;
    *endOffset = answer.end;
    return answer.text;
}

}  // namespace

QString AccessibleText::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                         int* endOffset) const {
    return told(segment(wholeText(), offset, boundaryType, Side::before), startOffset, endOffset);
}

QString AccessibleText::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                        int* endOffset) const {
    return told(segment(wholeText(), offset, boundaryType, Side::after), startOffset, endOffset);
}

QString AccessibleText::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                     int* endOffset) const {
    return told(segment(wholeText(), offset, boundaryType, Side::at), startOffset, endOffset);
}

QString AccessibleText::attributes(int offset, int* startOffset, int* endOffset) const {
    // The virtual count, so a subclass that knows its length need not build the text here.
    const int size = characterCount();
    if (offset == -1) offset = size;
    const bool inside = offset >= 0 && offset <= size;
    *startOffset = inside ? 0 : -1;
    *endOffset = inside ? size : -1;
    return {};
}
