/*
 * Builds small folder trees in a temporary directory and checks which audio files the scanner
 * finds there, and in what order. Items may be files, folders, playlists or paths that don't
 * exist; the results follow the order of the items, and the files of a folder are sorted among
 * themselves. Results are compared as paths relative to the test's root, because the temporary
 * directory itself has no fixed name to expect. The last test asks for the outcome per item,
 * including what a playlist named but couldn't contribute.
 */
#include "analysis/AudioFileScanner.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, since an ofstream doesn't, and replaces what an existing file
// held. The stream is a temporary, so the file is written and closed by the end of the statement,
// before a scan can read it.
void touch(const fs::path& file, std::string_view bytes = "") {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

FileUrl url(const fs::path& path) { return FileUrl::fromPath(path.string()); }

// The results as paths relative to `root`.
std::vector<std::string> relative(const std::vector<FileUrl>& urls, const fs::path& root) {
    std::vector<std::string> result;
    // The path is made relative by its text alone, without resolving links, so a linked file keeps
    // the name of the link.
    for (const FileUrl& file : urls) result.push_back(fs::path(file.path()).lexically_relative(root).string());
    return result;
}

}  // namespace

TEST(AudioFileScanner, AudioExtensions) {
    for (const char* name : {"Song.mp3", "Song.MP3", "Song.AIFF", "Song.aif", "Song.wav", "Song.Flac", "Song.m4a"}) {
        EXPECT_TRUE(AudioFileScanner::isAudio(FileUrl::fromPath(std::string("/m/") + name))) << name;
    }
    // A bare "mp3" has no extension, ".mp3" is a name that merely starts with a dot, and in
    // "Song.mp3.txt" the last extension decides.
    for (const char* name : {"Song.aac", "Song.ogg", "Song.mp4", "mp3", ".mp3", "Song.mp3.txt"}) {
        EXPECT_FALSE(AudioFileScanner::isAudio(FileUrl::fromPath(std::string("/m/") + name))) << name;
    }
}

TEST(AudioFileScanner, FolderGivesSortedAudioBelowIt) {
    Fixtures::TempDir dir;
    const fs::path root = dir.path() / "Crate";
    // Names starting with a dot and the contents of Player.app are left out. The expected order
    // ignores case and reads digits as numbers: plain byte order would put Folder.mp3 before b.wav
    // and Track 10 before Track 2.
    for (const char* name : {"b.wav", "A.mp3", ".c.mp3", "notes.txt", "x/Track 10.flac", "x/Track 2.flac", ".cache/a.mp3",
                             "Player.app/Contents/jingle.mp3", "lists/set.m3u"}) {
        touch(root / name);
    }
    // Overwrites the empty playlist with an entry that does exist; were it read, A.mp3 would be
    // listed twice.
    touch(root / "lists/set.m3u", "../A.mp3\n");  // playlists inside a folder are not read
    fs::create_directories(root / "Folder.mp3");  // kept for its name alone
    EXPECT_EQ(relative(AudioFileScanner::audioFiles({url(root)}), root),
              (std::vector<std::string>{"A.mp3", "b.wav", "Folder.mp3", "x/Track 2.flac", "x/Track 10.flac"}));
}

TEST(AudioFileScanner, ResultsFollowTheGivenOrder) {
    Fixtures::TempDir dir;
    const fs::path root = dir.path();
    touch(root / "F/b.mp3");
    touch(root / "F/c.mp3");
    touch(root / "G.m4a");
    touch(root / "notes.txt");
    touch(root / "a.mp3");
    touch(root / "c.ogg");
    // Relative entries start from the playlist's own folder. That is why b.mp3 isn't found
    // although F/b.mp3 exists, while G.m4a is found by its absolute path. The folder entry F/
    // isn't expanded.
    touch(root / "list.m3u8", "a.mp3\nb.mp3\nc.ogg\nF/\n" + (root / "G.m4a").string() + "\n");

    struct Case {
        const char* name;
        std::vector<FileUrl> items;
        std::vector<std::string> expected;
    };
    // In the case with repeats F/c.mp3 comes out three times, once for each time it is given and
    // once from its folder. Sorting and order therefore apply within an item and never across
    // items.
    const Case cases[] = {
        {"folder, then file", {url(root / "F"), url(root / "G.m4a")}, {"F/b.mp3", "F/c.mp3", "G.m4a"}},
        {"playlist keeps existing audio", {url(root / "list.m3u8")}, {"a.mp3", "G.m4a"}},
        {"repeats stay", {url(root / "F/c.mp3"), url(root / "F"), url(root / "F/c.mp3")}, {"F/c.mp3", "F/b.mp3", "F/c.mp3", "F/c.mp3"}},
        {"other files and missing paths", {url(root / "notes.txt"), url(root / "missing.mp3"), url(root / "gone")}, {}},
        {"nothing given", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relative(AudioFileScanner::audioFiles(c.items), root), c.expected) << c.name;
    }
}

TEST(AudioFileScanner, LinksAreListedButNotEntered) {
    Fixtures::TempDir dir;
    const fs::path root = dir.path() / "Music";
    touch(root / "a.mp3");
    touch(dir.path() / "Elsewhere/e.mp3");
    // A relative link target counts from the folder holding the link, so ".." leads to the parent
    // of Music, which contains Music again. Following it would never end by itself.
    fs::create_directory_symlink("..", root / "up");             // a loop back to the parent
    fs::create_directory_symlink(root, root / "again");           // a loop to itself
    fs::create_directory_symlink(dir.path() / "Elsewhere", root / "linked");
    fs::create_symlink(root / "a.mp3", root / "alias.mp3");       // a linked file counts
    fs::create_symlink(root / "missing.mp3", root / "dangling.mp3");  // listed by name only
    EXPECT_EQ(relative(AudioFileScanner::audioFiles({url(root)}), root),
              (std::vector<std::string>{"a.mp3", "alias.mp3", "dangling.mp3"}));

    // A given link to a folder is followed.
    fs::create_directory_symlink(root, dir.path() / "Shortcut");
    // The same three files as above: the given link is entered, but the folder links inside it
    // still aren't. Only the number is compared, so either form of the paths would pass, through
    // the link or through its target.
    EXPECT_EQ(AudioFileScanner::audioFiles({url(dir.path() / "Shortcut")}).size(), 3u);
}

TEST(AudioFileScanner, EachItemSaysWhatItIsAndWhatItLeftOut) {
    Fixtures::TempDir dir;
    const fs::path root = dir.path();
    touch(root / "F/b.mp3");
    touch(root / "Empty/notes.txt");
    touch(root / "a.mp3");
    touch(root / "c.ogg");
    // Five entries, of which four show up in the expected result: one file, one missing and two
    // that aren't audio. The stream address counts as none of these.
    touch(root / "list.m3u8", "a.mp3\nb.mp3\nc.ogg\nF/\nhttp://radio.example/stream\n");
    touch(root / "streams.pls", "[playlist]\nFile1=http://radio.example/stream\n");
    touch(root / "notes.txt");

    using Kind = AudioFileScanner::ItemScan::Kind;
    struct Expected {
        const char* item;
        Kind kind;
        std::vector<std::string> files;
        std::size_t missing = 0, notAudio = 0;
    };
    // The two counts concern playlist entries: gone.mp3 has the kind missing but a count of 0, and
    // notes.txt inside Empty isn't counted as left out either.
    const Expected expected[] = {
        {"a.mp3", Kind::audioFile, {"a.mp3"}},
        {"F", Kind::folder, {"F/b.mp3"}},
        {"Empty", Kind::folder, {}},
        {"list.m3u8", Kind::playlist, {"a.mp3"}, 1, 2},  // b.mp3 is missing; c.ogg and F/ are not audio
        {"streams.pls", Kind::playlist, {}},              // names no file at all
        {"notes.txt", Kind::other, {}},
        {"gone.mp3", Kind::missing, {}},
    };
    std::vector<FileUrl> items;
    for (const Expected& e : expected) items.push_back(url(root / e.item));
    const std::vector<AudioFileScanner::ItemScan> scans = AudioFileScanner::scan(items);
    // Stops here if the number differs, because the loop uses one index for the scans, the items
    // and the expectations.
    ASSERT_EQ(scans.size(), std::size(expected));
    for (std::size_t i = 0; i < scans.size(); ++i) {
        SCOPED_TRACE(expected[i].item);
        EXPECT_EQ(scans[i].item, items[i]);
        EXPECT_EQ(scans[i].kind, expected[i].kind);
        EXPECT_EQ(relative(scans[i].files, root), expected[i].files);
        EXPECT_EQ(scans[i].missing, expected[i].missing);
        EXPECT_EQ(scans[i].notAudio, expected[i].notAudio);
    }
}
