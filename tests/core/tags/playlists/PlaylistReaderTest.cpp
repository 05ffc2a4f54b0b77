/*
 * Feeds playlist text, playlist files and raw crate records to PlaylistReader and compares the
 * file URLs that come back, mostly as plain paths in order. Most tests are tables: a row holds the
 * input and the expected paths, and a loop runs the rows and labels a failure with the row's name.
 * Text goes straight to tracksInText with or without a base folder, while file cases are first
 * written into a temporary folder and then read through tracks, or through read where the reason
 * for a failure matters. Smaller tests cover the steps beneath: splitting records, choosing among
 * candidate paths, dropping repeats and mapping paths of a foreign drive.
 */
#include "tags/PlaylistReader.h"

#include "PlaylistFiles.h"
#include "fixtures/TempDir.h"
#include "fixtures/TempHome.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using PlaylistFiles::paths;

// Rows run against one base folder, so a relative entry shows up under /lists/dj and an absolute
// one keeps its own path. No file exists for these entries: parsing alone must not depend on the
// disk.
TEST(PlaylistReader, TextPlaylistLines) {
    // The second argument marks the URL as a folder, which makes "../up.mp3" climb from /lists/dj
    // to /lists/up.mp3. Entries are resolved inside the base, not beside it.
    const FileUrl base = FileUrl::fromPath("/lists/dj", true);
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    // Repeats are compared by cleaned path but returned as first written: "a.mp3" and
    // "/lists/dj//a.mp3" count as one file, yet "/abs//x/./a.mp3" comes back untouched.
    // Backslashes become slashes, and "C:" gets no drive meaning, so "C:\x\a.mp3" lands below the
    // base. In the newline row the literals are split before "e.mp3" and "f.mp3" because e and f
    // are hex digits and would be swallowed by the escape before them; g is not, so it needs no
    // split.
    const Case cases[] = {
        {"m3u8 directives", "#EXTM3U\n#EXTINF:321,Artist - Title\nmusic/a.mp3\n", {"/lists/dj/music/a.mp3"}},
        {"pls: its file entries only",
         "[playlist]\r\nFile1=/abs/x.mp3\r\nTitle1=X\r\nfile2=C:\\x\\a.mp3\r\nNumberOfEntries=2\r\n",
         {"/abs/x.mp3", "/lists/dj/C:/x/a.mp3"}},
        {"numbered keys outside a pls", "File1=x.mp3\nTitle1=X\n", {"/lists/dj/x.mp3", "/lists/dj/Title1=X"}},
        {"key needs digits", "File=x.mp3\nFiles2=y.mp3", {"/lists/dj/File=x.mp3", "/lists/dj/Files2=y.mp3"}},
        {"quotes, mark and spaces", "\xEF\xBB\xBF  \"/abs/with space.mp3\" \t", {"/abs/with space.mp3"}},
        {"unicode spaces", "\xE3\x80\x80/abs/a.mp3\xC2\xA0", {"/abs/a.mp3"}},
        {"file URL escapes", "file:///abs/a%20b.mp3", {"/abs/a b.mp3"}},
        {"file URL host dropped", "file://localhost/h/a.mp3\nfile://server/s/b.mp3\nfile:/one/c.mp3",
         {"/h/a.mp3", "/s/b.mp3", "/one/c.mp3"}},
        {"unusable file URLs", "file:///a%zz.mp3\nfile:rel.mp3\nfile://host", {}},
        {"other schemes", "http://example.com/a.mp3\nsmb://nas/b.mp3", {}},
        {"parent folder", "../up.mp3\n./sub/../b.mp3", {"/lists/up.mp3", "/lists/dj/b.mp3"}},
        {"same file twice", "a.mp3\n./a.mp3\nb.mp3\n/lists/dj//a.mp3", {"/lists/dj/a.mp3", "/lists/dj/b.mp3"}},
        {"every newline", "a.mp3\vb.mp3\fc.mp3\rd.mp3\xC2\x85" "e.mp3\xE2\x80\xA8" "f.mp3\xE2\x80\xA9g.mp3",
         {"/lists/dj/a.mp3", "/lists/dj/b.mp3", "/lists/dj/c.mp3", "/lists/dj/d.mp3", "/lists/dj/e.mp3",
          "/lists/dj/f.mp3", "/lists/dj/g.mp3"}},
        {"absolute path as written", "/abs//x/./a.mp3", {"/abs//x/./a.mp3"}},
        {"blank and comment lines", "\n\n   \n\"\"\n# comment\n", {}},
    };
    // Comparing whole vectors checks order and count as well as the paths, so an extra entry from
    // a directive or a title line fails the row.
    for (const Case& c : cases) {
        EXPECT_EQ(paths(PlaylistReader::tracksInText(c.text, base)), c.expected) << c.name;
    }
    // A trailing slash is the sole hint that an entry is a folder, as music/ does not exist here.
    // The directory flag has to survive parsing, which a comparison by path alone might not
    // reveal.
    const auto folder = PlaylistReader::tracksInText("music/\n", base);
    ASSERT_EQ(folder.size(), 1u);
    EXPECT_TRUE(folder[0].hasDirectoryPath());
    EXPECT_EQ(PlaylistReader::tracksInText("/abs/x.mp3", base)[0].text(), "file:///abs/x.mp3");
}

// With no base there is nothing to resolve a relative entry against, so "rel.mp3" is dropped
// rather than tied to the working directory. Absolute paths, file URLs and home paths remain,
// while a "~name" whose user is unknown is dropped too.
TEST(PlaylistReader, PastedTextWithoutBaseKeepsOnlyAnchoredEntries) {
    // Must be in place before the text is parsed, because "~" and "~/h.mp3" are expected to expand
    // to this temporary folder.
    Fixtures::TempHome home;
    const std::string text = "rel.mp3\n/abs.mp3\n~/h.mp3\n~\nfile:///f.mp3\n~no-such-user-here/x.mp3\n";
    const std::string homePath = home.path().string();
    EXPECT_EQ(paths(PlaylistReader::tracksInText(text, std::nullopt)),
              (std::vector<std::string>{"/abs.mp3", homePath + "/h.mp3", homePath, "/f.mp3"}));

    // A named user's home folder comes from the password database (when this user has an
    // entry there; containers may run without one).
    if (const passwd* user = getpwuid(getuid()); user != nullptr) {
        // Goes through the single-entry call, again without a base, so the "~name" prefix alone
        // has to make the path absolute.
        const auto named = PlaylistReader::file(std::string("~") + user->pw_name + "/x.mp3", std::nullopt);
        ASSERT_TRUE(named);
        // The expected folder is pw_dir and not the temporary home above: "~" and "~name" are
        // looked up in different places, even when both mean the current user.
        EXPECT_EQ(named->path(), (fs::path(user->pw_dir) / "x.mp3").string());
    }
}

// The same parsing as for pasted text, now with the file's own folder as the base and with the
// encoding to be found out from the bytes. Expected paths are UTF-8 whatever the file was written
// in.
TEST(PlaylistReader, ReadsTextPlaylistFiles) {
    Fixtures::TempDir dir;
    const fs::path root = dir.path();
    // The upper-case extension checks that the kind of playlist is recognised without regard to
    // case.
    PlaylistFiles::write(root / "set.M3U", "#EXTM3U\r\n#EXTINF:1,A\r\nmusic/a.mp3\r\n");
    // A lone 0xE9 before "." is not valid UTF-8, so the reader has to fall back to a single-byte
    // encoding and give C3 A9, the same name that the next file holds in UTF-8 already.
    PlaylistFiles::write(root / "latin.m3u", "caf\xE9.mp3\n");
    PlaylistFiles::write(root / "utf8.m3u8", "caf\xC3\xA9.mp3\n");
    PlaylistFiles::write(root / "list.pls", "[playlist]\nFile1=x.mp3\nFile2=x.mp3\n");
    PlaylistFiles::write(root / "empty.m3u", "");
    // A folder with a playlist's name: it exists and its extension fits, yet it has no bytes to
    // read and must give an empty list.
    fs::create_directories(root / "folder.m3u");
    // As Windows tools write them: UTF-16 after a byte-order mark ("東京" is U+6771 U+4EAC),
    // and Windows-1252, whose "…" (0x85) read as Latin 1 would be a line break and whose "’"
    // (0x92) a control character.
    PlaylistFiles::write(root / "utf16le.m3u", PlaylistFiles::utf16le("\xFF\xFE", "#EXTM3U\r\ncaf\xE9.mp3\r\n") +
                                                   "\x71\x67\xAC\x4E" + PlaylistFiles::utf16le("", ".mp3\r\n"));
    // The explicit length of 12 is needed because the literal holds zero bytes, at which a plain
    // conversion to std::string would stop. The final 3 is spelled \x33 since "\03" would be read
    // as one octal escape. The last line has no newline and still has to count as an entry.
    PlaylistFiles::write(root / "utf16be.m3u8", "\xFE\xFF" + PlaylistFiles::utf16be("#EXTM3U\ncaf\xE9.mp3\n") +
                                                    std::string("\x67\x71\x4E\xAC\0.\0m\0p\0\x33", 12));
    PlaylistFiles::write(root / "windows.m3u", "Wait\x85 For It.mp3\r\nDon\x92t Stop.mp3\r\n\x93Quoted\x94 Mix.mp3\r\n");
    // 0x80 differs between the two encodings: Windows-1252 makes it the euro sign, E2 82 AC in
    // UTF-8, where Latin 1 would give a control character.
    PlaylistFiles::write(root / "windows.pls", "[playlist]\r\nFile1=caf\xE9 \x80\x81.mp3\r\n");

    struct Case {
        const char* file;
        std::vector<std::string> expected;
    };
    // An empty file, a missing one and a folder all give an empty list here. tracks does not tell
    // them apart; a caller that needs the reason has to use read.
    const Case cases[] = {
        {"set.M3U", {(root / "music/a.mp3").string()}},
        {"latin.m3u", {(root / "caf\xC3\xA9.mp3").string()}},
        {"utf8.m3u8", {(root / "caf\xC3\xA9.mp3").string()}},
        {"list.pls", {(root / "x.mp3").string()}},
        {"empty.m3u", {}},
        {"missing.m3u", {}},
        {"folder.m3u", {}},
        {"utf16le.m3u", {(root / "caf\xC3\xA9.mp3").string(), (root / "\xE6\x9D\xB1\xE4\xBA\xAC.mp3").string()}},
        {"utf16be.m3u8", {(root / "caf\xC3\xA9.mp3").string(), (root / "\xE6\x9D\xB1\xE4\xBA\xAC.mp3").string()}},
        {"windows.m3u",
         {(root / "Wait\xE2\x80\xA6 For It.mp3").string(), (root / "Don\xE2\x80\x99t Stop.mp3").string(),
          (root / "\xE2\x80\x9CQuoted\xE2\x80\x9D Mix.mp3").string()}},
        // Undefined in Windows-1252, 0x81 stays what Latin 1 makes of it.
        {"windows.pls", {(root / "caf\xC3\xA9 \xE2\x82\xAC\xC2\x81.mp3").string()}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paths(PlaylistReader::tracks(PlaylistFiles::fileUrl(root / c.file))), c.expected) << c.file;
    }
}

// A PLS names its tracks in "File<N>=" keys only, in the order of N; what else it holds
// (titles, lengths, the entry count, the version) describes them.
TEST(PlaylistReader, PlsFilesGiveTheirFileEntriesOnly) {
    // Files are written into this folder one row at a time, and their relative entries resolve
    // against it.
    Fixtures::TempDir dir;
    const fs::path root = dir.path();
    // Builds the expected path of a relative entry. It captures root by reference, so it can be
    // used only while root is in scope.
    const auto at = [&](const char* name) { return (root / name).string(); };
    struct Case {
        const char* file;
        std::string bytes;
        std::vector<std::string> expected;
    };
    // Order follows the number, not the text of the key or the line: File10 comes after File3, and
    // File2 and File02 share the number 2, so they stay in file order (b.mp3, then b2.mp3).
    // Without a header the .pls extension is enough to drop "plain.mp3" and the title. Under
    // another extension the header decides, in any case of letters, as "[Playlist]" in an .m3u
    // shows. An entry that is a web stream leaves no track behind.
    const Case cases[] = {
        {"v2.pls",
         "[playlist]\nFile1=a.mp3\nTitle1=A\nLength1=240\nFile2=/abs/b.flac\nTitle2=B\nLength2=-1\n"
         "File3=c.wav\nTitle3=C\nLength3=200\nNumberOfEntries=3\nVersion=2\n",
         {at("a.mp3"), "/abs/b.flac", at("c.wav")}},
        {"order.pls", "[playlist]\nFile3=c.mp3\nFile10=j.mp3\nFile1=a.mp3\nFile2=b.mp3\nFile02=b2.mp3\nNumberOfEntries=5\n",
         {at("a.mp3"), at("b.mp3"), at("b2.mp3"), at("c.mp3"), at("j.mp3")}},
        // As Windows programs save it: Windows-1252 with CRLF line ends.
        {"windows.pls",
         "[playlist]\r\nFile1=Don\x92t Stop.mp3\r\nTitle1=Don\x92t Stop\r\nLength1=201\r\n"
         "File2=caf\xE9\\\x93Mix\x94.mp3\r\nTitle2=Caf\xE9\r\nLength2=-1\r\nNumberOfEntries=2\r\nVersion=2\r\n",
         {at("Don\xE2\x80\x99t Stop.mp3"), at("caf\xC3\xA9/\xE2\x80\x9CMix\xE2\x80\x9D.mp3")}},
        {"utf16.pls", PlaylistFiles::utf16le("\xFF\xFE", "[playlist]\r\nFile1=a.mp3\r\nTitle1=A\r\nNumberOfEntries=1\r\n"),
         {at("a.mp3")}},
        {"headless.pls", "File1=a.mp3\nTitle1=A\nplain.mp3\n", {at("a.mp3")}},
        {"streams.pls", "[playlist]\nFile1=http://radio.example/live\nTitle1=Live\nLength1=-1\nNumberOfEntries=1\n", {}},
        {"keys only.pls", "[playlist]\nNumberOfEntries=0\nVersion=2\n", {}},
        // The same header read from a file of another playlist extension.
        {"pls inside.m3u", "[Playlist]\nFile2=b.mp3\nTitle2=B\nFile1=a.mp3\n", {at("a.mp3"), at("b.mp3")}},
    };
    for (const Case& c : cases) {
        // Written right before it is read, and under the row's own name, because the extension
        // takes part in choosing how the bytes are parsed.
        PlaylistFiles::write(root / c.file, c.bytes);
        EXPECT_EQ(paths(PlaylistReader::tracks(PlaylistFiles::fileUrl(root / c.file))), c.expected) << c.file;
    }
    // Pasted PLS text: its absolute file entries, in their order.
    EXPECT_EQ(paths(PlaylistReader::tracksInText("[playlist]\nFile2=/abs/b.mp3\nFile1=/abs/a.mp3\nTitle1=/abs/t.mp3\n", std::nullopt)),
              (std::vector<std::string>{"/abs/a.mp3", "/abs/b.mp3"}));
}

// read returns the entries together with a failure, so an empty playlist can be told from one that
// could not be opened. The rows pair the two: "empty.pls" and "missing.m3u" both have zero entries
// but differ in failure.
TEST(PlaylistReader, ReadingSaysWhatKeptAFileFromBeingRead) {
    using Failure = PlaylistReader::Reading::Failure;
    Fixtures::TempDir dir;
    const fs::path root = dir.path();
    PlaylistFiles::write(root / "list.m3u", "a.mp3\n");
    PlaylistFiles::write(root / "empty.pls", "");
    fs::create_directories(root / "folder.m3u");
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // does here. The reader must turn it down without waiting, or this test would hang instead of
    // failing.
    ASSERT_EQ(::mkfifo((root / "pipe.m3u").c_str(), 0600), 0);
    struct Case {
        const char* file;
        Failure failure;
        std::size_t entries;
    };
    // Zero bytes count as a valid playlist with nothing in it, hence Failure::none. What is not a
    // regular file is unreadable even though it exists.
    const Case cases[] = {
        {"list.m3u", Failure::none, 1}, {"empty.pls", Failure::none, 0}, {"missing.m3u", Failure::unreadable, 0},
        {"folder.m3u", Failure::unreadable, 0}, {"pipe.m3u", Failure::unreadable, 0},
    };
    for (const Case& c : cases) {
        const PlaylistReader::Reading reading = PlaylistReader::read(PlaylistFiles::fileUrl(root / c.file));
        EXPECT_EQ(reading.failure, c.failure) << c.file;
        EXPECT_EQ(reading.entries.size(), c.entries) << c.file;
    }
}

// A file that breaks off partway (cut by a copy made while it was written, or with bytes
// that are not what its declaration says) gives the entries before the break and says it is
// damaged; one refused at its declaration says it is unreadable or in an encoding it cannot
// be read in. Entries are named by their index in `tracks`.
TEST(PlaylistReader, ReadingSaysWhereAFileBreaksOff) {
    using Failure = PlaylistReader::Reading::Failure;
    using PlaylistFiles::record;
    using PlaylistFiles::utf16be;
    // All tracks and playlist files of this test share the folder. The tracks are absolute paths,
    // so the base plays no part in the results.
    Fixtures::TempDir dir;
    std::vector<std::string> tracks;
    // Gives t0.mp3 to t4.mp3, which rows name by index: {4, 2} stands for t4.mp3 followed by
    // t2.mp3.
    for (int i = 0; i < 5; ++i) tracks.push_back((dir.path() / ("t" + std::to_string(i) + ".mp3")).string());
    PlaylistFiles::touch(tracks[0]);  // a crate's track is looked for on the disk
    // Locations go in without any XML escaping. That lets a row plant a bare "&" or a stray byte
    // in one track and so break the document at a chosen place.
    const auto xspf = [&](std::string_view declaration, const std::vector<std::string>& locations) {
        std::string document = std::string(declaration) + "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>\n";
        for (const std::string& location : locations) document += "<track><location>" + location + "</location></track>\n";
        return document + "</trackList></playlist>\n";
    };
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string whole = xspf(utf8, tracks);
    // The collection lists all five tracks, but the playlist refers to keys 4 and 2. An intact
    // file must therefore give those two in playlist order, while a file cut inside the collection
    // falls back to the collection's tracks read so far.
    std::string library = utf8 + "<DJ_PLAYLISTS Version=\"1.0.0\"><COLLECTION Entries=\"5\">\n";
    for (int i = 0; i < 5; ++i)
        library += "<TRACK TrackID=\"" + std::to_string(i) + "\" Location=\"file://localhost" + tracks[std::size_t(i)] + "\"/>\n";
    library += "</COLLECTION><PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\"><NODE Type=\"1\" Name=\"Set\" KeyType=\"0\">"
               "<TRACK Key=\"4\"/><TRACK Key=\"2\"/></NODE></NODE></PLAYLISTS></DJ_PLAYLISTS>\n";
    // Keeps the text up to the nth mark, counted from zero, plus "into" characters from the start
    // of that mark; the text must hold at least nth + 1 marks. For example, mark "<TRACK" with 3
    // and 20 ends in the fourth collection element after `<TRACK TrackID="3" L`, so tracks 0 to 2
    // are whole.
    const auto cutAt = [](const std::string& text, std::string_view mark, std::size_t nth, std::size_t into) {
        std::size_t at = 0;
        for (std::size_t n = 0; n <= nth; ++n) at = text.find(mark, n == 0 ? 0 : at + 1);
        return text.substr(0, at + into);
    };
    // Each character as four bytes, little-endian after the mark or big-endian without one.
    const auto utf32 = [](std::string_view ascii, bool littleEndian) {
        // The little-endian mark starts with the same two bytes as the UTF-16 one, FF FE, so the
        // reader has to look at the two zeros after it to tell them apart. The length of 4 keeps
        // those zeros in the string.
        std::string out = littleEndian ? std::string("\xFF\xFE\0\0", 4) : std::string();
        for (char c : ascii) out += littleEndian ? std::string(1, c) + std::string(3, '\0') : std::string(3, '\0') + c;
        return out;
    };
    std::string m3u;
    for (const std::string& track : tracks) m3u += track + "\r\n";
    std::string m3u16 = "\xFF\xFE";
    // Adding a zero after each byte gives UTF-16 little-endian as long as the temporary path is
    // plain ASCII.
    for (char c : m3u) m3u16 += std::string(1, c) + '\0';
    // Crates hold paths without the leading slash, so the first character is dropped. Only track 0
    // exists on disk, which lets the reader settle on the path from "/" whatever volume the
    // temporary folder is on.
    const std::string crateTrack = record("otrk", record("ptrk", utf16be(tracks[0].substr(1))));
    // The encoding is filled in just for rows that expect unknownEncoding; the rest leave it
    // empty, which also checks that other outcomes report no encoding.
    struct Case {
        const char* file;
        std::string bytes;
        std::vector<std::size_t> entries;
        Failure failure;
        std::string encoding = {};
    };
    // The cuts are exact. Dropping 12 bytes from the whole document removes "</playlist>" and its
    // newline, so all five entries are complete and the file is still damaged. Dropping 9 bytes
    // from the UTF-16 text takes "p3", the line end and half of the "m", which loses track 4.
    // Twelve bytes of a second crate record end after the inner tag, before its length. A
    // half-written last entry is left out: in "zeros.pls" the zeros follow File2 directly, so only
    // File1 is kept.
    const Case cases[] = {
        {"whole.xspf", whole, {0, 1, 2, 3, 4}, Failure::none},
        {"lying.xspf", xspf(utf8, {tracks[0], tracks[1] + "\xE9", tracks[2], tracks[3]}), {0}, Failure::damaged},
        {"ampersand.xspf", xspf(utf8, {tracks[0], tracks[1], tracks[2] + " & more", tracks[3], tracks[4]}), {0, 1},
         Failure::damaged},
        {"no end.xspf", whole.substr(0, whole.size() - 12), {0, 1, 2, 3, 4}, Failure::damaged},
        {"whole library.xml", library, {4, 2}, Failure::none},
        {"cut collection.xml", cutAt(library, "<TRACK", 3, 20), {0, 1, 2}, Failure::damaged},
        {"cut playlist.xml", cutAt(library, "<TRACK Key", 1, 8), {4}, Failure::damaged},
        {"utf-16 over UTF-8.xspf", xspf("<?xml version=\"1.0\" encoding=\"utf-16\"?>\n", tracks), {}, Failure::unreadable},
        {"options.xspf", xspf("<?xml version=\"1.0\" encoding=\"UTF-8; charset=utf-8\"?>\n", tracks), {},
         Failure::unknownEncoding, "UTF-8; charset=utf-8"},
        {"ebcdic.xspf", "\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2\x89\x96\x95", {}, Failure::unknownEncoding, "EBCDIC"},
        {"utf-32le.xspf", utf32(xspf(utf8, tracks), true), {}, Failure::unknownEncoding, "UTF-32"},
        {"utf-32be.xspf", utf32(xspf(utf8, tracks), false), {}, Failure::unknownEncoding, "UTF-32"},
        {"entities.xspf", "<!DOCTYPE p [<!ENTITY e \"x\">]>" + xspf("", tracks), {}, Failure::unreadable},
        {"not XML.xspf", "\x01\x02 binary", {}, Failure::unreadable},
        {"blank.xspf", " \n", {}, Failure::none},
        {"whole.m3u", m3u, {0, 1, 2, 3, 4}, Failure::none},
        {"zeros.m3u", cutAt(m3u, "\r\n", 2, 4) + std::string(64, '\0'), {0, 1, 2}, Failure::damaged},
        {"zeros after a line.m3u", cutAt(m3u, "\r\n", 2, 2) + std::string(64, '\0'), {0, 1, 2}, Failure::damaged},
        {"zeros.pls", "[playlist]\nFile1=" + tracks[0] + "\nFile2=" + tracks[1] + std::string(8, '\0'), {0}, Failure::damaged},
        {"whole utf-16.m3u", m3u16, {0, 1, 2, 3, 4}, Failure::none},
        {"half a character.m3u", m3u16.substr(0, m3u16.size() - 9), {0, 1, 2, 3}, Failure::damaged},
        {"whole.crate", crateTrack, {0}, Failure::none},
        {"cut.crate", crateTrack + crateTrack.substr(0, 12), {0}, Failure::damaged},
    };
    for (const Case& c : cases) {
        // Three checks follow for a row, and the trace adds the file name to whichever of them
        // fails.
        SCOPED_TRACE(c.file);
        PlaylistFiles::write(dir.path() / c.file, c.bytes);
        const PlaylistReader::Reading reading = PlaylistReader::read(PlaylistFiles::fileUrl(dir.path() / c.file));
        std::vector<std::string> expected;
        // Turns the row's indexes into paths in the order given, so a row can also state an order
        // other than that of the tracks.
        for (const std::size_t index : c.entries) expected.push_back(tracks[index]);
        EXPECT_EQ(paths(reading.entries), expected);
        EXPECT_EQ(reading.failure, c.failure);
        EXPECT_EQ(reading.encoding, c.encoding);
    }
}

// None of these files is created, so the answer has to come from the name alone. The last
// extension decides: "a.m3u.bak" is no playlist, and "m3u" without a dot has no extension at all.
TEST(PlaylistReader, RecognisesPlaylistExtensions) {
    for (const char* name : {"a.m3u", "a.M3U8", "a.pls", "a.xspf", "a.XML", "a.nml", "a.crate", "a.vdjfolder"}) {
        EXPECT_TRUE(PlaylistReader::isPlaylist(FileUrl::fromPath(std::string("/x/") + name))) << name;
    }
    for (const char* name : {"a.mp3", "a.txt", "m3u", "a.m3u.bak"}) {
        EXPECT_FALSE(PlaylistReader::isPlaylist(FileUrl::fromPath(std::string("/x/") + name))) << name;
    }
}

// A playlist entry can have several possible locations. The first that exists wins; if none does,
// the first candidate is returned so that the entry still has a path to show; no candidates give
// nullopt.
TEST(PlaylistReader, ExistingCandidates) {
    Fixtures::TempDir dir;
    const fs::path present = dir.path() / "present.mp3";
    PlaylistFiles::touch(present);
    const std::string missing = (dir.path() / "missing.mp3").string();
    EXPECT_EQ(PlaylistReader::existing({}), std::nullopt);
    EXPECT_EQ(PlaylistReader::existing({missing, present.string()})->path(), present.string());
    EXPECT_EQ(PlaylistReader::existing({missing, missing + "2"})->path(), missing);
    // A folder counts as existing, so it wins over the missing file listed before it.
    EXPECT_EQ(PlaylistReader::existing({missing, dir.path().string()})->path(), dir.path().string());
}

// A record is an 8-byte header, four tag letters and a big-endian length, followed by the payload.
// Splitting stops at the first record that does not fit and keeps those before it.
TEST(PlaylistReader, SplitsRecords) {
    using PlaylistFiles::record;
    // An empty payload is a valid record: "otrk" with length 0 still has to appear in the result.
    const std::string two = record("vrsn", "1.0") + record("otrk", "");
    struct Case {
        const char* name;
        std::string data;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // Seven bytes are one short of a header. In the cut row 12 bytes remain, the header and 4 of
    // the 6 payload bytes, so that record is dropped whole instead of being shortened. The length
    // FF FF FF FF must not wrap around when it is checked against the remaining size. A tag byte
    // that is not valid UTF-8 becomes U+FFFD, written EF BF BD.
    const Case cases[] = {
        {"empty", "", {}},
        {"short header", std::string("otrk\0\0\0", 7), {}},
        {"two records", two, {{"vrsn", "1.0"}, {"otrk", ""}}},
        {"payload past the end", two + record("otrk", "abcdef").substr(0, 12), {{"vrsn", "1.0"}, {"otrk", ""}}},
        {"huge length", std::string("otrk\xFF\xFF\xFF\xFF", 8) + "x", {}},
        {"tag bytes replaced", record("o\xFFtk", "p"), {{"o\xEF\xBF\xBDtk", "p"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& [tag, payload] : PlaylistReader::fields(c.data)) got.emplace_back(tag, std::string(payload));
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// A crate's paths are relative to the root of some volume. Each is tried on the crate's volume
// first and then from "/", and the volume's path is kept when neither exists.
TEST(PlaylistReader, CrateTracksPreferTheCrateVolume) {
    using PlaylistFiles::record;
    using PlaylistFiles::utf16be;
    Fixtures::TempDir volumeDir;
    Fixtures::TempDir otherDir;
    const fs::path volume = volumeDir.path();
    // A path that exists from "/" but not on the volume: the other temp folder, written
    // relative to the root.
    const std::string fromRoot = (otherDir.path() / "Music/b.mp3").string().substr(1);
    // This file is on the crate's volume and the next one is outside it, so the two lookups can be
    // told apart by their results.
    PlaylistFiles::touch(volume / "Music/a.mp3");
    PlaylistFiles::touch(otherDir.path() / "Music/b.mp3");

    // The second ptrk must be ignored, as "second.mp3" appears in no expected list. That also
    // holds when the first one is malformed: the track is skipped rather than rescued by the
    // second path.
    auto track = [](std::string_view ptrkPayload) {
        return record("otrk", record("ttyp", utf16be("mp3")) + record("ptrk", ptrkPayload) + record("ptrk", utf16be("second.mp3")));
    };
    // Eight track records give five entries. The one without a path, the one with an odd number of
    // bytes and the one with a lone surrogate are skipped without ending the read. The pair D83D
    // DE00 joins to U+1F600, which is F0 9F 98 80 in the expected UTF-8 path.
    const std::string crate = record("vrsn", utf16be("1.0/Crate")) +
                              track(utf16be("Music/a.mp3")) +                // on the volume
                              track(utf16be(fromRoot)) +                     // only from "/"
                              track(utf16be("Music/missing.mp3")) +          // nowhere: the volume
                              record("otrk", record("ttyp", utf16be("mp3"))) +  // no path
                              track(std::string("\0a\0", 3)) +               // odd length
                              track(std::string("\xDC\x00\0a", 4)) +         // lone low surrogate
                              track(std::string("\xD8\x3D\xDE\x00", 4) + utf16be(".mp3")) +  // U+1F600
                              track(utf16be("Music/a.mp3"));                 // repeats stay here

    const auto entries = PlaylistReader::serato(crate, PlaylistFiles::folderUrl(volume));
    EXPECT_EQ(paths(entries), (std::vector<std::string>{
                                  (volume / "Music/a.mp3").string(),
                                  "/" + fromRoot,
                                  (volume / "Music/missing.mp3").string(),
                                  (volume / "\xF0\x9F\x98\x80.mp3").string(),
                                  (volume / "Music/a.mp3").string(),
                              }));

    // On the start-up volume (or an unknown one) the only candidate is from "/".
    for (const auto& startUp : {std::optional<FileUrl>(FileUrl::fromPath("/", true)), std::optional<FileUrl>()}) {
        // /Music/a.mp3 need not exist: with a single candidate the result is that path either way.
        EXPECT_EQ(paths(PlaylistReader::serato(track(utf16be("Music/a.mp3")), startUp)),
                  (std::vector<std::string>{"/Music/a.mp3"}));
    }

    // A crate that ends inside a record keeps the tracks before it.
    const std::string truncated = track(utf16be("Music/a.mp3")) + track(utf16be(fromRoot)).substr(0, 20);
    // The 20 bytes kept of the second track are its header, the ttyp header and 4 of the 6 payload
    // bytes, so the cut comes before any path.
    EXPECT_EQ(paths(PlaylistReader::serato(truncated, PlaylistFiles::folderUrl(volume))),
              (std::vector<std::string>{(volume / "Music/a.mp3").string()}));
}

// serato keeps a repeated track, as the test before shows, while tracks removes it. Writing the
// same record twice and expecting one path checks that this happens on the way through the file
// reader.
TEST(PlaylistReader, ReadsCrateFilesWithoutRepeats) {
    using PlaylistFiles::record;
    using PlaylistFiles::utf16be;
    Fixtures::TempDir dir;
    // Written relative to the root, so the track is found whichever volume holds the folder.
    const std::string relative = (dir.path() / "Music/a.mp3").string().substr(1);
    PlaylistFiles::touch(dir.path() / "Music/a.mp3");
    const std::string track = record("otrk", record("ptrk", utf16be(relative)));
    PlaylistFiles::write(dir.path() / "Subcrates/House.crate", track + track);
    EXPECT_EQ(paths(PlaylistReader::tracks(PlaylistFiles::fileUrl(dir.path() / "Subcrates/House.crate"))),
              (std::vector<std::string>{(dir.path() / "Music/a.mp3").string()}));
}

// URLs 0 and 2 clean to /m/a.mp3, and 1 and 3 to /m/b.mp3. The earlier of each pair stays with its
// original spelling, so "/m/./a.mp3" is returned as it was given.
TEST(PlaylistReader, UniqueKeepsFirstSpellingInOrder) {
    const std::vector<FileUrl> urls{FileUrl::fromPath("/m/./a.mp3"), FileUrl::fromPath("/m/b.mp3"), FileUrl::fromPath("/m/a.mp3"),
                                    FileUrl::fromPath("/m/x/../b.mp3"), FileUrl::fromPath("/m/c.mp3")};
    const auto kept = PlaylistReader::unique(urls);
    // Stops the test on a wrong count, as the lines below index up to 2.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0], urls[0]);
    EXPECT_EQ(kept[1], urls[1]);
    EXPECT_EQ(kept[2], urls[4]);
}

TEST(PlaylistReader, PathsOnAnotherSystemsDriveAreFoundWhereItIsMounted) {
    // A Mac writes a file on the drive NAME as "/Volumes/NAME/…". The running system has /proc
    // mounted at a folder called "proc", so "/Volumes/proc/self/status" names a file on a
    // mounted drive of that name, in every format that holds paths.
    const std::string onDrive = "/Volumes/proc/self/status";
    const std::string here = "/proc/self/status";
    // The whole test rests on /proc being mounted, so it stops here on a system without it instead
    // of reporting misleading path differences.
    ASSERT_TRUE(fs::exists(here));
    Fixtures::TempDir dir;
    PlaylistFiles::touch(dir.path() / "as written.mp3");
    const std::string asWritten = (dir.path() / "as written.mp3").string();
    struct Case {
        const char* file;
        std::string content;
    };
    // Every row holds the same two tracks: one on a drive that is mounted here and one on a drive
    // that is not. The second has to keep its path as written rather than vanish. The collection
    // file has no playlist section, so its tracks come in collection order.
    const Case cases[] = {
        {"list.m3u", "#EXTM3U\n" + onDrive + "\n/Volumes/NoSuchDriveHere/a.mp3\n"},
        {"list.pls", "[playlist]\nFile1=" + onDrive + "\nFile2=/Volumes/NoSuchDriveHere/a.mp3\n"},
        {"list.xspf", "<playlist><trackList><track><location>file://" + onDrive + "</location></track>"
                      "<track><location>/Volumes/NoSuchDriveHere/a.mp3</location></track></trackList></playlist>"},
        {"rekordbox.xml", "<DJ_PLAYLISTS><COLLECTION><TRACK TrackID=\"1\" Location=\"file://localhost" + onDrive +
                              "\"/><TRACK TrackID=\"2\" Location=\"file://localhost/Volumes/NoSuchDriveHere/a.mp3\"/>"
                              "</COLLECTION></DJ_PLAYLISTS>"},
        {"folder.vdjfolder", "<VirtualFolder><song path=\"" + onDrive +
                                 "\"/><song path=\"/Volumes/NoSuchDriveHere/a.mp3\"/></VirtualFolder>"},
    };
    const std::vector<std::string> expected{here, "/Volumes/NoSuchDriveHere/a.mp3"};
    for (const Case& c : cases) {
        PlaylistFiles::write(dir.path() / c.file, c.content);
        EXPECT_EQ(paths(PlaylistReader::tracks(PlaylistFiles::fileUrl(dir.path() / c.file))), expected) << c.file;
    }
    // Pasted text, and a path that exists as written, which stays first.
    EXPECT_EQ(paths(PlaylistReader::tracksInText(onDrive + "\nfile:///Volumes/NoSuchDriveHere/a.mp3\n", std::nullopt)),
              expected);
    EXPECT_EQ(PlaylistReader::file(asWritten, std::nullopt)->path(), asWritten);
}
