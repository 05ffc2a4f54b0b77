/*
 * Damages copies of valid tags and files with seeded random edits and passes them to
 * ID3Parser::parse directly, or to TagReader::readFields through a temporary file. seeds()
 * supplies the starting points, mutate() makes one edit per call and expectValidText() checks the
 * names and values that come back. The file tests also run AllocationProbe around each read to
 * compare the largest reported figure with a limit. The last test uses hand-made files whose
 * stated sizes far exceed their data.
 */
#include "tags/ID3Parser.h"
#include "tags/TagReader.h"

#include "AllocationProbe.h"
#include "TagBytes.h"
#include "platform/Text.h"
#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <random>

using namespace TagBytes;

// Random damage to well-formed tags and containers: whatever the bytes, reading returns
// fields of valid UTF-8 and never crashes, throws or trips a sanitizer.

namespace {

struct Seeds {
    std::vector<Bytes> tags;   // ID3v2 tags alone
    std::vector<Bytes> files;  // whole files of every kind read
};

Seeds seeds() {
    // The TXXX value needs its explicit length of 13, for 11 letters, a NUL and the digit, because
    // a C string would end at the NUL. The literal is split so that the 6 does not become part of
    // the octal escape.
    const Bytes frames3 = frame(3, "TIT2", text("Title")) + frame(3, "TXXX", text(std::string("EnergyLevel\0" "6", 13))) +
                          frame(3, "COMM", bytes({1}) + bytes("eng") + bytes({0xFF, 0xFE, 0, 0, 0xFF, 0xFE, 'x', 0})) +
                          frame(3, "POPM", bytes("a@b") + bytes({0, 128, 0, 0, 0, 3})) +
                          frame(3, "TKEY", bytes({2, 0, '8', 0, 'A'}));
    const Bytes frames4 = frame(4, "TIT2", syncSafe(6) + bytes({1, 0xFE, 0xFF, 0, 'T', 0, 0}), 0x01) +
                          frame(4, "TBPM", bytes({0, '1', 0xFF, 0x00, '2'}), 0x02) + frame(4, "TPE1", text("Artist")) +
                          frame(4, "TCON", text("House"), 0x08);
    // Both versions state 6 for the extended header but count differently. Version 2.3 leaves out
    // the size field, so six bytes follow it; version 2.4 counts the whole header, so the four
    // size bytes leave only two more.
    const Bytes tag3 = tag(3, bigEndian32(6) + Bytes(6, 0) + frames3, 0x40, 16);
    const Bytes tag3Unsync = tag(3, frames3 + bytes({0xFF, 0x00, 0xFF}), 0x80, 8);
    const Bytes tag4 = tag(4, syncSafe(6) + bytes({1, 0}) + frames4, 0x40, 16);
    const Bytes comments = vorbisBody({"TITLE=B", "RATING=40", "artist=A", "ENERGYLEVEL=6", "COMMENT=8A - Energy 6"});
    return {{tag3, tag3Unsync, tag4}, {
        tag3 + bytes({0xFF, 0xFB, 0x90, 0x64}),
        tag3Unsync,
        tag4,
        bytes("fLaC") + streamInfo() + flacBlock(1, Bytes(8, 0)) + flacBlock(4, comments, true),
        tag4 + bytes("fLaC") + streamInfo() + flacBlock(4, comments, true),
        riff(chunk("fmt ", Bytes(16, 1), false) + chunk("LIST", Bytes(3, 'x'), false) + chunk("id3 ", tag3, false)),
        form(chunk("COMM", Bytes(18, 0), true) + chunk("ID3 ", tag4, true)),
    }};
}

// One random change: a byte set to an edge value or flipped, a size field replaced, a cut,
// an insertion or a repeated span.
void mutate(Bytes& data, std::mt19937& random) {
    // Both ends of the range are included, so an index needs a bound of size minus one, and
    // pick(6) below has seven outcomes, the last of which lands in the default case.
    const auto pick = [&](std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound)(random); };
    // An earlier cut may have removed everything. The size minus one would then wrap around to a
    // huge bound, so an empty input gets one byte instead.
    if (data.empty()) {
        data.push_back(static_cast<std::uint8_t>(pick(255)));
        return;
    }
    const std::size_t at = pick(data.size() - 1);
    switch (pick(6)) {
    case 0: data[at] ^= static_cast<std::uint8_t>(1u << pick(7)); break;
    case 1: {
        static constexpr std::uint8_t edges[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF, '=', 0x04};
        data[at] = edges[pick(std::size(edges) - 1)];
        break;
    }
    case 2:
        // 0x7F is the largest byte a sync-safe size can hold and 0xFF the largest of a plain one,
        // so a hit on a size field states a huge length. The loop stops early near the end of the
        // data.
        for (std::size_t i = at; i < std::min(data.size(), at + 4); ++i) data[i] = pick(1) ? 0xFF : 0x7F;
        break;
    case 3: data.resize(at); break;
    case 4: data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), pick(16), static_cast<std::uint8_t>(pick(255))); break;
    case 5: {
        const std::size_t length = std::min(pick(32), data.size() - at);
        // The span is copied out first because inserting a vector's own range into itself is not
        // allowed: the insertion may move the elements being read.
        Bytes span(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + length));
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(pick(data.size())), span.begin(), span.end());
        break;
    }
    default: data[at] = static_cast<std::uint8_t>(pick(255)); break;
    }
}

// Lossy decoding changes only invalid sequences, so text that equals its own decoding is valid
// UTF-8. A failed assertion leaves just this helper, and the caller goes on with its next round.
void expectValidText(const TagFields& fields, const Bytes& input) {
    for (const auto& [name, value] : fields) {
        ASSERT_EQ(Text::decodeUtf8Lossy(name), name) << "input of " << input.size() << " bytes";
        ASSERT_EQ(Text::decodeUtf8Lossy(value), value) << "input of " << input.size() << " bytes";
    }
}

}  // namespace

TEST(TagReaderFuzz, RandomlyDamagedTagBytes) {
    // The fixed seed repeats the same damage on the next run, so a failure can be reproduced.
    std::mt19937 random(20240611);
    for (const Bytes& seed : seeds().tags) {
        for (int round = 0; round < 10000; ++round) {
            Bytes data = seed;
            // Between 1 and 8 edits build up on one copy: round 7 makes 8 and round 8 starts again
            // at 1.
            const int changes = 1 + round % 8;
            for (int i = 0; i < changes; ++i) mutate(data, random);
            TagFields fields;
            ASSERT_NO_THROW(fields = ID3Parser::parse(data));
            expectValidText(fields, data);
        }
    }
}

TEST(TagReaderFuzz, RandomlyDamagedFiles) {
    Fixtures::TempDir dir;
    const auto path = dir.path() / "damaged";
    const FileUrl url = FileUrl::fromPath(path.string());
    std::mt19937 random(7);
    for (const Bytes& seed : seeds().files) {
        for (int round = 0; round < 200; ++round) {
            Bytes data = seed;
            const int changes = 1 + round % 6;
            for (int i = 0; i < changes; ++i) mutate(data, random);
            writeFile(path, data);
            TagFields fields;
            // The probe starts after the file is written and stops before the text is checked, so
            // it covers the read alone.
            AllocationProbe::start();
            ASSERT_NO_THROW(fields = TagReader::readFields(url));
            // The limit below has a floor of 4096 for small inputs: 300 bytes times 8 is only
            // 2400, while a file of 1000 bytes may reach 8000.
            const std::size_t largest = AllocationProbe::stop();
            // Buffers are bounded by the file's size, never by a size the file states.
            ASSERT_LE(largest, std::max<std::size_t>(4096, 8 * data.size())) << "file of " << data.size() << " bytes";
            expectValidText(fields, data);
        }
    }
}

TEST(TagReaderFuzz, StatedSizesBeyondTheFileDoNotDriveAllocation) {
    Fixtures::TempDir dir;
    const Bytes tagBytes = tag(3, frame(3, "TIT2", text("A")));
    Bytes hugeTag = tagBytes;
    // Bytes 6 to 9 of the header hold the tag size with seven bits in each, so this states
    // 268435455 bytes.
    hugeTag[6] = hugeTag[7] = hugeTag[8] = hugeTag[9] = 0x7F;
    // Each kind of size field is overstated in turn: the tag, a RIFF chunk, an AIFF chunk and a
    // FLAC block. In the last file the block length of 16 is true, but the vendor length and
    // comment count inside it are not.
    const Bytes files[] = {
        hugeTag,
        riff(bytes("id3 ") + littleEndian32(0xFFFFFFFF) + tagBytes),
        form(bytes("ID3 ") + bigEndian32(0xFFFFFFFF) + tagBytes),
        bytes("fLaC") + bytes({4, 0xFF, 0xFF, 0xFF}) + vorbisBody({"A=1"}),
        bytes("fLaC") + bytes({4, 0, 0, 16}) + littleEndian32(0xFFFFFFF0) + littleEndian32(0xFFFFFFFF) + Bytes(8, 0),
    };
    int index = 0;
    for (const Bytes& file : files) {
        const auto path = dir.path() / ("file" + std::to_string(index++));
        writeFile(path, file);
        AllocationProbe::start();
        TagReader::readFields(FileUrl::fromPath(path.string()));
        EXPECT_LE(AllocationProbe::stop(), 4096u) << index;
    }
}
