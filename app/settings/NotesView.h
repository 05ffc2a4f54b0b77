#pragma once

#include <QTextEdit>

#include <string>
#include <vector>

class QTextCharFormat;
class QTextCursor;

// The update dialog's view of release notes, read only. Qt's layout breaks a word wider than
// the view anywhere, but it first looks for the word's end on every line it fills, which grows
// with the square of the word's length; so the text put in gets a break opportunity (a
// zero-width space) every `maxWordCharacters` of a word, between two characters as the reader
// sees them (never inside a character with its marks or a sequence joined by zero-width
// joiners, such as a family emoji). Those break opportunities are the view's alone: what is
// copied or dragged from it and the text it gives to screen readers are the notes' text
// without them (a zero-width space of the notes' own stays). Main thread.
class NotesView final : public QTextEdit {
public:
    static constexpr int maxWordCharacters = 64;

    explicit NotesView(QWidget* parent = nullptr);

    // Inserts `utf8` at `cursor` in `format`: a '\n' as a line separator (not a new block),
    // and break opportunities in long words. `word` counts the characters of the word the
    // text goes on, from the text inserted before in the block (0 at a block's start).
    void insertText(QTextCursor& cursor, const std::string& utf8, const QTextCharFormat& format, int& word);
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
