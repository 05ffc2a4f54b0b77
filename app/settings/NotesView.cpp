/*
 * Shows notes in which long words can wrap: insertText() puts zero-width spaces into overlong runs
 * and records their document positions in breaks_. Copying and the accessibility interface get the
 * text without these characters and convert positions with notesOffset() and documentPosition().
 * All of this depends on breaks_ being ascending and exact: text must go in from front to back
 * through insertText(), and nothing may be inserted or removed before a recorded break afterwards.
 */
#include "app/settings/NotesView.h"

#include "app/widgets/AccessibleText.h"
#include "platform/Text.h"
#include "platform/TextBreaks.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>

namespace {

constexpr QChar breakOpportunity(0x200B);  // zero-width space
constexpr QChar joiner(0x200D);            // zero-width joiner

// What screen readers are given of a notes view: its text as `NotesView::notesText` has it,
// with offsets into that text, so they read no break opportunity; its words, sentences and
// lines as `AccessibleText` finds them in that text.
class NotesAccessible final : public QAccessibleWidget, public AccessibleText {
public:
    explicit NotesAccessible(NotesView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast must come before the conversion to a void pointer: the class has several bases,
        // and the caller needs the address of the text interface part.
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return all();
        return QAccessibleWidget::text(kind);
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        const QTextCursor cursor = view()->textCursor();
        if (index != 0 || !cursor.hasSelection()) return;
        *start = view()->notesOffset(cursor.selectionStart());
        *end = view()->notesOffset(cursor.selectionEnd());
    }
    int selectionCount() const override { return view()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index != 0) return;
        QTextCursor cursor = view()->textCursor();
        cursor.clearSelection();
        view()->setTextCursor(cursor);
    }
    void setSelection(int index, int start, int end) override {
        if (index != 0) return;
        QTextCursor cursor = view()->textCursor();
        cursor.setPosition(view()->documentPosition(start));
        cursor.setPosition(view()->documentPosition(end), QTextCursor::KeepAnchor);
        view()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return view()->notesOffset(view()->textCursor().position()); }
    void setCursorPosition(int position) override {
        QTextCursor cursor = view()->textCursor();
        cursor.setPosition(view()->documentPosition(position));
        view()->setTextCursor(cursor);
    }

    QString wholeText() const override { return all(); }
    QString text(int start, int end) const override { return AccessibleText::text(start, end); }

    QRect characterRect(int offset) const override {
        const int position = offset < 0 ? -1 : view()->documentPosition(offset);
        // characterCount() includes the final block separator, which is no character of the notes,
        // so the last valid position is characterCount() - 2.
        if (position < 0 || position >= view()->document()->characterCount() - 1) return {};
        QTextCursor cursor(view()->document());
        cursor.setPosition(position);
        QRect rect = view()->cursorRect(cursor);
        cursor.movePosition(QTextCursor::NextCharacter);
        const QRect next = view()->cursorRect(cursor);
        // cursorRect() is only as wide as the cursor; the next character's left edge gives the
        // real width. With left edges 10 and 18 the right edge becomes 17, a width of 8. At the
        // end of a line the next position lies on another row, and the narrow rectangle stays.
        if (next.top() == rect.top() && next.left() > rect.left()) rect.setRight(next.left() - 1);
        return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint inside = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(inside)) return -1;
        return view()->notesOffset(view()->cursorForPosition(inside).position());
    }
    void scrollToSubstring(int start, int end) override {
        QTextCursor cursor(view()->document());
        // The end is brought into view before the start, so when both do not fit it is the start
        // that shows, and the cursor is left there.
        cursor.setPosition(view()->documentPosition(end));
        view()->setTextCursor(cursor);
        view()->ensureCursorVisible();
        cursor.setPosition(view()->documentPosition(start));
        view()->setTextCursor(cursor);
        view()->ensureCursorVisible();
    }
private:
    NotesView* view() const { return static_cast<NotesView*>(widget()); }
    QString all() const { return view()->notesText(0, view()->document()->characterCount() - 1); }
};

QAccessibleInterface* notesAccessible(const QString&, QObject* object) {
    if (auto* view = dynamic_cast<NotesView*>(object)) return new NotesAccessible(view);
    return nullptr;
}

}  // namespace

NotesView::NotesView(QWidget* parent) : QTextEdit(parent) {
    // The static runs the registration once for the process, however many views are made. The
    // factory returns null for other objects, which leaves them to Qt's own handling.
    static const bool installed = (QAccessible::installFactory(notesAccessible), true);
    (void)installed;
}

void NotesView::insertText(QTextCursor& cursor, const std::vector<Piece>& pieces) {
    QString text;
    std::vector<qsizetype> ends;  // of each piece in `text`
    // The pieces are joined first, because a long word can run across pieces of different formats
    // and must be counted as a whole.
    for (const Piece& piece : pieces) ends.push_back((text += QString::fromStdString(piece.utf8)).size());
    const std::vector<qsizetype> breaks = breakPoints(text);
    auto nextBreak = breaks.begin();
    qsizetype from = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const Piece& piece = pieces[k];
        const qsizetype to = ends[k];
        QString shown;
        shown.reserve(to - from + (to - from) / maxWordCharacters + 1);
        for (qsizetype i = from; i < to; ++i) {
            if (nextBreak != breaks.end() && *nextBreak == i) {
                // The text in shown is not in the document yet, so its length is added to the
                // cursor position. Taken before the append, the sum is the position of the
                // zero-width space itself.
                breaks_.push_back(cursor.position() + static_cast<int>(shown.size()));
                shown += breakOpportunity;
                ++nextBreak;
            }
            // A line separator keeps the text in the same block, where a newline would start a new
            // one.
            shown += text[i] == QLatin1Char('\n') ? QChar(QChar::LineSeparator) : text[i];
        }
        cursor.insertText(shown, piece.format);
        from = to;
    }
}

std::vector<qsizetype> NotesView::breakPoints(const QString& text) {
    std::vector<qsizetype> breaks;
    const std::vector<std::size_t> boundaries = TextBreaks::boundaries(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())),
                               TextBreaks::Unit::character);
    auto boundary = boundaries.begin();
    int word = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') || c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            word = 0;
            continue;
        }
        while (boundary != boundaries.end() && *boundary < static_cast<std::size_t>(i)) ++boundary;
        const bool betweenCharacters = boundary != boundaries.end() && *boundary == static_cast<std::size_t>(i);
        // A run that has reached the limit breaks at the first place that is a character boundary
        // and not beside a joiner, so emoji sequences and combining marks stay whole. With a limit
        // of 3, "abcdefg" breaks before d and before g: the count restarts at the break and
        // already includes d.
        if (word >= maxWordCharacters && betweenCharacters && c != joiner && text[i - 1] != joiner) {
            breaks.push_back(i);
            word = 0;
        }
        // A surrogate pair counts once, by its high half.
        if (!c.isLowSurrogate()) ++word;
    }
    return breaks;
}

QString NotesView::notesText(int from, int to) const {
    QTextCursor cursor(document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    // A character for each position: the document's own, so a no-break space stays one (plain
    // text would make it a space), with a block's or a line's end as '\n'.
    QString text = cursor.selection().toRawText();
    for (QChar& c : text) {
        const bool ends = c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
        const bool frame = c == QChar(0xFDD0) || c == QChar(0xFDD1);  // a frame's start and end
        if (ends || frame) c = QLatin1Char('\n');
    }
    QString out;
    out.reserve(text.size());
    // Starts at the first break not before the range; both sequences ascend, so one pass is
    // enough. With a break at 5, the range from 4 to 7 holds three characters and the middle one
    // is dropped.
    auto next = std::lower_bound(breaks_.begin(), breaks_.end(), from);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (next != breaks_.end() && *next == from + i) {
            ++next;
            continue;
        }
        out += text[i];
    }
    return out;
}

int NotesView::notesOffset(int position) const {
    // Subtracts the number of breaks before the position. With breaks at 5 and 11, position 12
    // gives 10, while 5 and 6 both give 5, as a break has no width in the notes.
    return position - static_cast<int>(std::lower_bound(breaks_.begin(), breaks_.end(), position) - breaks_.begin());
}

int NotesView::documentPosition(int notesOffset) const {
    // The break opportunities before the position are those whose place, less the ones before
    // them, is at most the offset: a count that only grows along the list.
    std::size_t before = 0, after = breaks_.size();
    while (before < after) {
        const std::size_t middle = before + (after - before) / 2;
        // With breaks at 5 and 11 the values compared are 5 and 10. Offset 5 counts one break and
        // gives position 6, just past it; offset 10 counts both and gives 12.
        if (breaks_[middle] - int(middle) <= notesOffset) before = middle + 1;
        else after = middle;
    }
    return notesOffset + int(before);
}

QMimeData* NotesView::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    // Qt calls this for copying and dragging and takes ownership of the result. Only plain text is
    // offered, so formats are not carried along.
    auto* data = new QMimeData;
    data->setText(notesText(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}
