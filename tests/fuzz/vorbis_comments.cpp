// The body of a FLAC Vorbis comment block, as the tag reader reads it and as the rating
// writer rewrites it: reading keeps valid UTF-8 text, and a rewritten body reads back with
// the rating and is left alone by the next rewrite.

#include "FuzzSupport.h"
#include "platform/Text.h"
#include "tags/TagRating.h"
#include "tags/TagReader.h"
#include "tags/TagWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> body(data, size);
    for (const auto& [name, value] : TagReader::parseVorbisComments(body)) {
        FuzzSupport::require(Text::decodeUtf8Lossy(name) == name, "comment names are valid UTF-8");
        FuzzSupport::require(Text::decodeUtf8Lossy(value) == value, "comment values are valid UTF-8");
    }
    for (std::int64_t rating = 0; rating <= 3; ++rating) {
        TagWriter::Bytes rewritten;
        try {
            rewritten = TagWriter::comments(rating, body);
        } catch (const TagWriter::Failure&) {
            return 0;  // a damaged body is refused for every rating alike
        }
        const TagFields fields = TagReader::parseVorbisComments(rewritten);
        const auto stored = fields.find("RATING");
        FuzzSupport::require(rating == 0 ? stored == fields.end()
                                         : stored != fields.end() && stored->second == TagRating::vorbisValue(rating),
                             "a rewritten body reads back with its rating");
        FuzzSupport::require(TagWriter::comments(rating, rewritten) == rewritten, "a rewritten body is rewritten alike");
    }
    return 0;
}
