#pragma once

#include <QTextCharFormat>
#include <QTextEdit>

#include <string>
#include <vector>

class QTextCursor;

// The update dialog's view of release notes, read only. Qt's layout breaks a word wider than
// the view anywhere, but it first looks for the word's end on every line it fills, which grows
// with the square of the word's length; so the text put in gets a break opportunity (a
// zero-width space) every `maxWordCharacters` of a word, between two characters as the reader
// sees them (`breakPoints`). Those break opportunities are the view's alone: what is copied or
// dragged from it and the text it gives to screen readers are the notes' text without them (a
// zero-width space of the notes' own stays). Main thread.
class NotesView final : public QTextEdit {
public:
    static constexpr int maxWordCharacters = 64;

    explicit NotesView(QWidget* parent = nullptr);

    // One piece of a block's text (UTF-8) in its format.
    struct Piece {
        std::string utf8;
        QTextCharFormat format;
    };
    // Inserts the text of a block at `cursor`, piece after piece in their formats: a '\n' as a
    // line separator (not a new block), and break opportunities in long words, also where a
    // word goes on from one piece to the next. The block holds no text of its own before, or
    // text that ends in a space (a list item's marker).
    void insertText(QTextCursor& cursor, const std::vector<Piece>& pieces);
    // Where a block's text `text` gets break opportunities, in order: each before the
    // character that would make a word longer than `maxWordCharacters` code points since its
    // start or its last break opportunity, or at the first place after it between two
    // characters as ICU draws them (never inside a character with its marks, a surrogate pair,
    // an emoji with its modifier, a flag or a sequence joined by zero-width joiners), and never
    // beside a zero-width joiner. A space, a tab or a '\n' ends a word. Any thread.
    static std::vector<qsizetype> breakPoints(const QString& text);
    // Forgets the break opportunities, before the document is filled anew.
    void clearBreaks() { breaks_.clear(); }

    // The notes' text from document position `from` to `to` without the break opportunities,
    // a block's end as '\n'.
    QString notesText(int from, int to) const;
    // Where the notes' text has the character at document position `position`, and back.
    int notesOffset(int position) const;
    int documentPosition(int notesOffset) const;

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    std::vector<int> breaks_;  // the document positions of the break opportunities, in order
};
