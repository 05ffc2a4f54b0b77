#include "tags/TagWriter.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "tags/ID3Parser.h"
#include "tags/TagFields.h"
#include "tags/TagRating.h"
#include "tags/TagReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TagWriter {

namespace {

using ByteSpan = std::span<const std::uint8_t>;

constexpr std::uint64_t maxSyncSafe = 0x0FFFFFFF;
constexpr std::uint64_t max24 = 0xFFFFFF;
constexpr std::uint64_t max32 = 0xFFFFFFFF;
constexpr std::size_t newTagPadding = 1024;
constexpr std::uint8_t flacVorbisComment = 4;
constexpr std::uint8_t flacPadding = 1;

[[noreturn]] void refuse() { throw Failure::unsupported(); }

std::string_view asText(ByteSpan bytes, std::size_t at, std::size_t count) {
    return {reinterpret_cast<const char*>(bytes.data() + at), count};
}

void append(Bytes& out, ByteSpan bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

Bytes littleEndian32(std::uint32_t value) {
    Bytes bytes = bigEndian32(value);
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

std::uint32_t readLittleEndian32(ByteSpan bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

std::uint8_t ratingByte(std::int64_t rating) {
    return TagRating::popularimeterBytes[static_cast<std::size_t>(std::clamp<std::int64_t>(rating, 0, 3))];
}

// A tag for a file that has none: ID3v2.3, no flags, the POPM frame and fresh padding.
Bytes newTag(std::uint8_t ratingByte) {
    Bytes body = frame(ratingByte, 3);
    body.resize(body.size() + newTagPadding, 0);
    Bytes tag{'I', 'D', '3', 3, 0, 0};
    append(tag, syncSafe(static_cast<std::uint32_t>(body.size())));
    append(tag, body);
    return tag;
}

// How a rating of 0 must be written into an ID3v2 tag whose file reads `fields`. A file
// without a POPM frame takes its stars from a "RATING" field (a TXXX frame, or the Vorbis
// comments of a FLAC stream behind the tag); leaving the frame out would then keep those
// stars, so a frame with rating byte 0 is stored, which outranks that field.
Clearing clearingFor(std::int64_t rating, const TagFields& fields) {
    if (rating != 0 || fields.contains("POPM")) return Clearing::leaveAbsent;
    const auto found = fields.find("RATING");
    if (found == fields.end()) return Clearing::leaveAbsent;
    return TagRating::starsFromVorbis(found->second).value_or(0) > 0 ? Clearing::storeZeroFrame
                                                                     : Clearing::leaveAbsent;
}

// The fields of the first VORBIS_COMMENT block among the FLAC metadata blocks that start at
// `at`, walked as leniently as reading walks them: damage just ends the walk.
TagFields flacFields(ByteSpan content, std::uint64_t at) {
    while (at + 4 <= content.size()) {
        const std::uint64_t length =
            std::uint64_t(content[at + 1]) << 16 | std::uint64_t(content[at + 2]) << 8 | content[at + 3];
        if ((content[at] & 0x7F) == flacVorbisComment) {
            const std::uint64_t end = std::min<std::uint64_t>(at + 4 + length, content.size());
            return TagReader::parseVorbisComments(content.subspan(at + 4, end - (at + 4)));
        }
        if (content[at] & 0x80) break;
        at += 4 + length;
    }
    return {};
}

}  // namespace

// ---- ID3v2 ----

Bytes syncSafe(std::uint32_t value) {
    return {std::uint8_t(value >> 21 & 0x7F), std::uint8_t(value >> 14 & 0x7F), std::uint8_t(value >> 7 & 0x7F),
            std::uint8_t(value & 0x7F)};
}

Bytes bigEndian32(std::uint32_t value) {
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

Bytes frame(std::uint8_t ratingByte, int major) {
    static constexpr std::string_view email = "Windows Media Player 9 Series";
    constexpr std::uint32_t payloadSize = email.size() + 1 + 1 + 4;  // text, its end, rating, play counter
    Bytes out;
    append(out, std::string_view("POPM"));
    append(out, major == 4 ? syncSafe(payloadSize) : bigEndian32(payloadSize));
    out.insert(out.end(), {0, 0});
    append(out, email);
    out.insert(out.end(), {0, ratingByte, 0, 0, 0, 0});
    return out;
}

TagEdit edit(std::int64_t rating, ByteSpan tag, Clearing clearing) {
    const std::uint8_t wanted = ratingByte(rating);
    if (tag.empty()) return rating == 0 ? TagEdit::unchanged() : TagEdit::rebuilt(newTag(wanted));

    if (tag.size() < 10) refuse();
    const int major = tag[3];
    const std::uint8_t flags = tag[5];
    // Unsynchronisation, the experimental flag and a footer are refused: their bytes cannot
    // be patched as they stand.
    if ((major != 3 && major != 4) || (flags != 0x00 && flags != 0x40)) refuse();
    if (tag.size() != std::uint64_t(ID3Parser::syncSafe(tag, 6)) + 10) refuse();

    std::uint64_t at = 10;
    if (flags & 0x40) {
        if (tag.size() < 14) refuse();
        // Version 2.4 counts the whole extended header, 2.3 leaves out its 4 size bytes; either
        // way it holds at least 6 more bytes. A smaller size would put the frames, and the
        // new frame, inside the extended header.
        const std::uint64_t size = major == 4 ? ID3Parser::syncSafe(tag, 10) : ID3Parser::bigEndian32(tag, 10);
        if (size < 6) refuse();
        at = major == 4 ? 10 + size : 10 + 4 + size;
        if (at > tag.size()) refuse();
    }

    // Walk the frames; the first POPM frame is the rating, whatever its e-mail text.
    while (tag.size() - at >= 10 && tag[at] != 0x00) {
        const std::uint64_t size = major == 4 ? ID3Parser::syncSafe(tag, at + 4) : ID3Parser::bigEndian32(tag, at + 4);
        if (size == 0 || at + 10 + size > tag.size()) refuse();
        if (asText(tag, at, 4) == "POPM") {
            if (tag[at + 9] != 0x00) refuse();  // compressed, encrypted or otherwise transformed
            const auto payload = tag.subspan(at + 10, size);
            const auto emailEnd = std::find(payload.begin(), payload.end(), std::uint8_t{0});
            if (emailEnd == payload.end() || emailEnd + 1 == payload.end()) refuse();
            const auto ratingAt = static_cast<std::int64_t>(at + 10) + (emailEnd - payload.begin()) + 1;
            if (tag[static_cast<std::size_t>(ratingAt)] == wanted) return TagEdit::unchanged();
            return TagEdit::patch(ratingAt, {wanted});
        }
        at += 10 + size;
    }
    const std::uint64_t framesEnd = at;

    // Without a POPM frame, everything after the frames must be padding.
    if (std::any_of(tag.begin() + static_cast<std::ptrdiff_t>(framesEnd), tag.end(), [](std::uint8_t b) { return b != 0; }))
        refuse();
    if (rating == 0 && clearing == Clearing::leaveAbsent) return TagEdit::unchanged();

    Bytes popm = frame(wanted, major);
    if (tag.size() - framesEnd >= popm.size()) return TagEdit::patch(static_cast<std::int64_t>(framesEnd), std::move(popm));

    Bytes body(tag.begin() + 10, tag.begin() + static_cast<std::ptrdiff_t>(framesEnd));
    append(body, popm);
    body.resize(body.size() + newTagPadding, 0);
    if (body.size() > maxSyncSafe) refuse();
    Bytes rebuilt(tag.begin(), tag.begin() + 6);
    append(rebuilt, syncSafe(static_cast<std::uint32_t>(body.size())));
    append(rebuilt, body);
    return TagEdit::rebuilt(std::move(rebuilt));
}

Change changeChunk(std::int64_t rating, ByteSpan content, bool bigEndian) {
    if (content.size() < 12) refuse();
    const auto size32 = [&](std::uint32_t value) { return bigEndian ? bigEndian32(value) : littleEndian32(value); };

    struct TagChunk {
        std::uint64_t offset;  // of the chunk header
        std::uint64_t end;     // of the chunk data
        std::uint64_t next;    // where the following chunk begins
    };
    std::optional<TagChunk> tagChunk;
    bool missingPad = false;  // the last chunk has odd data and no pad byte before the end
    std::uint64_t at = 12;
    while (content.size() - at >= 8) {
        const std::uint64_t size = bigEndian ? ID3Parser::bigEndian32(content, at + 4) : readLittleEndian32(content, at + 4);
        const std::uint64_t end = at + 8 + size;
        if (end > content.size()) refuse();
        const std::uint64_t next = std::min<std::uint64_t>(end + size % 2, content.size());
        missingPad = size % 2 == 1 && end == content.size();
        const std::string_view id = asText(content, at, 4);
        if (id == "ID3 " || id == "id3 ") {
            tagChunk = TagChunk{at, end, next};
            break;
        }
        at = next;
    }
    if (!tagChunk && at != content.size()) refuse();  // 1 to 7 bytes that form no chunk

    Bytes updated;
    if (tagChunk) {
        const auto tag = content.subspan(tagChunk->offset + 8, tagChunk->end - (tagChunk->offset + 8));
        const TagEdit tagEdit =
            edit(rating, tag, rating == 0 ? clearingFor(rating, ID3Parser::parse(tag)) : Clearing::leaveAbsent);
        if (std::holds_alternative<TagEdit::Unchanged>(tagEdit.value)) return Change::unchanged();
        if (const auto* patch = std::get_if<TagEdit::Patch>(&tagEdit.value))
            return Change::patch(static_cast<std::int64_t>(tagChunk->offset + 8) + patch->offset, patch->bytes);
        const Bytes& rebuilt = std::get<TagEdit::Rebuilt>(tagEdit.value).tag;
        if (rebuilt.size() > max32) refuse();
        updated.assign(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(tagChunk->offset));
        append(updated, content.subspan(tagChunk->offset, 4));  // the id found stays
        append(updated, size32(static_cast<std::uint32_t>(rebuilt.size())));
        append(updated, rebuilt);
        if (rebuilt.size() % 2) updated.push_back(0);
        append(updated, content.subspan(tagChunk->next));
    } else {
        const TagEdit tagEdit = edit(rating, {});
        if (std::holds_alternative<TagEdit::Unchanged>(tagEdit.value)) return Change::unchanged();
        const Bytes& created = std::get<TagEdit::Rebuilt>(tagEdit.value).tag;
        updated.assign(content.begin(), content.end());
        // A last chunk of odd size whose pad byte is missing gets it now; otherwise the new
        // chunk would start where readers expect that pad byte.
        if (missingPad) updated.push_back(0);
        append(updated, std::string_view(bigEndian ? "ID3 " : "id3 "));
        append(updated, size32(static_cast<std::uint32_t>(created.size())));
        append(updated, created);
        if (created.size() % 2) updated.push_back(0);
    }

    if (updated.size() - 8 > max32) refuse();
    const Bytes containerSize = size32(static_cast<std::uint32_t>(updated.size() - 8));
    std::copy(containerSize.begin(), containerSize.end(), updated.begin() + 4);
    return Change::replace(std::move(updated));
}

// ---- FLAC ----

Bytes comments(std::int64_t rating, ByteSpan body) {
    const auto count = [&](std::uint64_t at) -> std::uint64_t {
        if (at + 4 > body.size()) refuse();
        return readLittleEndian32(body, static_cast<std::size_t>(at));
    };
    const std::uint64_t vendorLength = count(0);
    const std::uint64_t commentCount = count(vendorLength + 4);
    std::uint64_t at = vendorLength + 8;

    std::vector<ByteSpan> kept;
    for (std::uint64_t i = 0; i < commentCount; ++i) {
        const std::uint64_t length = count(at);
        if (at + 4 + length > body.size()) refuse();
        const ByteSpan comment = body.subspan(at + 4, length);
        at += 4 + length;
        const auto name = Text::uppercased(Text::decodeUtf8Lossy(asText(comment, 0, std::min<std::size_t>(7, comment.size()))));
        if (name != "RATING=") kept.push_back(comment);
    }
    const std::uint64_t commentsEnd = at;

    std::string ratingComment;
    if (rating > 0) {
        ratingComment = "RATING=" + std::to_string(rating * 20);
        kept.emplace_back(reinterpret_cast<const std::uint8_t*>(ratingComment.data()), ratingComment.size());
    }

    Bytes out(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(vendorLength + 4));
    append(out, littleEndian32(static_cast<std::uint32_t>(kept.size())));
    for (const ByteSpan comment : kept) {
        append(out, littleEndian32(static_cast<std::uint32_t>(comment.size())));
        append(out, comment);
    }
    append(out, body.subspan(commentsEnd));
    return out;
}

Change changeFLAC(std::int64_t rating, ByteSpan content) {
    struct Block {
        std::uint8_t type;
        bool isLast;
        std::int64_t offset;
        std::int64_t length;
    };
    const auto header = [](std::uint8_t type, bool isLast, std::uint64_t length) -> Bytes {
        if (length > max24) refuse();
        return {std::uint8_t(type | (isLast ? 0x80 : 0)), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
                std::uint8_t(length)};
    };
    if (content.size() < 4) refuse();

    std::vector<Block> blocks;
    for (std::uint64_t at = 4;;) {
        if (content.size() < at + 4) refuse();
        const Block block{std::uint8_t(content[at] & 0x7F), (content[at] & 0x80) != 0, static_cast<std::int64_t>(at),
                          static_cast<std::int64_t>(std::uint64_t(content[at + 1]) << 16 |
                                                    std::uint64_t(content[at + 2]) << 8 | content[at + 3])};
        at += 4 + static_cast<std::uint64_t>(block.length);
        if (at > content.size()) refuse();
        blocks.push_back(block);
        if (block.isLast) break;
    }
    const auto slice = [&](std::int64_t from, std::int64_t to) {
        return content.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    };
    const auto total = static_cast<std::int64_t>(content.size());

    const auto found = std::find_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.type == flacVorbisComment; });
    if (found != blocks.end()) {
        const Block& block = *found;
        const std::int64_t bodyStart = block.offset + 4;
        const std::int64_t bodyEnd = bodyStart + block.length;
        const ByteSpan old = slice(bodyStart, bodyEnd);
        Bytes body = comments(rating, old);
        const auto length = static_cast<std::int64_t>(body.size());
        if (std::equal(body.begin(), body.end(), old.begin(), old.end())) return Change::unchanged();
        if (length == block.length) return Change::patch(bodyStart, std::move(body));

        // A PADDING block right behind the comments gives or takes the difference.
        const auto following = found + 1;
        if (following != blocks.end() && following->type == flacPadding && block.length + following->length >= length) {
            const std::int64_t paddingLength = block.length + following->length - length;
            Bytes patch = header(flacVorbisComment, false, static_cast<std::uint64_t>(length));
            append(patch, body);
            append(patch, header(flacPadding, following->isLast, static_cast<std::uint64_t>(paddingLength)));
            patch.resize(patch.size() + static_cast<std::size_t>(paddingLength), 0);
            return Change::patch(block.offset, std::move(patch));
        }

        Bytes updated(content.begin(), content.begin() + block.offset);
        append(updated, header(flacVorbisComment, block.isLast, static_cast<std::uint64_t>(length)));
        append(updated, body);
        append(updated, slice(bodyEnd, total));
        return Change::replace(std::move(updated));
    }

    if (rating == 0) return Change::unchanged();
    const Block& first = blocks.front();
    const std::int64_t firstEnd = first.offset + 4 + first.length;
    const Bytes body = comments(rating, Bytes(8, 0));
    Bytes updated(content.begin(), content.begin() + firstEnd);
    append(updated, header(flacVorbisComment, first.isLast, body.size()));
    append(updated, body);
    append(updated, slice(firstEnd, total));
    updated[static_cast<std::size_t>(first.offset)] &= 0x7F;  // the new block is last exactly when the first was
    return Change::replace(std::move(updated));
}

// ---- Choosing the writer ----

namespace {

// The change that makes a file of content `content` carry `rating`; the content decides the
// kind of file, never the name.
Change change(std::int64_t rating, ByteSpan content) {
    if (content.size() < 12) refuse();
    if (const auto size = ID3Parser::tagSize(content.first(10))) {
        // A leading tag holds the rating, whatever follows it.
        if (content.size() < *size) refuse();
        const auto tag = content.first(static_cast<std::size_t>(*size));
        const auto rest = content.subspan(tag.size());
        Clearing clearing = Clearing::leaveAbsent;
        if (rating == 0) {
            // What reading finds: the tag's fields, then those of a FLAC stream behind it.
            TagFields fields = ID3Parser::parse(tag);
            if (rest.size() >= 4 && asText(rest, 0, 4) == "fLaC") {
                for (auto& [name, value] : flacFields(content, tag.size() + 4)) fields.emplace(name, value);
            }
            clearing = clearingFor(rating, fields);
        }
        const TagEdit tagEdit = edit(rating, tag, clearing);
        if (std::holds_alternative<TagEdit::Unchanged>(tagEdit.value)) return Change::unchanged();
        if (const auto* patch = std::get_if<TagEdit::Patch>(&tagEdit.value)) return Change::patch(patch->offset, patch->bytes);
        Bytes updated = std::get<TagEdit::Rebuilt>(tagEdit.value).tag;
        append(updated, rest);
        return Change::replace(std::move(updated));
    }

    const std::string_view magic = asText(content, 0, 4);
    if (magic == "fLaC") return changeFLAC(rating, content);
    if (magic == "FORM") return changeChunk(rating, content, true);
    if (magic == "RIFF") return changeChunk(rating, content, false);
    if (content[0] == 0xFF && content[1] >= 0xE0) {  // the sync bits of an MPEG audio frame
        const TagEdit tagEdit = edit(rating, {});
        if (std::holds_alternative<TagEdit::Unchanged>(tagEdit.value)) return Change::unchanged();
        Bytes updated = std::get<TagEdit::Rebuilt>(tagEdit.value).tag;
        append(updated, content);
        return Change::replace(std::move(updated));
    }
    refuse();
}

// ---- Files ----

using Files::fail;
using Files::FileIdentity;

// A descriptor closed when it goes out of scope; an error of that close is ignored.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

struct Content {
    Bytes bytes;
    FileIdentity identity;  // which file was read, so a write can check it still addresses that file
};

Content readContent(const fs::path& path) {
    // O_NONBLOCK keeps a FIFO from blocking the open; anything but a regular file is refused.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) fail(errno, "opening", path);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail(errno, "reading", path);
    if (!S_ISREG(info.st_mode)) fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "reading", path);

    Content content{Bytes(static_cast<std::size_t>(info.st_size)), FileIdentity::of(fd.get(), path)};
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.bytes.size()) content.bytes.resize(filled + 65536);  // the file grew
        const ssize_t got = ::read(fd.get(), content.bytes.data() + filled, content.bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(errno, "reading", path);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    content.bytes.resize(filled);
    return content;
}

void writePatch(const fs::path& path, const FileIdentity& read, std::int64_t offset, ByteSpan bytes) {
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) fail(errno, "opening", path);
    if (!(FileIdentity::of(fd.get(), path) == read))
        throw Files::Failure(Files::Failure::Case::io, 0, "The file " + path.string() + " changed while its rating was written");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "writing", path);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) fail(errno, "flushing", path);
}

}  // namespace

// ---- Rating writes ----

bool canRate(const FileUrl& url) {
    std::string extension = url.pathExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return std::find(ratedExtensions.begin(), ratedExtensions.end(), extension) != ratedExtensions.end();
}

void setRating(std::int64_t rating, const FileUrl& url) {
    const fs::path path = url.path();
    const Content content = readContent(path);
    const Change outcome = change(rating, content.bytes);
    if (const auto* patch = std::get_if<Change::Patch>(&outcome.value)) {
        writePatch(path, content.identity, patch->offset, patch->bytes);
    } else if (const auto* replacement = std::get_if<Change::Replace>(&outcome.value)) {
        const ByteSpan bytes = replacement->content;
        Files::writeAtomically(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, content.identity);
    }
}

}  // namespace TagWriter
