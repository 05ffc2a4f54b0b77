#include "app/widgets/TextExtents.h"

#include "platform/TextBreaks.h"

#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <string_view>

namespace {

std::uint64_t measured = 0;

// The furthest of `boundaries` (sorted) after `start` and at most `limit`, looked for from
// `next` on; 0 when none is. `next` moves past those at or before `start`.
std::size_t furthestWithin(const std::vector<std::size_t>& boundaries, std::size_t& next, std::size_t start, std::size_t limit) {
    while (next < boundaries.size() && boundaries[next] <= start) ++next;
    std::size_t furthest = 0;
    for (std::size_t at = next; at < boundaries.size() && boundaries[at] <= limit; ++at) furthest = boundaries[at];
    return furthest;
}

}  // namespace

std::uint64_t TextExtents::measuredUnits() { return measured; }

TextExtents::TextExtents(const QString& text, const QFont& font) : text_(text), font_(font) {
    const std::size_t size = std::size_t(text.size());
    caret_.assign(size + 1, 0);
    left_.assign(size, 0);
    right_.assign(size, 0);
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()), size);
    const std::vector<std::size_t> characters = TextBreaks::boundaries(units, TextBreaks::Unit::character);
    const std::vector<std::size_t> words = TextBreaks::boundaries(units, TextBreaks::Unit::word);

    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setTextDirection(Qt::LeftToRight);
    qreal lineStart = 0;
    std::size_t nextWord = 0, nextCharacter = 0, firstInPiece = 0;
    for (std::size_t start = 0; start < size;) {
        // A piece of whole words up to `pieceUnits` long, else of whole characters, else one
        // character however long.
        std::size_t end = furthestWithin(words, nextWord, start, start + pieceUnits);
        if (end == 0) end = furthestWithin(characters, nextCharacter, start, start + pieceUnits);
        if (end == 0) end = characters[nextCharacter];
        const int length = int(end - start);

        QTextLayout layout(text.mid(qsizetype(start), length), font);
        layout.setTextOption(option);
        // The shaped glyphs stay for the questions below rather than being shaped again.
        layout.setCacheEnabled(true);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        measured += std::uint64_t(length);

        // The characters of the piece: each from its start's caret to its end's.
        while (firstInPiece < characters.size() && characters[firstInPiece] < start) ++firstInPiece;
        qreal from = lineStart + line.cursorToX(0);
        for (std::size_t at = firstInPiece + 1; at < characters.size() && characters[at] <= end; ++at) {
            const std::size_t first = characters[at - 1], last = characters[at];
            const qreal to = lineStart + line.cursorToX(int(last - start));
            // Looking a place up in the line reads its glyphs up to that place.
            measured += std::uint64_t(length);
            for (std::size_t unit = first; unit < last; ++unit) {
                caret_[unit] = float(from);
                left_[unit] = float(std::min(from, to));
                right_[unit] = float(std::max(from, to));
            }
            from = to;
        }
        lineStart += line.naturalTextWidth();
        start = end;
    }
    caret_[size] = float(lineStart);
}

bool TextExtents::isOf(const QString& text, const QFont& font) const {
    return text.constData() == text_.constData() && text.size() == text_.size() && font == font_;
}

TextExtents::Span TextExtents::character(int offset) const {
    if (offset < 0 || offset >= size()) return {};
    const auto at = std::size_t(offset);
    return {true, left_[at], right_[at]};
}

qreal TextExtents::caret(int offset) const { return caret_[std::size_t(std::clamp(offset, 0, size()))]; }
