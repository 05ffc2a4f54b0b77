#pragma once

// The shared half of the rating-writer targets: carry out a change on the bytes in memory as
// the writer would on the file, then check that the result carries the rating.

#include "FuzzSupport.h"
#include "tags/TagWriter.h"

#include <functional>
#include <optional>

namespace RatingChange {

using Change = TagWriter::Change;
using ChangeOf = std::function<Change(std::int64_t rating, std::span<const std::uint8_t> content)>;

// `content` after `change`; nothing when there is nothing to write.
inline std::optional<TagWriter::Bytes> applied(const Change& change, std::span<const std::uint8_t> content) {
    if (const auto* patch = std::get_if<Change::Patch>(&change.value)) {
        FuzzSupport::require(patch->offset >= 0 && std::size_t(patch->offset) + patch->bytes.size() <= content.size(),
                             "a patch lies inside the file");
        TagWriter::Bytes result(content.begin(), content.end());
        std::copy(patch->bytes.begin(), patch->bytes.end(), result.begin() + patch->offset);
        return result;
    }
    if (const auto* replace = std::get_if<Change::Replace>(&change.value)) return replace->content;
    return std::nullopt;
}

// The first byte picks the rating (0 to 3), the rest is the file. A file the writer takes is
// rewritten; the rewritten file must then need no further change for the same rating.
inline void check(const std::uint8_t* data, std::size_t size, const ChangeOf& changeOf) {
    if (size == 0) return;
    const std::int64_t rating = data[0] % 4;
    const std::span<const std::uint8_t> content(data + 1, size - 1);
    Change change = Change::unchanged();
    try {
        change = changeOf(rating, content);
    } catch (const TagWriter::Failure&) {
        return;
    }
    const auto rewritten = applied(change, content);
    if (!rewritten) return;
    const Change again = changeOf(rating, *rewritten);
    FuzzSupport::require(std::holds_alternative<Change::Unchanged>(again.value), "a rewritten file carries its rating");
}

}  // namespace RatingChange
