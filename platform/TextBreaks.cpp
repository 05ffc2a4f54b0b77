#include "platform/TextBreaks.h"

#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include <array>
#include <memory>

namespace {

struct IteratorClose {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
using Iterator = std::unique_ptr<UBreakIterator, IteratorClose>;

// This thread's iterator of `unit`, made at its first use; null when ICU has no rules for it.
UBreakIterator* iterator(TextBreaks::Unit unit) {
    thread_local std::array<Iterator, 3> iterators;
    thread_local std::array<bool, 3> tried{};
    const auto index = static_cast<std::size_t>(unit);
    if (!tried[index]) {
        tried[index] = true;
        static constexpr UBreakIteratorType types[] = {UBRK_CHARACTER, UBRK_WORD, UBRK_SENTENCE};
        UErrorCode status = U_ZERO_ERROR;
        // "" is the root locale: the rules do not follow the process locale.
        Iterator made(ubrk_open(types[index], "", nullptr, 0, &status));
        if (U_SUCCESS(status)) iterators[index] = std::move(made);
    }
    return iterators[index].get();
}

}  // namespace

namespace TextBreaks {

Segment segment(std::u16string_view text, Unit unit, int offset) {
    const auto size = static_cast<int>(text.size());
    if (offset < 0 || offset >= size) return {offset, offset};
    UBreakIterator* breaks = iterator(unit);
    UErrorCode status = U_ZERO_ERROR;
    if (breaks) ubrk_setText(breaks, text.data(), size, &status);
    if (!breaks || U_FAILURE(status)) {
        // Without ICU's rules: one code point at a time.
        const bool pair = U16_IS_LEAD(text[std::size_t(offset)]) && offset + 1 < size && U16_IS_TRAIL(text[std::size_t(offset) + 1]);
        const bool second = U16_IS_TRAIL(text[std::size_t(offset)]) && offset > 0 && U16_IS_LEAD(text[std::size_t(offset) - 1]);
        return second ? Segment{offset - 1, offset + 1} : Segment{offset, offset + (pair ? 2 : 1)};
    }
    // The first boundary after `offset`, then the one before that. (ICU takes an offset inside
    // a surrogate pair as the pair's start, so the end is found first: no boundary lies
    // inside a pair.)
    int end = ubrk_following(breaks, offset);
    if (end == UBRK_DONE || end > size) end = size;
    int start = ubrk_preceding(breaks, end);
    if (start == UBRK_DONE || start > offset) start = offset;
    // The text is not kept: the iterator must not point into it after this call.
    ubrk_setText(breaks, nullptr, 0, &status);
    return {start, end};
}

std::vector<std::size_t> boundaries(std::u16string_view text, Unit unit) {
    std::vector<std::size_t> places{0};
    if (text.empty()) return places;
    const auto size = static_cast<int>(text.size());
    UBreakIterator* breaks = iterator(unit);
    UErrorCode status = U_ZERO_ERROR;
    if (breaks) ubrk_setText(breaks, text.data(), size, &status);
    if (!breaks || U_FAILURE(status)) {
        // Without ICU's rules: one code point at a time.
        for (std::size_t at = 1; at <= text.size(); ++at)
            if (at == text.size() || !(U16_IS_LEAD(text[at - 1]) && U16_IS_TRAIL(text[at]))) places.push_back(at);
        return places;
    }
    for (int at = ubrk_next(breaks); at != UBRK_DONE && at <= size; at = ubrk_next(breaks)) places.push_back(static_cast<std::size_t>(at));
    if (places.back() != text.size()) places.push_back(text.size());
    ubrk_setText(breaks, nullptr, 0, &status);
    return places;
}

}  // namespace TextBreaks
