/*
 * Turns the bytes of an ID3 tag of major version 3 or 4 into named text fields. parse checks the
 * header, bounds the body, steps over an extended header and walks the frames, handing those it
 * reads to decodeFrame, which cuts and decodes their text through splitTerminated and decodePiece.
 * Spans refer to the caller's bytes or to local buffers, so a buffer must live as long as the span
 * set on it. A frame lacking a needed part is left out, while an impossible frame size ends the
 * walk and keeps the fields found so far.
 */
#include "tags/ID3Parser.h"

#include "platform/Text.h"
#include "tags/TagText.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace ID3Parser {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Span = std::span<const std::uint8_t>;

std::string_view asText(Span bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Undoes the unsynchronisation scheme: every 0x00 that directly follows a 0xFF is dropped.
Bytes removeUnsynchronisation(Span bytes) {
    Bytes out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The test looks at the input, not the output, so FF 00 00 loses just its first zero and
        // becomes FF 00.
        if (bytes[i] == 0x00 && i > 0 && bytes[i - 1] == 0xFF) continue;
        out.push_back(bytes[i]);
    }
    return out;
}

// True when `units` (pairs of bytes in the given order) hold no unpaired surrogate.
bool isWellFormedUtf16(Span units, bool bigEndian) {
    const auto unitAt = [&](std::size_t i) {
        return bigEndian ? std::uint16_t(units[i] << 8 | units[i + 1])
                         : std::uint16_t(units[i + 1] << 8 | units[i]);
    };
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
        const std::uint16_t unit = unitAt(i);
        // Valid pairs are skipped whole below, so a low surrogate met here has no high one before
        // it.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= units.size()) return false;
            const std::uint16_t next = unitAt(i + 2);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            // Together with the loop's own step this passes both units of the pair.
            i += 2;
        }
    }
    return true;
}

// One text piece in the frame's encoding, or nothing when it cannot be decoded.
std::optional<std::string> decodePiece(Span piece, std::uint8_t encoding) {
    switch (encoding) {
    case 0:
        return Text::fromLatin1(asText(piece));
    case 1:
    case 2: {
        // Encoding 1 names its byte order with a byte-order mark; a piece without one is read
        // little-endian, the order that writers which forget the mark use.
        bool bigEndian = encoding == 2;
        // The mark is looked for in every piece, as a description and its value can each carry
        // one.
        if (encoding == 1 && piece.size() >= 2) {
            if (piece[0] == 0xFF && piece[1] == 0xFE) {
                piece = piece.subspan(2);
            } else if (piece[0] == 0xFE && piece[1] == 0xFF) {
                piece = piece.subspan(2);
                bigEndian = true;
            }
        }
        if (piece.size() % 2 != 0 || !isWellFormedUtf16(piece, bigEndian)) return std::nullopt;
        return Text::fromUtf16(asText(piece), bigEndian);
    }
    default:
        // Encoding 3 is UTF-8; any higher, undefined value is read the same way.
        return Text::decodeUtf8Lossy(asText(piece));
    }
}

// The text pieces of `text`, cut at the encoding's terminator into at most `limit` pieces, each
// decoded and trimmed. There is always at least one piece.
std::vector<std::string> splitTerminated(Span text, std::uint8_t encoding,
                                         std::size_t limit = std::numeric_limits<std::size_t>::max()) {
    const std::size_t unit = (encoding == 1 || encoding == 2) ? 2 : 1;
    std::vector<Span> raw;
    std::size_t start = 0;
    // Stepping by whole units keeps UTF-16 pairs aligned: 41 00 00 42 holds two zeros in a row but
    // no terminator. Once limit - 1 pieces are cut, later terminators stay inside the last piece.
    for (std::size_t at = 0; at + unit <= text.size() && raw.size() + 1 < limit; at += unit) {
        const bool terminator = std::all_of(text.begin() + at, text.begin() + at + unit,
                                            [](std::uint8_t b) { return b == 0x00; });
        if (!terminator) continue;
        raw.push_back(text.subspan(start, at - start));
        start = at + unit;
    }
    Span rest = text.subspan(std::min(start, text.size()));
    while (!rest.empty() && rest.back() == 0x00) rest = rest.first(rest.size() - 1);
    Bytes last(rest.begin(), rest.end());
    // Zeros were stripped byte by byte, which can take half of a UTF-16 unit: a closing
    // little-endian "A", 41 00, shrinks to 41. This puts the zero back, as decodePiece refuses odd
    // lengths.
    if (unit == 2 && last.size() % 2 != 0) last.push_back(0x00);

    std::vector<std::string> pieces;
    pieces.reserve(raw.size() + 1);
    const auto add = [&](Span piece) {
        // An undecodable piece becomes empty text instead of vanishing, so the callers' checks on
        // the number of pieces still hold.
        const std::string decoded = decodePiece(piece, encoding).value_or(std::string());
        pieces.emplace_back(TagText::trimmed(decoded));
    };
    for (Span piece : raw) add(piece);
    add(last);
    return pieces;
}

std::optional<std::string_view> textFrameField(std::string_view frameID) {
    for (const TextFrame& frame : textFrames)
        if (frame.frameID == frameID) return frame.fieldName;
    return std::nullopt;
}

bool isReadFrame(std::string_view frameID) {
    return textFrameField(frameID) || frameID == "TXXX" || frameID == "COMM" || frameID == "POPM";
}

// The field name and value one frame gives, or nothing.
std::optional<std::pair<std::string, std::string>> decodeFrame(std::string_view frameID, Span payload) {
    if (frameID == "POPM") {
        const auto emailEnd = std::find(payload.begin(), payload.end(), std::uint8_t{0});
        if (emailEnd == payload.end() || emailEnd + 1 == payload.end()) return std::nullopt;
        // The rating is the byte after the zero-terminated e-mail field, written in decimal: C4
        // gives "196". The play counter behind it is ignored.
        return std::pair{std::string("POPM"), std::to_string(*(emailEnd + 1))};
    }
    if (payload.empty()) return std::nullopt;
    const std::uint8_t encoding = payload[0];
    const Span text = payload.subspan(1);
    if (auto field = textFrameField(frameID)) {
        // A frame may hold several terminated values, of which the first is used;
        // splitTerminated's promise of at least one piece makes front() valid.
        return std::pair{std::string(*field), splitTerminated(text, encoding).front()};
    }
    if (frameID == "TXXX") {
        auto pieces = splitTerminated(text, encoding, 2);
        if (pieces.size() != 2 || pieces[0].empty()) return std::nullopt;
        // Uppercasing lets lookups by upper-case name find the field however the writer spelled
        // it: "EnergyLevel" is stored as "ENERGYLEVEL".
        return std::pair{Text::uppercased(pieces[0]), std::move(pieces[1])};
    }
    if (frameID == "COMM") {
        if (text.size() < 3) return std::nullopt;  // the language code, whatever it names
        auto pieces = splitTerminated(text.subspan(3), encoding, 2);
        // A comment with a description is passed over; just the plain one, whose description is
        // empty, becomes COMMENT.
        if (pieces.size() != 2 || !pieces[0].empty()) return std::nullopt;
        return std::pair{std::string("COMMENT"), std::move(pieces[1])};
    }
    return std::nullopt;
}

bool startsWithID3(Span bytes) { return bytes.size() >= 3 && asText(bytes.first(3)) == "ID3"; }

}  // namespace

// Each byte carries 7 bits, so 00 00 02 01 is 2 * 128 + 1 = 257, where bigEndian32 reads 513. The
// caller must make sure that four bytes exist from `at`.
std::uint32_t syncSafe(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(bytes[at] & 0x7F) << 21 | std::uint32_t(bytes[at + 1] & 0x7F) << 14 |
           std::uint32_t(bytes[at + 2] & 0x7F) << 7 | std::uint32_t(bytes[at + 3] & 0x7F);
}

std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | std::uint32_t(bytes[at + 3]);
}

std::optional<std::uint64_t> tagSize(std::span<const std::uint8_t> header) {
    if (header.size() < 10 || !startsWithID3(header)) return std::nullopt;
    // The stored size leaves out the 10-byte header, so it is added to give the length of header
    // and body together.
    return std::uint64_t(syncSafe(header, 6)) + 10;
}

TagFields parse(std::span<const std::uint8_t> tag) {
    if (tag.size() < 10 || !startsWithID3(tag)) return {};
    const std::uint64_t size = syncSafe(tag, 6);
    const std::uint8_t version = tag[3];
    if (version != 3 && version != 4) return {};
    const std::uint8_t flags = tag[5];

    // Clipping to the bytes at hand lets a tag cut short still yield its complete frames.
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(tag.size(), size + 10));
    // Declared out here because `body` may point into it until the walk ends.
    Bytes unsynchronised;
    Span body = tag.subspan(10, end - 10);
    // Version 3 applies the scheme to the whole tag, so it is undone before any frame size is
    // read. Version 4 marks it frame by frame, handled in the loop.
    if (version == 3 && (flags & 0x80)) {
        unsynchronised = removeUnsynchronisation(body);
        body = unsynchronised;
    }

    std::uint64_t frame = 0;
    // The extended header's size includes its own four bytes in version 4 but not in version 3,
    // hence the + 4: a version 3 size of 6 puts the first frame at 10.
    if ((flags & 0x40) && body.size() > 3)
        frame = version == 4 ? std::uint64_t(syncSafe(body, 0)) : std::uint64_t(bigEndian32(body, 0)) + 4;

    TagFields fields;
    // A zero where a frame ID should start means padding, which ends the frames.
    while (frame + 10 <= body.size() && body[frame] != 0x00) {
        const std::string_view frameID = asText(body.subspan(frame, 4));
        const std::uint64_t payloadSize = version == 4 ? syncSafe(body, frame + 4) : bigEndian32(body, frame + 4);
        // The sum is made in 64 bits, so a huge 32-bit size cannot wrap around and pass the bounds
        // test.
        if (payloadSize == 0 || frame + 10 + payloadSize > body.size()) break;
        const std::uint8_t formatFlags = body[frame + 9];
        // These bits mark compressed or encrypted frames, whose payload is not plain text; the two
        // versions place them differently.
        const bool passedOver = version == 3 ? (formatFlags & 0xC0) != 0 : (formatFlags & 0x0C) != 0;
        if (!passedOver && isReadFrame(frameID)) {
            Span payload = body.subspan(frame + 10, payloadSize);
            Bytes restored;
            // The flag announces a four-byte data length ahead of the content, which would
            // otherwise be taken for the encoding byte and text.
            if (version == 4 && (formatFlags & 0x01)) payload = payload.subspan(std::min<std::size_t>(4, payload.size()));
            if (version == 4 && (formatFlags & 0x02)) {
                restored = removeUnsynchronisation(payload);
                payload = restored;
            }
            if (auto field = decodeFrame(frameID, payload)) fields.emplace(std::move(field->first), std::move(field->second));
        }
        // Advances by the stored size, not by the shortened or restored payload, and does so for
        // skipped frames too.
        frame += 10 + payloadSize;
    }
    return fields;
}

}  // namespace ID3Parser
