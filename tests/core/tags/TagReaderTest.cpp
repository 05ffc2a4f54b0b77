/*
 * Builds small files byte by byte and checks the fields TagReader::readFields returns for them.
 * The fixture's read() stores each content under a name without an extension, so the kind has to
 * be recognised from the bytes themselves. A path that cannot be opened as a file must throw,
 * while a short, damaged or unrelated file gives whatever fields could be read, possibly none. An
 * ID3 tag at the front is read first, and FLAC comments directly behind it add to its fields.
 */
#include "tags/TagReader.h"
#include "tags/TagReaderError.h"

#include "TagBytes.h"
#include "fixtures/TempDir.h"
#include "fixtures/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace TagBytes;

namespace {

// Googletest makes a new fixture for each test, so the folder and the counter start afresh. Within
// a test the counter gives every read() its own file, and no content can be mistaken for that of
// an earlier call.
class TagReaderFiles : public ::testing::Test {
protected:
    // The fields of a file holding `content`.
    TagFields read(const Bytes& content) {
        const auto path = dir.path() / ("file" + std::to_string(counter++));
        writeFile(path, content);
        return TagReader::readFields(FileUrl::fromPath(path.string()));
    }

    Fixtures::TempDir dir;
    int counter = 0;
};

// Builds a version 2.3 tag without flags, its text frames in the order listed. The order matters
// to the tests that cut the tag short, since only the last frame is then lost.
Bytes id3(std::initializer_list<std::pair<std::string_view, std::string_view>> frames, std::size_t padding = 0) {
    Bytes body;
    for (auto [id, value] : frames) body = body + frame(3, id, text(value));
    return tag(3, body, 0, padding);
}

Bytes flac(const Bytes& blocks) { return bytes("fLaC") + blocks; }

}  // namespace

TEST_F(TagReaderFiles, FilesTooShortToNameAKindYieldNothing) {
    // Such a file can be opened, so being too short is an empty result and not an error, even when
    // its bytes are the complete "ID3" marker.
    for (std::size_t size = 0; size <= 3; ++size) EXPECT_TRUE(read(Bytes(size, 'I')).empty()) << size;
    EXPECT_TRUE(read(bytes("ID3")).empty());
    EXPECT_TRUE(read(bytes("fLa")).empty());
}

TEST_F(TagReaderFiles, FilesThatCannotBeOpenedAreUnreadable) {
    const auto expectUnreadable = [](const std::filesystem::path& path) {
        const FileUrl url = FileUrl::fromPath(path.string());
        try {
            TagReader::readFields(url);
            // Reached only if the call returned normally. An exception of another type is not
            // caught here and fails the test through googletest.
            ADD_FAILURE() << path;
        } catch (const TagReaderError& error) {
            EXPECT_EQ(error.failureCase, TagReaderError::Case::unreadable);
            EXPECT_EQ(error.url, url);
        }
    };
    expectUnreadable(dir.path() / "missing.mp3");
    // A directory can be opened for reading on POSIX systems, so a successful open alone does not
    // prove that there is a file to read.
    expectUnreadable(dir.path());
    const auto fifo = dir.path() / "pipe.mp3";
    // An ordinary open for reading blocks on a pipe that has no writer, so a mistake here would
    // show as a test that hangs and not as a failed expectation.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    expectUnreadable(fifo);  // and without waiting for a writer
    // A file its reader may not open: root opens any file, so this part runs as an ordinary user.
    Fixtures::asUnprivilegedUser([&] {
        // Created inside the callback so that it belongs to the user the callback runs as, who
        // must be able to write the file before locking it.
        Fixtures::TempDir own;
        const auto locked = own.path() / "locked.mp3";
        writeFile(locked, id3({{"TIT2", "A"}}));
        ::chmod(locked.c_str(), 0);
        expectUnreadable(locked);
    });
}

TEST_F(TagReaderFiles, FilesOfOtherKindsYieldNothing) {
    EXPECT_TRUE(read(bytes({0xFF, 0xFB, 0x90, 0x64}) + Bytes(400, 0x55)).empty());  // MP3 frames, no tag
    EXPECT_TRUE(read(bytes({0, 0, 0, 0x20}) + bytes("ftypM4A ") + Bytes(64, 0)).empty());
    // A trailing tag at the end of a file is never looked for.
    EXPECT_TRUE(read(bytes({0xFF, 0xFB, 0x90, 0x64}) + Bytes(100, 0) + id3({{"TIT2", "A"}})).empty());
}

TEST_F(TagReaderFiles, LeadingID3Tag) {
    const Bytes mp3 = id3({{"TIT2", "Song"}, {"TPE1", "Artist"}}, 256) + bytes({0xFF, 0xFB, 0x90, 0x64}) + Bytes(1000, 0);
    EXPECT_EQ(read(mp3), (TagFields{{"TITLE", "Song"}, {"ARTIST", "Artist"}}));
    // A tag whose size runs past the end of the file is read as far as it goes.
    const Bytes cut = id3({{"TIT2", "Song"}, {"TPE1", "Artist"}});
    // Without its last byte the TPE1 frame no longer holds the length it states, so it is dropped
    // whole and not returned as "Artis". The TIT2 frame before it is complete and stays.
    EXPECT_EQ(read(Bytes(cut.begin(), cut.end() - 1)), (TagFields{{"TITLE", "Song"}}));
    // The largest size a header can state, in a small file.
    Bytes huge = id3({{"TIT2", "Song"}});
    huge[6] = huge[7] = huge[8] = huge[9] = 0x7F;
    EXPECT_EQ(read(huge), (TagFields{{"TITLE", "Song"}}));
}

TEST_F(TagReaderFiles, FlacMetadataBlocks) {
    // The first argument is the FLAC block type: 0 for stream info, 1 for padding, 4 for comments.
    // A final true marks the last metadata block, after which the reader must not look for more.
    const Bytes comments = flacBlock(4, vorbisBody({"TITLE=Song", "RATING=40"}));
    EXPECT_EQ(read(flac(streamInfo() + flacBlock(1, Bytes(100, 0)) + comments)),
              (TagFields{{"TITLE", "Song"}, {"RATING", "40"}}));
    // Only the first comment block counts.
    EXPECT_EQ(read(flac(streamInfo() + flacBlock(4, vorbisBody({"TITLE=First"})) + flacBlock(4, vorbisBody({"TITLE=Second", "GENRE=G"})))),
              (TagFields{{"TITLE", "First"}}));
    // No comment block, a comment block after the last block, a file that ends among the blocks.
    EXPECT_TRUE(read(flac(flacBlock(0, Bytes(34, 0), true) + Bytes(500, 0x11))).empty());
    EXPECT_TRUE(read(flac(flacBlock(0, Bytes(34, 0), true) + comments)).empty());
    // A block header has one byte for the type and three for the length. The first file ends after
    // two of them; the next one states 16777215 bytes of padding and holds 10.
    EXPECT_TRUE(read(flac(streamInfo() + bytes({1, 0}))).empty());
    EXPECT_TRUE(read(flac(streamInfo() + bytes({1, 0xFF, 0xFF, 0xFF}) + Bytes(10, 0))).empty());
    // A comment block cut short keeps the comments that are whole.
    const Bytes body = vorbisBody({"TITLE=Song", "ARTIST=Someone"});
    // The header states the full length while three bytes are missing, so ARTIST runs past the end
    // and is left out. The length goes into a single byte here, so the body has to stay below 256
    // bytes.
    EXPECT_EQ(read(flac(streamInfo() + bytes({4, 0, 0, int(body.size())}) + Bytes(body.begin(), body.end() - 3))),
              (TagFields{{"TITLE", "Song"}}));
}

TEST_F(TagReaderFiles, FlacWithAnID3TagInFront) {
    const Bytes file = id3({{"TIT2", "A"}}, 32) + flac(streamInfo() + flacBlock(4, vorbisBody({"TITLE=B", "RATING=40"}), true));
    // TITLE is in both places and the ID3 value wins; RATING is only in the comments and is added.
    EXPECT_EQ(read(file), (TagFields{{"TITLE", "A"}, {"RATING", "40"}}));
    // Without "fLaC" right after the tag, nothing else is read.
    const Bytes shifted = id3({{"TIT2", "A"}}) + bytes({0}) + flac(flacBlock(4, vorbisBody({"RATING=40"}), true));
    EXPECT_EQ(read(shifted), (TagFields{{"TITLE", "A"}}));
}

TEST_F(TagReaderFiles, TagChunksOfWavAndAiff) {
    const Bytes tagData = id3({{"TIT2", "Song"}});
    // The last argument of chunk() selects the byte order of the size: false for the little-endian
    // RIFF, true for the big-endian AIFF.
    const Bytes fmt = chunk("fmt ", Bytes(16, 1), false);
    struct Case {
        const char* what;
        Bytes file;
        TagFields expected;
    };
    // A chunk of odd size is followed by a pad byte that its size leaves out. After the 5 bytes of
    // LIST the next header therefore starts 6 bytes on, and a reader that forgot this would miss
    // the tag. An overlong tag chunk is still read up to the end of the file, while any other
    // overlong chunk ends the search.
    const Case cases[] = {
        {"wav id3 chunk after an odd-sized chunk",
         riff(fmt + chunk("LIST", Bytes(5, 'x'), false) + chunk("id3 ", tagData, false)), {{"TITLE", "Song"}}},
        {"wav ID3 chunk", riff(fmt + chunk("data", Bytes(100, 0), false) + chunk("ID3 ", tagData, false)),
         {{"TITLE", "Song"}}},
        {"aiff id3 chunk", form(chunk("COMM", Bytes(18, 0), true) + chunk("SSND", Bytes(33, 0), true) + chunk("id3 ", tagData, true)),
         {{"TITLE", "Song"}}},
        {"aiff ID3 chunk", form(chunk("ID3 ", tagData, true)), {{"TITLE", "Song"}}},
        {"only the first tag chunk",
         riff(chunk("id3 ", id3({{"TIT2", "First"}}), false) + chunk("ID3 ", id3({{"TPE1", "X"}}), false)),
         {{"TITLE", "First"}}},
        {"no tag chunk", riff(fmt + chunk("data", Bytes(10, 0), false)), {}},
        {"a tag chunk nested in another chunk is not found", riff(chunk("LIST", chunk("id3 ", tagData, false), false)), {}},
        {"a chunk running past the end", riff(fmt + bytes("data") + littleEndian32(0xFFFFFFF0) + Bytes(10, 0)), {}},
        {"a tag chunk larger than the file", riff(bytes("id3 ") + littleEndian32(0xFFFFFFFF) + tagData), {{"TITLE", "Song"}}},
        {"a header cut short", riff(fmt + bytes("id3 ") + bytes({1, 2})), {}},
        {"container header only", bytes("RIFF") + littleEndian32(4) + bytes("WAVE"), {}},
        {"wav that begins with a tag is read from that tag",
         id3({{"TPE1", "Front"}}) + riff(chunk("id3 ", tagData, false)), {{"ARTIST", "Front"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.file), c.expected) << c.what;
}

TEST_F(TagReaderFiles, VorbisComments) {
    struct Case {
        const char* what;
        Bytes body;
        TagFields expected;
    };
    // 0xE9 is a letter in Latin-1, but in UTF-8 it opens a sequence that never follows, so it must
    // come back as U+FFFD, the bytes EF BF BD.
    const Bytes latin = bytes("TITLE=Caf") + bytes({0xE9});
    // Duplicates are compared after upper-casing, so "artist" and "ARTIST" are one name, and
    // upper-casing may lengthen a name, as with the sharp s that becomes SS. A comment that states
    // 50 bytes ends the parse because the start of the next one can no longer be known; that is
    // why C=3 is missing from the result.
    const Case cases[] = {
        {"first of a name wins, names upper-cased", vorbisBody({"artist=A", "ARTIST=B"}), {{"ARTIST", "A"}}},
        {"full upper-casing", vorbisBody({"stra\xC3\x9F" "e=x"}), {{"STRASSE", "x"}}},
        {"name kept untrimmed, value trimmed", vorbisBody({"Title = Song "}), {{"TITLE ", "Song"}}},
        {"empty name", vorbisBody({"=value"}), {{"", "value"}}},
        {"value up to the end, with later equals signs", vorbisBody({"COMMENT=a=b\r\n"}), {{"COMMENT", "a=b"}}},
        {"no equals sign is skipped", vorbisBody({"novalue", "GENRE=House"}), {{"GENRE", "House"}}},
        {"other names kept", vorbisBody({"EnergyLevel=6"}), {{"ENERGYLEVEL", "6"}}},
        {"invalid utf-8 replaced", vorbisBody({std::string_view(reinterpret_cast<const char*>(latin.data()), latin.size())}),
         {{"TITLE", "Caf\xEF\xBF\xBD"}}},
        {"count larger than the comments", littleEndian32(0) + littleEndian32(9) + littleEndian32(3) + bytes("A=1"),
         {{"A", "1"}}},
        {"a comment past the end stops the parse",
         littleEndian32(0) + littleEndian32(3) + littleEndian32(3) + bytes("A=1") + littleEndian32(50) + bytes("B=2") +
             littleEndian32(3) + bytes("C=3"),
         {{"A", "1"}}},
        {"vendor length past the end", littleEndian32(0xFFFFFFFF) + littleEndian32(1) + littleEndian32(3) + bytes("A=1"), {}},
        {"no comment count", littleEndian32(2) + bytes("ve"), {}},
        {"bytes after the last comment ignored", vorbisBody({"A=1"}) + bytes("garbage"), {{"A", "1"}}},
    };
    // Each body is the only block of its file, so the comments must be found without a stream info
    // block before them.
    for (const Case& c : cases) EXPECT_EQ(read(flac(flacBlock(4, c.body, true))), c.expected) << c.what;
}
