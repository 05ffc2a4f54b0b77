#pragma once

#include <QFont>
#include <QString>

#include <cstdint>
#include <vector>

// Where every character of one line of text stands when it is laid out in a font, worked out
// once for the whole text so that each character's place is then read at once: what a
// single-line field tells screen readers of its characters' extents, however often they ask.
// The text is laid out a few words at a time (a piece ends at a word boundary, or within a
// longer word after `pieceUnits` code units), so a character's place costs the same in a long
// text as in a short one; shaping within a piece (kerning, joined letters, marks, a right-to-left
// run) is the font's own, and pieces follow each other from left to right. Main thread.
class TextExtents {
public:
    // The most code units laid out together.
    static constexpr int pieceUnits = 64;

    TextExtents() = default;
    TextExtents(const QString& text, const QFont& font);

    // Whether these are the extents of this very `text` (the same shared string, not only an
    // equal one) in `font`: a check that does not read the text.
    bool isOf(const QString& text, const QFont& font) const;

    int size() const { return int(text_.size()); }

    // The horizontal span of the character (a grapheme cluster: a letter with its marks, an
    // emoji sequence) that holds the code unit at `offset`, in points from the start of the
    // line; `found` false outside 0 … size − 1.
    struct Span {
        bool found = false;
        qreal left = 0;
        qreal right = 0;
    };
    Span character(int offset) const;
    // Where a caret before the code unit at `offset` stands (0 … size; inside a character: at
    // its start), in points from the start of the line.
    qreal caret(int offset) const;

    // Code units laid out and looked up in layouts by every `TextExtents` so far: the work its
    // answers cost, which grows with the text laid out, not with the questions asked.
    static std::uint64_t measuredUnits();

private:
    QString text_;
    QFont font_;
    // For each code unit: the caret before it (at its character's start) and its character's
    // span; one more caret at the end.
    std::vector<float> caret_;
    std::vector<float> left_;
    std::vector<float> right_;
};
