#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The shared-memory layout of frame sharing (docs/frame-sharing.md), used by the server
// (`FrameSharing`) and the client (`FrameSharingClient`). All numbers are in the machine's
// byte order (little-endian on every machine Ravelmint runs on).
//
// A ring is one memory file: a 64-byte header, then `slotCount` slots of `stride` × `height`
// bytes, each holding one frame of RGBA8 pixels (red at the lowest address, alpha 255), the
// top row first. The server writes the slots in turn and tells the client of each frame with
// a 16-byte note on the socket.
namespace FrameRing {

inline constexpr std::array<char, 4> magic = {'R', 'V', 'M', 'F'};
inline constexpr std::uint32_t version = 1;
inline constexpr std::uint32_t slotCount = 3;
inline constexpr std::size_t headerBytes = 64;
inline constexpr std::size_t bytesPerPixel = 4;
// The largest side a ring is made for: twice 8K.
inline constexpr std::uint32_t maxSide = 16384;

// Byte offsets of the header fields.
inline constexpr std::size_t magicOffset = 0;        // 4 bytes "RVMF"
inline constexpr std::size_t versionOffset = 4;      // u32
inline constexpr std::size_t widthOffset = 8;        // u32, pixels
inline constexpr std::size_t heightOffset = 12;      // u32, pixels
inline constexpr std::size_t strideOffset = 16;      // u32, bytes from one row to the next
inline constexpr std::size_t slotCountOffset = 20;   // u32
inline constexpr std::size_t sequenceOffset = 24;    // u64 per slot: the frame it holds, 0 while written
// bytes 48 … 63 are zero

// The note's kinds: a new ring (its memory file travels with the note), a frame in a slot, or
// a refusal: the server serves no more clients now (the slot field holds the most it serves at
// once) and ends the connection.
enum class NoteKind : std::uint32_t { ring = 1, frame = 2, refused = 3 };

// The 16 bytes that announce a ring, a frame or a refusal: kind (u32), slot (u32), sequence
// (u64).
struct Note {
    NoteKind kind = NoteKind::frame;
    std::uint32_t slot = 0;
    std::uint64_t sequence = 0;

    static constexpr std::size_t bytes = 16;
    std::array<std::byte, bytes> encoded() const;
    // Absent for an unknown kind.
    static std::optional<Note> decoded(std::span<const std::byte, bytes> bytes);

    bool operator==(const Note&) const = default;
};

// The geometry of a ring for frames of `width` × `height` pixels.
struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    std::size_t stride() const { return std::size_t{width} * bytesPerPixel; }
    std::size_t slotBytes() const { return stride() * height; }
    std::size_t slotOffset(std::uint32_t slot) const { return headerBytes + slot * slotBytes(); }
    std::size_t totalBytes() const { return headerBytes + slotCount * slotBytes(); }

    // Whether both sides are 1 … `maxSide`.
    bool isValid() const { return width >= 1 && height >= 1 && width <= maxSide && height <= maxSide; }

    bool operator==(const Layout&) const = default;
};

// Writes the header of a fresh ring of `layout` at `base` (every slot's sequence 0).
void writeHeader(std::byte* base, const Layout& layout);
// The layout of the ring of `size` bytes at `base`; absent unless the magic, version, slot
// count and stride are ours, the sides valid and the ring no larger than `size`.
std::optional<Layout> readHeader(const std::byte* base, std::size_t size);

// The sequence word of `slot` in the ring at `base`, read and written atomically: 0 while the
// slot is being written, else the sequence of the frame it holds.
std::uint64_t loadSequence(const std::byte* base, std::uint32_t slot);
void storeSequence(std::byte* base, std::uint32_t slot, std::uint64_t sequence);

}  // namespace FrameRing
