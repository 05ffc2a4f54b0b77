/*
 * Checks when two songs count as the same, which keys stand for a song, and which positions of a
 * list are reported as copies. The helpers build songs from a path and optional tags and ask a
 * catalogue holding one song about another, in both directions, since the answer must not depend
 * on order.
 */
#include "tags/DuplicateSongs.h"

#include <gtest/gtest.h>

namespace {

using DuplicateSongs::Song;

// The path goes into the URL as it is and the result is dereferenced unchecked, so it must need no
// escaping.
Song song(const std::string& path, std::optional<std::string> title = std::nullopt, std::optional<std::string> artist = std::nullopt) {
    TrackTags tags;
    tags.title = std::move(title);
    tags.artist = std::move(artist);
    return Song{*FileUrl::parse("file://" + path), tags};
}

bool duplicates(const Song& a, const Song& b) { return DuplicateSongs::Catalog({a}).contains(b); }

}  // namespace

TEST(DuplicateSongs, SameSongByPathOrByTagsOrByName) {
    // Titles match regardless of case and spacing, while punctuation and paths' case matter. The
    // file name counts only when a song has no title, and a blank title, even a no-break space, is
    // none.
    const struct {
        Song a;
        Song b;
        bool same;
    } cases[] = {
        {song("/Music/a/../b.mp3", "X"), song("/Music/b.mp3", "Y"), true},
        {song("/Music/b.mp3"), song("/Music/B.mp3", "Other"), false},
        {song("/1.mp3", "R\u00EAve Bleu", "Artist"), song("/2.mp3", "  reve   BLEU ", "artist"), true},
        {song("/1.mp3", "Same", "A"), song("/2.mp3", "Same", "B"), false},
        {song("/1.mp3", "Intro"), song("/2/Intro.mp3"), false},
        {song("/x/Intro.mp3"), song("/y/intro.flac"), true},
        {song("/x/Intro.mp3", " \t\u00A0"), song("/y/intro.flac"), true},
        {song("/1.mp3", "Song"), song("/2.mp3", "Song", ""), true},
        {song("/1.mp3", "Song!"), song("/2.mp3", "Song"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(duplicates(c.a, c.b), c.same) << c.a.file.text() << " / " << c.b.file.text();
        EXPECT_EQ(duplicates(c.b, c.a), c.same) << c.b.file.text() << " / " << c.a.file.text();
    }
}

TEST(DuplicateSongs, KeysSeparateArtistAndTitle) {
    // A missing artist leaves its part empty. A hex escape takes in every hex digit after it, so
    // an expected title starting with a to f would need a split literal.
    EXPECT_EQ(DuplicateSongs::key(song("/1.mp3", "Intro")), std::string("tags:\x1Fintro"));
    EXPECT_EQ(DuplicateSongs::key(song("/x/Intro.mp3")), "name:intro");
    EXPECT_EQ(DuplicateSongs::key(song("/1.mp3", " Stra\u00DFe  Zwei ", "  The\tBand ")), std::string("tags:the band\x1Fstrasse zwei"));
}

TEST(DuplicateSongs, IndicesReportLaterCopiesOnly) {
    const Song a = song("/a.mp3", "A");
    const Song b = song("/b.mp3", "B");
    EXPECT_TRUE(DuplicateSongs::indices({}, {a}).empty());
    EXPECT_EQ(DuplicateSongs::indices({a, song("/a2.mp3", "A"), song("/a3.mp3", "a")}, {}), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(DuplicateSongs::indices({b, a, song("/c.mp3", "C")}, {a}), (std::vector<std::size_t>{1}));
    // A later song that matches an earlier one only through a reported copy's other key.
    EXPECT_EQ(DuplicateSongs::indices({a, song("/a.mp3", "Z"), song("/z.mp3", "Z")}, {}), (std::vector<std::size_t>{1, 2}));
}
