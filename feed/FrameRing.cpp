/*
 * Encodes and checks the binary data that the two sides of frame sharing exchange: the 16-byte
 * notes, the ring's header and the sequence word of each slot. Plain fields are copied bytewise,
 * while the sequence words go through atomic operations because they change while the ring is in
 * use.
 */
#include "feed/FrameRing.h"

#include <algorithm>
#include <cstring>

namespace FrameRing {

namespace {

// Copying with memcpy sets no alignment demand on the address, which a cast to a `uint32_t`
// pointer would.
void putWord(std::byte* at, std::uint32_t value) { std::memcpy(at, &value, sizeof value); }

std::uint32_t word(const std::byte* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The slot's sequence word; the header keeps it 8-byte aligned in a page-aligned mapping.
std::uint64_t* sequenceWord(const std::byte* base, std::uint32_t slot) {
    // Slot 2 has its word at 24 + 2 × 8 = 40, ending at byte 48, inside the 64-byte header.
    return reinterpret_cast<std::uint64_t*>(const_cast<std::byte*>(base) + sequenceOffset + slot * sizeof(std::uint64_t));
}

}  // namespace

std::array<std::byte, Note::bytes> Note::encoded() const {
    std::array<std::byte, bytes> out{};
    putWord(out.data(), static_cast<std::uint32_t>(kind));
    putWord(out.data() + 4, slot);
    std::memcpy(out.data() + 8, &sequence, sizeof sequence);
    return out;
}

std::optional<Note> Note::decoded(std::span<const std::byte, bytes> in) {
    const std::uint32_t kind = word(in.data());
    // Checked before the cast, so a kind of 0 or 4 gives no note instead of an enum value without
    // a name.
    if (kind < static_cast<std::uint32_t>(NoteKind::ring) || kind > static_cast<std::uint32_t>(NoteKind::refused)) return std::nullopt;
    Note note;
    note.kind = static_cast<NoteKind>(kind);
    note.slot = word(in.data() + 4);
    std::memcpy(&note.sequence, in.data() + 8, sizeof note.sequence);
    return note;
}

void writeHeader(std::byte* base, const Layout& layout) {
    // This also sets every slot's sequence to 0, so no slot claims to hold a frame yet.
    std::memset(base, 0, headerBytes);
    std::memcpy(base + magicOffset, magic.data(), magic.size());
    putWord(base + versionOffset, version);
    putWord(base + widthOffset, layout.width);
    putWord(base + heightOffset, layout.height);
    putWord(base + strideOffset, static_cast<std::uint32_t>(layout.stride()));
    putWord(base + slotCountOffset, slotCount);
}

std::optional<Layout> readHeader(const std::byte* base, std::size_t size) {
    if (size < headerBytes) return std::nullopt;
    if (!std::equal(magic.begin(), magic.end(), reinterpret_cast<const char*>(base + magicOffset))) return std::nullopt;
    if (word(base + versionOffset) != version || word(base + slotCountOffset) != slotCount) return std::nullopt;
    const Layout layout{word(base + widthOffset), word(base + heightOffset)};
    // The sides are checked first, which bounds the sizes after them: at 16384 × 16384 a slot
    // takes 2^30 bytes, so the total cannot overflow.
    if (!layout.isValid() || word(base + strideOffset) != layout.stride() || layout.totalBytes() > size) return std::nullopt;
    return layout;
}

std::uint64_t loadSequence(const std::byte* base, std::uint32_t slot) {
    // Acquire pairs with the release in `storeSequence`: a reader that sees a frame's sequence
    // also sees the pixels written before it was stored.
    return __atomic_load_n(sequenceWord(base, slot), __ATOMIC_ACQUIRE);
}

void storeSequence(std::byte* base, std::uint32_t slot, std::uint64_t sequence) {
    __atomic_store_n(sequenceWord(base, slot), sequence, __ATOMIC_RELEASE);
}

}  // namespace FrameRing
