/*
 * Pins the mapping between set files below a folder and the records that name them. RemoteSet::of
 * turns a file URL into an id, a name and a group, and RemoteSet::url turns an id back into a file
 * URL. Two tables check each direction alone, a third test chains both so that an id must lead
 * back to its own file, and the last fixes the JSON form. The tests create no files; the folder is
 * only a path.
 */
#include "remote/RemoteSet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The second argument makes this a folder URL ending in a slash, which below() needs because it
// appends to the text.
const FileUrl setsFolder = FileUrl::fromPath("/home/dj/Music/Sets", true);

// Takes URL text, not a path, so a space has to come as %20. The result of parse is dereferenced
// unchecked: pass only text that parses.
FileUrl below(const std::string& relative) { return *FileUrl::parse(setsFolder.text() + relative); }

}  // namespace

// The id is the unescaped path relative to the folder, the name its last component without the
// last extension, and the group whatever lies between, or nullopt directly in the folder. So
// A/B/C.rvm gives name C and group A/B, while Friday.late.rvm loses only .rvm.
TEST(RemoteSet, RecordOfASetFileBelowTheFolder) {
    struct Case { FileUrl url; std::optional<RemoteSet> set; };
    const Case cases[] = {
        {below("Club/Friday%20late.rvm"), RemoteSet{"Club/Friday late.rvm", "Friday late", "Club"}},
        {below("Warmup.rvm"), RemoteSet{"Warmup.rvm", "Warmup", std::nullopt}},
        {below("A/B/C.rvm"), RemoteSet{"A/B/C.rvm", "C", "A/B"}},
        {below("Friday.late.rvm"), RemoteSet{"Friday.late.rvm", "Friday.late", std::nullopt}},
        {below("Club/../Warmup.rvm"), RemoteSet{"Warmup.rvm", "Warmup", std::nullopt}},  // standardized first
        {below("./Club//Night.rvm"), RemoteSet{"Club/Night.rvm", "Night", "Club"}},
        {below("noextension"), RemoteSet{"noextension", "noextension", std::nullopt}},
        {setsFolder, std::nullopt},                                                        // the folder itself
        {FileUrl::fromPath("/home/dj/Music/Sets"), std::nullopt},
        {FileUrl::fromPath("/home/dj/Music/Sets2/Warmup.rvm"), std::nullopt},             // not a text prefix
        {FileUrl::fromPath("/home/dj/Music/Warmup.rvm"), std::nullopt},
        {below("../Other/Warmup.rvm"), std::nullopt},
        {FileUrl::fromPath("/Warmup.rvm"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RemoteSet::of(c.url, setsFolder), c.set) << c.url.text();

    // A folder URL without its slash, or with dot segments, is the same folder.
    EXPECT_EQ(RemoteSet::of(below("Club/Night.rvm"), FileUrl::fromPath("/home/dj/Music/Sets")),
              (RemoteSet{"Club/Night.rvm", "Night", "Club"}));
    EXPECT_EQ(RemoteSet::of(below("Night.rvm"), *FileUrl::parse("file:///home/dj/Music/x/../Sets/")),
              (RemoteSet{"Night.rvm", "Night", std::nullopt}));
}

// Stricter than the other direction: of() resolves dot segments and doubled slashes, but an id
// containing them is refused, even Club/../Warmup.rvm, which would end up inside the folder.
TEST(RemoteSet, UrlOfAnIdStaysInsideTheFolder) {
    struct Case { std::string id; std::optional<FileUrl> url; };
    const Case cases[] = {
        {"Club/Friday late.rvm", below("Club/Friday%20late.rvm")},
        {"Warmup.rvm", below("Warmup.rvm")},
        {"Deleted long ago.rvm", below("Deleted%20long%20ago.rvm")},  // not looked up
        {"Club/../Warmup.rvm", std::nullopt},
        {"../Warmup.rvm", std::nullopt},
        {"..", std::nullopt},
        {"./Warmup.rvm", std::nullopt},
        {"/Club/Warmup.rvm", std::nullopt},
        {"Club//Warmup.rvm", std::nullopt},
        {"Club/Warmup.rvm/", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RemoteSet::url(c.id, setsFolder), c.url) << c.id;
}

// The file names are chosen for their escapes. %25 must be unescaped once and escaped again, a
// bare ? or # would start a query or fragment, and x..y and ..z hold dots without being dot
// segments.
TEST(RemoteSet, IdsLeadBackToTheirFiles) {
    const char* files[] = {"Warmup.rvm", "Club/Friday%20late.rvm", "A/B/C.rvm", "%C3%A9t%C3%A9/100%25.rvm", "a%3Fb/c%23d.rvm",
                           "Friday.late.rvm", "x..y/..z.rvm"};
    for (const FileUrl& folder : {setsFolder, FileUrl::fromPath("/home/dj/Music/Sets")}) {
        for (const char* file : files) {
            const FileUrl url = below(file);
            const std::optional<RemoteSet> set = RemoteSet::of(url, folder);
            ASSERT_TRUE(set) << file;
            const std::optional<FileUrl> back = RemoteSet::url(set->id, folder);
            ASSERT_TRUE(back) << set->id;
            // Compares the file rather than the URL text, since the round trip need not keep the
            // spelling.
            EXPECT_TRUE(back->isSameFile(url)) << back->text() << " vs " << url.text();
        }
    }
}

TEST(RemoteSet, Json) {
    EXPECT_EQ(JsonCoding::write(Json(RemoteSet{"Club/A.rvm", "A", "Club"})), R"({"id":"Club/A.rvm","name":"A","group":"Club"})");
    // Without a group the key is left out, not written as null.
    EXPECT_EQ(JsonCoding::write(Json(RemoteSet{"A.rvm", "A", std::nullopt})), R"({"id":"A.rvm","name":"A"})");
    EXPECT_THROW(JsonCoding::parse(R"({"id":"A.rvm"})").get<RemoteSet>(), JsonCoding::Failure);
    EXPECT_THROW(JsonCoding::parse(R"({"id":"A.rvm","name":"A","group":1})").get<RemoteSet>(), JsonCoding::Failure);
}
