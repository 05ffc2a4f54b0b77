/*
 * Wraps a raw deflate stream in a gzip header and trailer, and computes the CRC-32 that the
 * trailer needs. Output grows chunk by chunk while zlib consumes the input in slices; the checksum
 * and length are taken from the uncompressed data.
 */
#include "orvex/Gzip.h"

#include "orvex/OrvexError.h"

#include <zlib.h>

#include <array>

namespace Orvex::Gzip {

namespace {

// Entry n is the checksum register after shifting out the eight bits of byte n. For n = 128, seven
// plain shifts leave 1, and the eighth gives 0xEDB88320. The static local is initialized once,
// even with concurrent first calls.
const std::array<std::uint32_t, 256>& table() {
    static const std::array<std::uint32_t, 256> entries = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return entries;
}

void appendLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// Empty input gives 0, because the two complements cancel out.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    const auto& t = table();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = t[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t crc32(std::string_view data) {
    return crc32(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

std::vector<std::uint8_t> compress(std::string_view data) {
    std::vector<std::uint8_t> out = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
    z_stream stream{};
    // Negative window bits: a raw deflate stream without zlib's own header and trailer.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw OrvexError("compression stream failed to initialize");
    // zlib only reads through this pointer; the cast merely satisfies its non-const field.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    std::size_t remaining = data.size();
    constexpr std::size_t chunk = 65536;
    int status = Z_OK;
    do {
        // zlib counts input in 32-bit units; feed very large inputs in slices.
        if (stream.avail_in == 0 && remaining > 0) {
            const auto slice = static_cast<uInt>(std::min<std::size_t>(remaining, 1u << 30));
            stream.avail_in = slice;
            remaining -= slice;
        }
        const std::size_t before = out.size();
        out.resize(before + chunk);
        // Set on each pass, since `resize` may have moved the buffer.
        stream.next_out = out.data() + before;
        stream.avail_out = chunk;
        // Z_FINISH is passed once the last slice has been handed over, and on every call after
        // that until zlib reports the end. Empty input therefore finishes without any slice.
        status = deflate(&stream, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
        // Cuts off the unused part of the chunk: with 65000 bytes still available, 536 are kept.
        out.resize(before + chunk - stream.avail_out);
        if (status == Z_STREAM_ERROR) {
            deflateEnd(&stream);
            throw OrvexError("compression stream failed");
        }
    } while (status != Z_STREAM_END);
    deflateEnd(&stream);
    appendLittleEndian(out, crc32(data));
    appendLittleEndian(out, static_cast<std::uint32_t>(data.size() & 0xFFFFFFFFu));
    return out;
}

}  // namespace Orvex::Gzip
