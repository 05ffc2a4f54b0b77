// Rating writes on real files in a temporary folder: audio files encoded by the fixtures and
// files assembled from their parts, checked by reading the tags back, by comparing the audio
// bytes with the original's and, for FLAC, with the flac command-line tools.

#include "platform/Files.h"
#include "config/FileUrl.h"
#include "core/tags/TagBytes.h"
#include "core/tags/ratings/Refused.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/Fixtures.h"
#include "tags/DARUrav.h"
#include "tags/ID3Parser.h"
#include "tags/TagWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace TagBytes;
using Fixtures::Format;

Bytes readBytes(const fs::path& path) {
    const std::string text = Files::readAll(path);
    return Bytes(text.begin(), text.end());
}

FileUrl urlOf(const fs::path& path) { return FileUrl::fromPath(path.string()); }

// Goes through the reader, not the writer, so the tests check what a later read of the file on
// disk would find. Ratings are in stars, and nullopt means that none was read.
std::optional<std::int64_t> ratingOf(const fs::path& path) { return DARUrav::read(urlOf(path)).rating; }

// A status of -1 stands for a program that gave no exit code: the pipe could not be made, or a
// signal ended the program. It differs from 0, so a check for success fails on it.
struct Run {
    int status = -1;
    std::string output;
};

// Runs a program with arguments (no shell) and collects its standard output and error.
Run run(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {};
    const pid_t child = Fixtures::forkChild([&] {
        ::dup2(pipeEnds[1], 1);
        ::dup2(pipeEnds[1], 2);
        ::close(pipeEnds[0]);
        // execvp wants a null-terminated array of non-const pointers. They point into the strings
        // of `arguments`, which stay alive for as long as the child needs them.
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        // Reached only when execvp fails, for instance because the tool is not installed;
        // otherwise the new program has replaced this code.
        return 127;
    });
    ::close(pipeEnds[1]);
    // The output is read to its end before the child is waited for. Waiting first could hang,
    // because a child that fills the pipe blocks until someone reads. The read loop ends once no
    // write end is open, which is why the parent has closed its own.
    Run result;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// `flac -t` decodes the file and checks it against its MD5 signature.
void expectValidFLAC(const fs::path& path) {
    const Run test = run({"flac", "-t", "-s", path.string()});
    EXPECT_EQ(test.status, 0) << test.output;
}

// The status check does not stop the caller, so after a failure the callers search whatever output
// there was.
std::string metaflacList(const fs::path& path) {
    const Run list = run({"metaflac", "--list", path.string()});
    EXPECT_EQ(list.status, 0) << list.output;
    return list.output;
}

// Counts 0 bytes when there is no ID3 tag in front, so that callers can add the result to an
// offset without asking first.
std::size_t leadingTagSize(const Bytes& content) { return ID3Parser::tagSize(content).value_or(0); }

// Where the audio frames of a FLAC stream begin: after its last metadata block.
std::size_t flacFramesOffset(const Bytes& content) {
    // Skips a leading ID3 tag, if any, and the four bytes of the "fLaC" marker, which puts `at` on
    // the first block header.
    std::size_t at = leadingTagSize(content) + 4;
    for (;;) {
        // A block header is one byte of flag and type followed by a 24-bit big-endian length. The
        // length bytes 0, 0, 0x22 of a STREAMINFO block give 34, so without a leading tag the next
        // header is at 4 + 4 + 34 = 42. Reading through at() turns a cut-off file into an
        // exception instead of a read past the end.
        const std::size_t length = std::size_t(content.at(at + 1)) << 16 | std::size_t(content.at(at + 2)) << 8 | content.at(at + 3);
        const bool last = content[at] & 0x80;
        at += 4 + length;
        if (last) return at;
    }
}

// The bytes of the audio of a file of `format`: what a rating write must never touch.
Bytes audioOf(const Bytes& content, Format format) {
    switch (format) {
    case Format::flac:
        return Bytes(content.begin() + static_cast<std::ptrdiff_t>(flacFramesOffset(content)), content.end());
    case Format::mp3:
        return Bytes(content.begin() + static_cast<std::ptrdiff_t>(leadingTagSize(content)), content.end());
    default: {
        // WAV and AIFF share one layout, a 12-byte container header and then chunks with a
        // four-byte id and a four-byte size, but AIFF stores its sizes big-endian and WAV
        // little-endian.
        const bool bigEndian = format == Format::aiff;
        for (std::size_t at = 12; at + 8 <= content.size();) {
            const std::size_t size = bigEndian ? ID3Parser::bigEndian32(content, at + 4)
                                               : std::size_t(content[at + 4]) | std::size_t(content[at + 5]) << 8 |
                                                     std::size_t(content[at + 6]) << 16 | std::size_t(content[at + 7]) << 24;
            const std::string id(content.begin() + static_cast<std::ptrdiff_t>(at), content.begin() + static_cast<std::ptrdiff_t>(at + 4));
            if (id == "data" || id == "SSND")
                return Bytes(content.begin() + static_cast<std::ptrdiff_t>(at + 8),
                             content.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
            // The size field leaves out the 8-byte chunk header and the pad byte after an
            // odd-sized body. A chunk of size 5 therefore takes 8 + 5 + 1 = 14 bytes, and without
            // the pad the walk would read the next id one byte too early.
            at += 8 + size + size % 2;
        }
        // No audio chunk was found. The caller must check for this, as two empty results would
        // compare equal and prove nothing.
        return {};
    }
    }
    return {};
}

// stat follows symbolic links, so for a link this describes the file it points to.
struct stat statOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info;
}

// Moves the file's times far into the past, so that any later write gives a clearly different
// time. Without this, a write soon after the previous one could get the same timestamp and go
// unnoticed.
void setOldModificationTime(const fs::path& path) {
    const struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Nanoseconds count too, as two writes within one second would otherwise look alike.
bool sameModificationTime(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::vector<fs::path> folderEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path().filename());
    // A directory iterator gives no fixed order, so the names are sorted before a test compares
    // them with a list.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// temporary folder and may reuse file names.
class RatingWrite : public ::testing::Test {
protected:
    Fixtures::TempDir dir;

    // Encodes a short tone and returns the path of the new file. The file stays in the folder, so
    // tests that list the folder have to expect it, for example as "song.mp3".
    fs::path encoded(Format format, const std::string& name = "song") {
        return Fixtures::write(Fixtures::sine(440, 0.3), format, dir.path(), name);
    }

    fs::path file(const std::string& name, const Bytes& content) {
        const fs::path path = dir.path() / name;
        writeFile(path, content);
        return path;
    }

    // The STREAMINFO block and the audio frames of an encoded FLAC file, for files assembled
    // with other metadata.
    std::pair<Bytes, Bytes> flacParts() {
        const Bytes content = readBytes(encoded(Format::flac, "parts"));
        const std::size_t framesAt = flacFramesOffset(content);
        // STREAMINFO comes first in a FLAC stream and is 34 bytes long. Its body starts at 8,
        // after the marker and the block header, which holds only while the encoded file has no
        // tag in front.
        Bytes info(content.begin() + 8, content.begin() + 8 + 34);
        return {info, Bytes(content.begin() + static_cast<std::ptrdiff_t>(framesAt), content.end())};
    }
};

// These paths need not exist, because the name alone is asked about: the last extension counts, in
// upper or lower case, and a name without one cannot be rated.
TEST(RatingWriteNames, CanRateByExtension) {
    const std::pair<const char*, bool> cases[] = {
        {"/m/a.mp3", true},   {"/m/a.MP3", true},  {"/m/a.aif", true},  {"/m/a.aiff", true}, {"/m/a.wav", true},
        {"/m/a.flac", true},  {"/m/a.m4a", false}, {"/m/a", false},     {"/m/a.mp3.txt", false},
        {"/m/a.FlAc", true},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(TagWriter::canRate(FileUrl::fromPath(path)), expected) << path;
}

TEST_F(RatingWrite, EncodedFilesKeepTheirAudioThroughEveryRating) {
    for (Format format : {Format::wav, Format::aiff, Format::flac, Format::mp3}) {
        SCOPED_TRACE(Fixtures::extension(format));
        const fs::path path = encoded(format);
        const Bytes audio = audioOf(readBytes(path), format);
        // Guards the comparisons below, which would hold trivially if no audio had been found.
        ASSERT_FALSE(audio.empty());
        // The order takes each file through a first rating, a change, a clear, a rating after a
        // clear, the same rating again and a second clear.
        for (std::int64_t rating : {2, 3, 0, 1, 1, 0}) {
            SCOPED_TRACE(rating);
            TagWriter::setRating(rating, urlOf(path));
            // A cleared file may read back as no rating or as 0; both count as no stars here.
            EXPECT_EQ(ratingOf(path).value_or(0), rating);
            EXPECT_EQ(audioOf(readBytes(path), format), audio);
            if (format == Format::flac) {
                expectValidFLAC(path);
                const std::string list = metaflacList(path);
                EXPECT_EQ(list.find("RATING=") != std::string::npos, rating > 0) << list;
                if (rating > 0) {
                    // The FLAC field holds twenty points for each star, so 3 stars are written as
                    // RATING=60. The check above requires the field to be gone at 0.
                    EXPECT_NE(list.find("RATING=" + std::to_string(rating * 20)), std::string::npos);
                }
            }
        }
    }
}

TEST_F(RatingWrite, FLACLayoutsChangeAsLittleAsTheyCan) {
    const auto [info, frames] = flacParts();
    // RATING=40 means two stars, so the first call below, which sets 2, asks for what the file
    // already says and must not write.
    const Bytes comments = vorbisBody({"TITLE=Song", "RATING=40"});

    // Comments followed by padding.
    const fs::path padded = file("padded.flac", bytes("fLaC") + flacBlock(0, info) + flacBlock(4, comments) +
                                                     flacBlock(1, Bytes(100, 0), true) + frames);
    setOldModificationTime(padded);
    const struct stat before = statOf(padded);
    TagWriter::setRating(2, urlOf(padded));
    EXPECT_TRUE(sameModificationTime(statOf(padded), before));

    // RATING=60 is as long as RATING=40, so the comment block keeps its size and the padding is
    // not needed.
    TagWriter::setRating(3, urlOf(padded));
    EXPECT_EQ(statOf(padded).st_ino, before.st_ino);  // overwritten in place
    EXPECT_EQ(statOf(padded).st_size, before.st_size);
    // Index 1 shows that the field was replaced where it stood, behind TITLE, and not appended
    // anew.
    EXPECT_NE(metaflacList(padded).find("comment[1]: RATING=60"), std::string::npos);

    TagWriter::setRating(0, urlOf(padded));
    EXPECT_EQ(statOf(padded).st_ino, before.st_ino);
    EXPECT_EQ(statOf(padded).st_size, before.st_size);
    const std::string list = metaflacList(padded);
    // Removing the field frees its 4-byte length and the 9 bytes of "RATING=40". The padding takes
    // up those 13 bytes and grows from 100 to 113, so the file size and the frames' position stay
    // the same.
    EXPECT_NE(list.find("length: 113"), std::string::npos) << list;
    EXPECT_EQ(list.find("RATING"), std::string::npos) << list;
    expectValidFLAC(padded);

    // Comments last, no padding: rewritten 13 bytes shorter.
    const Bytes bare = bytes("fLaC") + flacBlock(0, info) + flacBlock(4, comments, true) + frames;
    const fs::path unpadded = file("bare.flac", bare);
    TagWriter::setRating(0, urlOf(unpadded));
    EXPECT_EQ(readBytes(unpadded).size(), bare.size() - 13);
    expectValidFLAC(unpadded);
    EXPECT_EQ(ratingOf(unpadded), std::nullopt);

    // No comment block: a 25-byte block after STREAMINFO, which was the last block.
    const Bytes alone = bytes("fLaC") + flacBlock(0, info, true) + frames;
    const fs::path noComments = file("alone.flac", alone);
    TagWriter::setRating(2, urlOf(noComments));
    EXPECT_EQ(readBytes(noComments).size(), alone.size() + 25);
    expectValidFLAC(noComments);
    const std::string added = metaflacList(noComments);
    // The last-block flag has to move from STREAMINFO to the new block, or a decoder would take
    // the new block for audio.
    EXPECT_NE(added.find("type: 4 (VORBIS_COMMENT)\n  is last: true"), std::string::npos) << added;
    EXPECT_EQ(ratingOf(noComments), 2);
}

// A FLAC stream under a .wav name must be written as FLAC. Going by the extension, the writer
// would look for RIFF chunks that are not there.
TEST_F(RatingWrite, ContentDecidesNotTheName) {
    const fs::path path = dir.path() / "disguised.wav";
    fs::copy_file(encoded(Format::flac), path);
    TagWriter::setRating(3, urlOf(path));
    EXPECT_NE(metaflacList(path).find("RATING=60"), std::string::npos);
    EXPECT_EQ(ratingOf(path), 3);
}

TEST_F(RatingWrite, FLACWithLeadingTagIsRatedInThatTag) {
    const auto [info, frames] = flacParts();
    const Bytes stream = bytes("fLaC") + flacBlock(0, info) + flacBlock(4, vorbisBody({"RATING=40"}), true) + frames;
    // The tag carries 100 spare bytes, enough for a rating frame, so the file size must not change
    // below.
    const Bytes leading = tag(3, frame(3, "TIT2", text("Song")), 0, 100);
    const fs::path path = file("tagged.flac", leading + stream);
    TagWriter::setRating(3, urlOf(path));
    const Bytes after = readBytes(path);
    ASSERT_EQ(after.size(), leading.size() + stream.size());
    EXPECT_EQ(Bytes(after.begin() + static_cast<std::ptrdiff_t>(leading.size()), after.end()), stream);  // RATING=40 stays
    // Three stars are stored as 128 in the POPM frame. The next check shows that this frame wins
    // over the stream's RATING=40 when the file is read.
    EXPECT_EQ(ID3Parser::parse(after).at("POPM"), "128");
    EXPECT_EQ(ratingOf(path), 3);
}

// The rating of each file comes from a field that the writer does not remove: a Vorbis comment
// behind a leading tag, or a TXXX frame in an MP3 tag or in a WAV tag chunk. Clearing must still
// read back as no stars, although the field is still there.
TEST_F(RatingWrite, ClearingARatingReadFromARatingFieldLeavesNoStars) {
    const auto [info, frames] = flacParts();
    const Bytes txxx40 = frame(3, "TXXX", text("RATING") + bytes({0}) + bytes("40"));
    const Bytes txxx60 = frame(4, "TXXX", text("rating") + bytes({0}) + bytes("60"));
    const Bytes mpegAudio = bytes({0xFF, 0xFB, 0x90, 0x64}) + Bytes(400, 0x55);
    struct Case {
        const char* name;
        Bytes content;
    };
    const Case cases[] = {
        {"front.flac", tag(3, frame(3, "TIT2", text("Song")), 0, 100) + bytes("fLaC") + flacBlock(0, info) +
                           flacBlock(4, vorbisBody({"RATING=40"}), true) + frames},
        {"txxx.mp3", tag(4, txxx60, 0, 10) + mpegAudio},
        {"chunk.wav", riff(chunk("fmt ", Bytes(16, 1), false) + chunk("data", Bytes(64, 3), false) +
                           chunk("id3 ", tag(3, txxx40, 0, 60), false))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = file(c.name, c.content);
        // Makes sure that the field is really read as a rating first; otherwise the clear would
        // have nothing to prove.
        ASSERT_GT(ratingOf(path).value_or(0), 0);
        TagWriter::setRating(0, urlOf(path));
        EXPECT_EQ(ratingOf(path).value_or(0), 0);
        // Clearing again changes nothing.
        setOldModificationTime(path);
        const struct stat cleared = statOf(path);
        TagWriter::setRating(0, urlOf(path));
        EXPECT_TRUE(sameModificationTime(statOf(path), cleared));
        // The field itself is left as it is; a rating written later wins over it again.
        TagWriter::setRating(1, urlOf(path));
        EXPECT_EQ(ratingOf(path), 1);
    }
}

// The time is compared as well as the content, because rewriting the same bytes would leave the
// content equal.
TEST_F(RatingWrite, SameRatingAgainWritesNothing) {
    const fs::path path = encoded(Format::mp3);
    TagWriter::setRating(2, urlOf(path));
    setOldModificationTime(path);
    const struct stat before = statOf(path);
    const Bytes content = readBytes(path);
    TagWriter::setRating(2, urlOf(path));
    EXPECT_TRUE(sameModificationTime(statOf(path), before));
    EXPECT_EQ(readBytes(path), content);
}

TEST_F(RatingWrite, RefusedFilesAreLeftAlone) {
    struct Case {
        const char* name;
        Bytes content;
    };
    // Each entry fails for its own reason: too short, no known format, an unsupported container,
    // stray bytes after the chunks, a tag that claims 5000 bytes where 100 follow, and the
    // unsynchronisation flag 0x80.
    const Case cases[] = {
        {"short.mp3", bytes({0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0, 0})},  // 11 bytes
        {"zero.mp3", Bytes(64, 0)},
        {"movie.m4a", bytes({0, 0, 0, 0x20}) + bytes("ftypM4A ") + Bytes(40, 0)},
        {"trailing.wav", riff(chunk("fmt ", Bytes(16, 1), false) + chunk("data", Bytes(10, 2), false)) + bytes({1, 2, 3})},
        {"leading tag longer than the file.mp3", bytes("ID3") + bytes({3, 0, 0}) + syncSafe(5000) + Bytes(100, 0)},
        {"unsynchronised.mp3", tag(3, frame(3, "TIT2", text("x")), 0x80, 100) + bytes({0xFF, 0xFB, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = file(c.name, c.content);
        setOldModificationTime(path);
        const struct stat before = statOf(path);
        // Only the `unsupported` refusal counts; another failure case makes refused() return
        // false, and another exception type ends the test.
        EXPECT_TRUE(refused([&] { TagWriter::setRating(2, urlOf(path)); }));
        EXPECT_EQ(readBytes(path), c.content);
        EXPECT_TRUE(sameModificationTime(statOf(path), before));
    }
    // A missing file and a folder are file errors, not refusals, so they arrive as a different
    // exception type.
    EXPECT_THROW(TagWriter::setRating(2, urlOf(dir.path() / "missing.mp3")), Files::Failure);
    EXPECT_THROW(TagWriter::setRating(2, urlOf(dir.path())), Files::Failure);
}

TEST_F(RatingWrite, TaglessMP3GetsATagInFront) {
    const Bytes encodedMp3 = readBytes(encoded(Format::mp3));
    // Cuts off any tag that the encoder wrote, so that the file really starts with audio. The
    // assertions below confirm this by the first two bytes of an MPEG frame, 0xFF 0xFB.
    const Bytes audio(encodedMp3.begin() + static_cast<std::ptrdiff_t>(leadingTagSize(encodedMp3)), encodedMp3.end());
    ASSERT_GE(audio.size(), 2u);
    ASSERT_EQ(audio[0], 0xFF);
    ASSERT_EQ(audio[1], 0xFB);
    const fs::path path = file("bare.mp3", audio);
    const ino_t inode = statOf(path).st_ino;

    TagWriter::setRating(2, urlOf(path));
    const Bytes after = readBytes(path);
    // Asks the writer what tag it builds from nothing, so the test does not fix the tag's bytes
    // itself. std::get throws if the edit is not a rebuilt tag.
    const Bytes newTag = std::get<TagWriter::TagEdit::Rebuilt>(TagWriter::edit(2, Bytes{}).value).tag;
    EXPECT_EQ(after, newTag + audio);
    // The original still exists while its replacement is written, so the two cannot share an inode
    // number.
    EXPECT_NE(statOf(path).st_ino, inode);  // replaced as a whole, not rewritten in place
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<fs::path>{"bare.mp3", "song.mp3"}));  // no temporary folder
    EXPECT_EQ(ratingOf(path), 2);

    // Clearing a file without a tag changes nothing.
    const fs::path untouched = file("untouched.mp3", audio);
    TagWriter::setRating(0, urlOf(untouched));
    EXPECT_EQ(readBytes(untouched), audio);
}

TEST_F(RatingWrite, WAVAndAIFFGainATagChunk) {
    for (Format format : {Format::wav, Format::aiff}) {
        SCOPED_TRACE(Fixtures::extension(format));
        const fs::path path = encoded(format);
        const Bytes before = readBytes(path);
        TagWriter::setRating(2, urlOf(path));
        const Bytes after = readBytes(path);
        // A file of 1001 bytes would get one pad byte first, so the new chunk would start at 1002,
        // an even offset as both formats require.
        const std::size_t pad = before.size() % 2;  // a missing pad byte of the last chunk is added
        ASSERT_EQ(after.size(), before.size() + pad + 1088);
        const std::string id(after.begin() + static_cast<std::ptrdiff_t>(before.size() + pad),
                             after.begin() + static_cast<std::ptrdiff_t>(before.size() + pad + 4));
        EXPECT_EQ(id, format == Format::wav ? "id3 " : "ID3 ");
        const std::uint32_t containerSize = format == Format::wav
            ? std::uint32_t(after[4]) | std::uint32_t(after[5]) << 8 | std::uint32_t(after[6]) << 16 | std::uint32_t(after[7]) << 24
            : ID3Parser::bigEndian32(after, 4);
        // The container size excludes its own 8-byte header. It must cover the new chunk and the
        // pad, or readers would stop before the tag.
        EXPECT_EQ(containerSize, after.size() - 8);
        EXPECT_EQ(ratingOf(path), 2);
    }
}

TEST_F(RatingWrite, ReplacementKeepsModeAndFollowsALink) {
    const fs::path target = encoded(Format::wav, "target");
    // An unusual mode is set first, since a newly created file would otherwise get its mode from
    // the process's defaults.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const fs::path link = dir.path() / "link.wav";
    // The link's target is relative, so it resolves against the folder of the link and not the
    // current one.
    fs::create_symlink("target.wav", link);

    TagWriter::setRating(1, urlOf(link));
    EXPECT_TRUE(fs::is_symlink(link));
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(statOf(target).st_mode & 07777, 0640u);
    EXPECT_EQ(ratingOf(target), 1);
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<fs::path>{"link.wav", "target.wav"}));
}

TEST_F(RatingWrite, FailedReplacementLeavesTheTargetAndNoFolder) {
    const fs::path path = encoded(Format::wav);
    const Bytes before = readBytes(path);
    // The file must be larger than the limit set below, or the replacement would fit and nothing
    // would fail.
    ASSERT_GT(before.size(), 8192u);

    // Let no file grow beyond 4 KiB, so writing the replacement fails half-way.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. While it is ignored, a write beyond the limit fails
    // with an error that the writer can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, because raising a lowered hard limit again needs privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // A failed EXPECT lets the test go on, so the limit and the handler, which apply to the whole
    // process, are put back in either case.
    EXPECT_THROW(TagWriter::setRating(3, urlOf(path)), Files::Failure);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<fs::path>{"song.wav"});
}

}  // namespace
