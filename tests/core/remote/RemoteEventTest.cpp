/*
 * Pins down the JSON of the events sent to the remote page, and how a show is copied for it with
 * ratings added. Ratings are first worked out from the files, then looked up by track id when a
 * RemoteShow is made from a ShowTimeline. The sample timeline, ratings and text belong together:
 * the text is what the other two must produce, and both the show test and the event test use it.
 * Unlike commands, an event carries its payload directly under its key, without labels.
 */
#include "remote/Remote.h"
#include "remote/RemoteEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Evt = RemoteEvent;

// Given in lower case, while the expected text below has the ids in upper case, so the writer's
// letter case is checked too.
const Uuid ratedId = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
const Uuid plainId = *Uuid::parse("00000000-0000-0000-0000-0000000000ab");
const Uuid absentId = *Uuid::parse("11111111-2222-3333-4444-555555555555");

// The track gets an energy of 7 and one kick value per bar, none of which appear in the expected
// text, so the copy for the remote has to drop them. endBar must not be below startBar, because a
// negative difference would turn into a huge vector size.
ShowTrack showTrack(const Uuid& id, std::string title, std::optional<std::string> artist, std::optional<std::string> key,
                    std::int64_t startBar, std::int64_t endBar, std::int64_t bassBar) {
    return ShowTrack(id, std::move(title), std::move(artist), std::move(key), 7, startBar, endBar, bassBar, {},
                     std::vector<float>(static_cast<std::size_t>(endBar - startBar), 0.5f));
}

// Three tracks: a ratable file without stars, a file that cannot carry a rating, and one the
// caller's map does not know.
ShowTimeline sampleTimeline() {
    // The second track starts at bar 12, before the first ends at 16, and the third likewise
    // overlaps the second. The tracks also differ in which of artist and key they have.
    return ShowTimeline(124.5, 40,
                        {showTrack(ratedId, "Night \"Drive\"", "Ana", "8A", 0, 16, 4), showTrack(plainId, "Untitled", {}, {}, 12, 32, 16),
                         showTrack(absentId, "Late", {}, "11B", 28, 40, 32)});
}

RemoteShow::Ratings sampleRatings() {
    // The first file has no stars but can carry them, so it rates 0. The second has 3 stars, yet
    // its type carries no rating, so the 3 must not reach the show.
    const std::vector<RemoteShow::RatedFile> files = {
        {ratedId, FileUrl::fromPath("/music/Night Drive.FLAC"), std::nullopt},
        {plainId, FileUrl::fromPath("/music/Untitled.m4a"), 3},
    };
    return RemoteShow::ratings(files);
}

// Missing artist, key or rating is left out of the text, not written as null, while a rating of 0
// is written. That lets a reader tell an unrated track from one that cannot be rated.
const std::string sampleShowText =
    R"({"bpm":124.5,"totalBars":40,"tracks":[)"
    R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"Night \"Drive\"","artist":"Ana","key":"8A",)"
    R"("startBar":0,"endBar":16,"bassBar":4,"rating":0},)"
    R"({"id":"00000000-0000-0000-0000-0000000000AB","title":"Untitled","startBar":12,"endBar":32,"bassBar":16},)"
    R"({"id":"11111111-2222-3333-4444-555555555555","title":"Late","key":"11B","startBar":28,"endBar":40,"bassBar":32}]})";

std::string eventFailure(const std::string& text) {
    // As only decoding errors are caught, any other exception fails the calling test.
    try {
        RemoteEvent::decode(text);
    } catch (const JsonCoding::Failure& failure) {
        return failure.what();
    }
    return "decoded";
}

}  // namespace

TEST(RemoteShow, RatingsByWhatTheFileCanCarry) {
    const std::vector<RemoteShow::RatedFile> files = {
        {ratedId, FileUrl::fromPath("/music/a.flac"), std::nullopt},   // ratable, no stars → 0
        {plainId, FileUrl::fromPath("/music/b.MP3"), 2},               // extension in any case
        {absentId, FileUrl::fromPath("/music/c.m4a"), 3},              // cannot carry one → no entry
    };
    EXPECT_EQ(RemoteShow::ratings(files), (RemoteShow::Ratings{{ratedId, 0}, {plainId, 2}}));
    EXPECT_TRUE(RemoteShow::ratings({}).empty());
}

TEST(RemoteShow, CopiesTheShowAndAddsRatings) {
    const RemoteShow show(sampleTimeline(), sampleRatings());
    EXPECT_EQ(show.bpm, 124.5);
    EXPECT_EQ(show.totalBars, 40);
    ASSERT_EQ(show.tracks.size(), 3u);
    EXPECT_EQ(show.tracks[0].rating, 0);
    EXPECT_EQ(show.tracks[1].rating, std::nullopt);  // not ratable
    EXPECT_EQ(show.tracks[2].rating, std::nullopt);  // missing from the map
    EXPECT_EQ(JsonCoding::write(Json(show)), sampleShowText);
    // Reading the text must give back an equal show, with absent fields as empty optionals.
    EXPECT_EQ(JsonCoding::parse(sampleShowText).get<RemoteShow>(), show);

    // A show without tracks still writes an empty list.
    const RemoteShow empty(ShowTimeline(120, 0, {}), {});
    EXPECT_EQ(JsonCoding::write(Json(empty)), R"({"bpm":120,"totalBars":0,"tracks":[]})");
}

TEST(RemoteEvent, WritesEachCaseExactly) {
    const RemoteLibrary library{{{"Club/Friday late.rvm", "Friday late", "Club"}, {"Warmup.rvm", "Warmup", std::nullopt}}, "Warmup.rvm"};
    struct Case { Evt event; std::string text; };
    // An absent show is written as null because the key itself names the event, whereas absent
    // fields inside the library, such as group and loaded, are left out. The hello row writes
    // Remote::version but expects 3, so raising the version means changing this text.
    const Case cases[] = {
        {{Evt::Hello{Remote::version}}, R"({"hello":3})"},
        {{Evt::Show{std::nullopt}}, R"({"show":null})"},
        {{Evt::Show{RemoteShow(sampleTimeline(), sampleRatings())}}, R"({"show":)" + sampleShowText + "}"},
        {{Evt::Compressor{0.25}}, R"({"compressor":0.25})"},
        {{Evt::State{{true, 93.5}}}, R"({"state":{"isPlaying":true,"time":93.5}})"},
        {{Evt::State{{false, 0}}}, R"({"state":{"isPlaying":false,"time":0}})"},
        {{Evt::Library{library}},
         R"({"library":{"sets":[{"id":"Club/Friday late.rvm","name":"Friday late","group":"Club"},)"
         R"({"id":"Warmup.rvm","name":"Warmup"}],"loaded":"Warmup.rvm"}})"},
        {{Evt::Library{RemoteLibrary{}}}, R"({"library":{"sets":[]}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.event.encode(), c.text);
        EXPECT_EQ(RemoteEvent::decode(c.text), c.event) << c.text;
    }
}

TEST(RemoteEvent, ReadsOnlyBarePayloads) {
    // Keys that name no event are ignored, as are extra fields inside a payload two lines below.
    EXPECT_EQ(RemoteEvent::decode(R"({"hello":3,"other":{}})"), (Evt{Evt::Hello{3}}));
    EXPECT_EQ(RemoteEvent::decode(R"({"compressor":1})"), (Evt{Evt::Compressor{1}}));
    EXPECT_EQ(RemoteEvent::decode(R"({"state":{"isPlaying":true,"time":2,"x":0}})"), (Evt{Evt::State{{true, 2}}}));
    // A null group or loaded reads the same as a missing one, though the writer does not produce
    // it.
    EXPECT_EQ(RemoteEvent::decode(R"({"library":{"sets":[{"id":"a.rvm","name":"a","group":null}],"loaded":null}})"),
              (Evt{Evt::Library{{{{"a.rvm", "a", std::nullopt}}, std::nullopt}}}));

    struct Case { std::string text; std::string failure; };  // failure: exact description, or "" for any
    // The fixed description applies when the number of known keys is not one: none, only an
    // unknown one, or two. The other rows have one known key with a bad payload. null is refused
    // for hello although show accepts it, and a library needs its sets even though loaded is
    // optional.
    const Case cases[] = {
        {R"({})", "Expected one message"},
        {R"({"other":1})", "Expected one message"},
        {R"({"hello":3,"compressor":0.5})", "Expected one message"},
        {R"({"hello":{"version":3}})", ""},
        {R"({"hello":3.5})", ""},
        {R"({"hello":null})", ""},
        {R"({"show":{}})", ""},
        {R"({"show":[]})", ""},
        {R"({"show":{"bpm":120,"totalBars":0,"tracks":[{"id":"x"}]}})", ""},
        {R"({"compressor":"0.5"})", ""},
        {R"({"state":{"isPlaying":true}})", ""},
        {R"({"library":{"sets":[{"id":"a.rvm"}]}})", ""},
        {R"({"library":{"loaded":"a.rvm"}})", ""},
        {R"([{"hello":3}])", ""},
    };
    for (const Case& c : cases) {
        const std::string failure = eventFailure(c.text);
        // This comes before the comparison of descriptions because most rows leave theirs empty,
        // and for those it is the whole check.
        EXPECT_NE(failure, "decoded") << c.text;
        if (!c.failure.empty()) {
            EXPECT_EQ(failure, c.failure) << c.text;
        }
    }
}
