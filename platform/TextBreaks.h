#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Where Unicode text segmentation divides UTF-16 text (ICU's break iterators with the root
// rules, so the same on every machine): into user-perceived characters (grapheme clusters:
// a letter with its marks, an emoji family, a flag), into words and the runs between them
// (spaces, punctuation), or into sentences. Offsets count UTF-16 code units, as QString does.
// Each call looks only at the text around the offset, so it costs about the same for a word of
// a long text as for a short one. Safe to call from any thread (each thread keeps its own
// iterators).
namespace TextBreaks {

enum class Unit { character, word, sentence };

// A piece of text from `start` (inclusive) to `end` (exclusive), in code units.
struct Segment {
    int start = 0;
    int end = 0;
    bool operator==(const Segment&) const = default;
};

// The segment of `unit` that holds the code unit at `offset`: start <= offset < end. An offset
// outside 0 … text.size() − 1 (so any offset of an empty text) gives the empty segment
// {offset, offset}.
Segment segment(std::u16string_view text, Unit unit, int offset);

// Every place in `text` where a segment of `unit` ends and the next begins, in order: 0, each
// place inside, and the text's length (0 alone for an empty text). For characters: a letter
// with its marks, a surrogate pair, an emoji with its modifier or the sequence a zero-width
// joiner makes, a flag's two regional indicators; an unpaired surrogate is a character of its
// own. Linear in the text.
std::vector<std::size_t> boundaries(std::u16string_view text, Unit unit);

}  // namespace TextBreaks
