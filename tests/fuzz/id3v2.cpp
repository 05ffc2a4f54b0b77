// ID3v2 tags as the tag reader and the rating writer meet them: the tag alone, the tag as
// the start of an audio file, its meaning for the track, and the popularimeter edit of each
// rating. Whatever the bytes, reading keeps valid UTF-8 text and editing either refuses or
// gives a tag that already carries the rating.

#include "FuzzSupport.h"
#include "platform/Text.h"
#include "tags/DARUrav.h"
#include "tags/ID3Parser.h"
#include "tags/TagReader.h"
#include "tags/TagWriter.h"

namespace {

void requireValidText(const TagFields& fields) {
    for (const auto& [name, value] : fields) {
        FuzzSupport::require(Text::decodeUtf8Lossy(name) == name, "field names are valid UTF-8");
        FuzzSupport::require(Text::decodeUtf8Lossy(value) == value, "field values are valid UTF-8");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const TagFields fields = ID3Parser::parse(bytes);
    requireValidText(fields);
    (void)DARUrav::interpret(fields);

    const auto file = FuzzSupport::scratch().write("track.mp3", FuzzSupport::text(data, size));
    requireValidText(TagReader::readFields(FileUrl::fromPath(file.string())));

    // The writer edits a tag of exactly the size its header gives.
    const auto tagSize = ID3Parser::tagSize(bytes);
    if (!tagSize || *tagSize > size) return 0;
    const auto tag = bytes.first(static_cast<std::size_t>(*tagSize));
    for (std::int64_t rating = 0; rating <= 3; ++rating) {
        for (const auto clearing : {TagWriter::Clearing::leaveAbsent, TagWriter::Clearing::storeZeroFrame}) {
            TagWriter::TagEdit edit = TagWriter::TagEdit::unchanged();
            try {
                edit = TagWriter::edit(rating, tag, clearing);
            } catch (const TagWriter::Failure&) {
                continue;
            }
            TagWriter::Bytes edited(tag.begin(), tag.end());
            if (const auto* patch = std::get_if<TagWriter::TagEdit::Patch>(&edit.value)) {
                FuzzSupport::require(patch->offset >= 0 && std::size_t(patch->offset) + patch->bytes.size() <= edited.size(),
                                     "a patch lies inside the tag");
                std::copy(patch->bytes.begin(), patch->bytes.end(), edited.begin() + patch->offset);
            } else if (const auto* rebuilt = std::get_if<TagWriter::TagEdit::Rebuilt>(&edit.value)) {
                edited = rebuilt->tag;
            } else {
                continue;
            }
            FuzzSupport::require(ID3Parser::tagSize(edited) == edited.size(), "an edited tag's header gives its size");
            const TagWriter::TagEdit again = TagWriter::edit(rating, edited, clearing);
            FuzzSupport::require(std::holds_alternative<TagWriter::TagEdit::Unchanged>(again.value),
                                 "an edited tag carries the rating");
        }
    }
    return 0;
}
