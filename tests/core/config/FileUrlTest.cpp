/*
 * Checks a file URL type that keeps the text it was given and derives paths, names and parents
 * from it. Equality and hashing go by that text, while isSameFile compares standardized, decoded
 * paths, so two unequal URLs can still name one file. The tests cover escaping in both directions,
 * which URLs are accepted, how dot segments are resolved, how components are taken apart and
 * appended, and the JSON form, which is the plain URL text.
 */
#include "config/FileUrl.h"
#include "platform/PercentEncoding.h"

#include <gtest/gtest.h>

#include <unordered_set>

using JsonCoding::Failure;

namespace {

// A refused text is recorded as a failure and replaced by a default FileUrl, so the calling test
// carries on with its other rows instead of throwing.
FileUrl url(std::string_view text) {
    auto parsed = FileUrl::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(FileUrl());
}

}  // namespace

TEST(FileUrl, PathsEncodeAndDecodeBothWays) {
    struct Case { const char* path; bool isDirectory; const char* text; };
    // Percent, question mark and hash have to be escaped, or the path would read back as an
    // escape, a query or a fragment. Text outside ASCII is escaped byte by byte from its UTF-8
    // form, so ê becomes %C3%AA. A directory's text ends in exactly one slash, whether or not the
    // path had one.
    const Case cases[] = {
        {"/Music/My Set.rvm", false, "file:///Music/My%20Set.rvm"},
        {"/a/100%/b", false, "file:///a/100%25/b"},
        {"/Musik/R\xC3\xAAve.mp3", false, "file:///Musik/R%C3%AAve.mp3"},
        {"/a/why?#not", false, "file:///a/why%3F%23not"},
        {"/keep/(x) & y's+z=1,2;3:@!$*~-_.", false, "file:///keep/(x)%20&%20y's+z=1,2;3:@!$*~-_."},
        {"/quote\"and<angle>\\back", false, "file:///quote%22and%3Cangle%3E%5Cback"},
        {"/Music/Sets", true, "file:///Music/Sets/"},
        {"/Music/Sets/", true, "file:///Music/Sets/"},
        {"/", true, "file:///"},
    };
    for (const Case& c : cases) {
        const FileUrl made = FileUrl::fromPath(c.path, c.isDirectory);
        EXPECT_EQ(made.text(), c.text) << c.path;
        std::string expectedPath = c.path;
        // path() leaves out the closing slash that marks a directory, except for the root, where
        // the slash is the whole path.
        if (expectedPath.size() > 1 && expectedPath.back() == '/') expectedPath.pop_back();
        EXPECT_EQ(made.path(), expectedPath) << c.path;
        EXPECT_EQ(made.hasDirectoryPath(), c.isDirectory) << c.path;
        EXPECT_EQ(url(c.text), made) << c.path;
    }
}

TEST(FileUrl, MalformedEscapesDecodeLiterally) {
    struct Case { std::string encoded; std::string decoded; };
    // A percent sign without two hex digits after it stays as it is, and decoding resumes at the
    // next character: in "%%41" the first sign is followed by "%4", so it is kept, and "%41" then
    // gives A. The explicit length of 2 keeps the NUL in the expected string.
    const Case cases[] = {
        {"%41%4a%4A", "AJJ"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%", "%zz%"},
        {"%%41", "%A"},
        {"%00x", std::string("\0x", 2)},
        {"%C3%A9", "\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(PercentEncoding::decode(c.encoded), c.decoded) << c.encoded;
}

TEST(FileUrl, ParsesOnlyLocalFileUrlsAndKeepsTheirText) {
    // Parsing does not normalize: the scheme's case, the localhost host, dot segments and raw
    // spaces survive in text().
    const char* accepted[] = {
        "file:///a",
        "file://localhost/a/b",
        "FILE:///Upper/Scheme",
        "file:///a/./b%20c/",
        "file:///with space/kept as given",
        "file:///",
    };
    for (const char* text : accepted) {
        auto parsed = FileUrl::parse(text);
        // Stops the test here on failure, because the next line dereferences the result.
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(parsed->text(), text);
    }
    // A URL needs the double slash, an empty or localhost host, and a path. A raw space is
    // accepted above, but line breaks and tabs are not.
    const char* refused[] = {
        "", "file:", "file://", "file:relative/path", "file:/single/slash", "file://server/share/a",
        "http://example.com/a", "/plain/path", "file:///line\nbreak", "file:///tab\there",
    };
    for (const char* text : refused) EXPECT_FALSE(FileUrl::parse(text)) << text;
    EXPECT_EQ(url("file://localhost/a/b%20c").path(), "/a/b c");
    EXPECT_EQ(url("file:///a/b?query#fragment").path(), "/a/b");
}

TEST(FileUrl, StandardizingResolvesDotsAndDropsEmptySegments) {
    struct Case { const char* text; const char* standardized; };
    // A ".." at the root has nothing to remove and is dropped: in /a/../../b the first removes a,
    // the second does nothing, and b remains. A final "." or ".." names a directory, so the result
    // ends in a slash. Names such as "..b" are ordinary segments, and escapes and host stay as
    // written.
    const Case cases[] = {
        {"file:///a/./b", "file:///a/b"},
        {"file:///a/b/../c", "file:///a/c"},
        {"file:///a//b///c", "file:///a/b/c"},
        {"file:///../a", "file:///a"},
        {"file:///a/../../b", "file:///b"},
        {"file:///a/b/", "file:///a/b/"},
        {"file:///a/./b/./", "file:///a/b/"},
        {"file:///a/b/..", "file:///a/"},
        {"file:///a/b/.", "file:///a/b/"},
        {"file:///a/..", "file:///"},
        {"file:///a/..b/.c/b..", "file:///a/..b/.c/b.."},
        {"file:///x%20y/./z%25", "file:///x%20y/z%25"},
        {"file://localhost/a/./b", "file://localhost/a/b"},
        {"file:///", "file:///"},
    };
    for (const Case& c : cases) EXPECT_EQ(url(c.text).standardized().text(), c.standardized) << c.text;
}

TEST(FileUrl, SameFileComparesStandardizedPathsWhileEqualityComparesText) {
    struct Case { const char* a; const char* b; bool sameFile; };
    // The comparison ignores the host, a closing slash, the choice of escapes (%62 is b) and
    // Unicode composition, but not letter case.
    const Case cases[] = {
        {"file:///a/./b", "file:///a/b", true},
        {"file:///a//b", "file:///a/c/../b", true},
        {"file:///a/b/", "file:///a/b", true},
        {"file://localhost/a/b", "file:///a/b", true},
        {"file:///a/b%20c", "file:///a/b c", true},
        {"file:///a/%62", "file:///a/b", true},
        {"file:///R%C3%AAve.mp3", "file:///Re%CC%82ve.mp3", true},  // composed and decomposed ê
        {"file:///a/b", "file:///a/B", false},
        {"file:///a/b", "file:///a/b/c", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(url(c.a).isSameFile(url(c.b)), c.sameFile) << c.a << " vs " << c.b;
        EXPECT_EQ(url(c.b).isSameFile(url(c.a)), c.sameFile) << c.b << " vs " << c.a;
        // The two texts of each row differ, so the URLs are unequal even where they name the same
        // file.
        EXPECT_NE(url(c.a), url(c.b));
        if (c.sameFile) {
            EXPECT_EQ(url(c.a).standardizedPath(), url(c.b).standardizedPath());
        }
    }
    // Hashing follows equality, so two spellings of one file take two entries; a set that should
    // hold files once needs standardized URLs.
    std::unordered_set<FileUrl> stored = {url("file:///a/./b"), url("file:///a/b")};
    EXPECT_EQ(stored.size(), 2u);
}

TEST(FileUrl, Components) {
    struct Case { const char* text; const char* last; const char* extension; const char* parent; };
    // Names come out decoded while the parent keeps its escaped text. The extension is what
    // follows the last dot of the last component, with its case kept; a leading or final dot gives
    // none, and a dot in a directory name does not count. The root is its own parent.
    const Case cases[] = {
        {"file:///Music/My%20Set.rvm", "My Set.rvm", "rvm", "file:///Music/"},
        {"file:///Music/Sets/", "Sets", "", "file:///Music/"},
        {"file:///a/archive.tar.GZ", "archive.tar.GZ", "GZ", "file:///a/"},
        {"file:///a/.hidden", ".hidden", "", "file:///a/"},
        {"file:///a/name.", "name.", "", "file:///a/"},
        {"file:///a.d/name", "name", "", "file:///a.d/"},
        {"file:///top", "top", "", "file:///"},
        {"file:///", "/", "", "file:///"},
        {"file://localhost/a/b%C3%A9.flac", "b\xC3\xA9.flac", "flac", "file://localhost/a/"},
    };
    for (const Case& c : cases) {
        const FileUrl u = url(c.text);
        EXPECT_EQ(u.lastPathComponent(), c.last) << c.text;
        EXPECT_EQ(u.pathExtension(), c.extension) << c.text;
        EXPECT_EQ(u.deletingLastPathComponent().text(), c.parent) << c.text;
        EXPECT_TRUE(u.deletingLastPathComponent().hasDirectoryPath()) << c.text;
    }
}

TEST(FileUrl, AppendingEncodesTheComponent) {
    // Exactly one slash joins the parts, whether it is missing, already on the base or at the
    // start of the component. The component is raw text, so its percent sign is escaped, not read
    // as an escape.
    EXPECT_EQ(url("file:///Music").appending("My Set.rvm").text(), "file:///Music/My%20Set.rvm");
    EXPECT_EQ(url("file:///Music/").appending("My Set.rvm").text(), "file:///Music/My%20Set.rvm");
    EXPECT_EQ(url("file:///Music/").appending("Group", true).text(), "file:///Music/Group/");
    EXPECT_EQ(url("file:///").appending("100%").text(), "file:///100%25");
    EXPECT_EQ(url("file:///a").appending("/b").text(), "file:///a/b");
    const FileUrl set = FileUrl::fromPath("/Music/Ravelmint", true).appending("R\xC3\xAAve 2.rvm");
    EXPECT_EQ(set.path(), "/Music/Ravelmint/R\xC3\xAAve 2.rvm");
    EXPECT_EQ(set.deletingLastPathComponent(), FileUrl::fromPath("/Music/Ravelmint", true));
}

TEST(FileUrl, JsonIsTheUrlText) {
    const FileUrl u = FileUrl::fromPath("/Music/a b/c.mp3");
    const Json json = u;
    EXPECT_EQ(JsonCoding::write(json), R"("file:///Music/a%20b/c.mp3")");
    EXPECT_EQ(json.get<FileUrl>(), u);
    const FileUrl unusual = url("file://localhost/x/./y");
    EXPECT_EQ(Json(unusual).get<FileUrl>().text(), "file://localhost/x/./y");

    // A string that is no local file URL fails with the same case as a value that is no string.
    const Json wrong[] = {Json("http://example.com/a"), Json("/plain/path"), Json(5), Json::object()};
    for (const Json& value : wrong) {
        try {
            (void)value.get<FileUrl>();
            ADD_FAILURE() << value.dump();
        } catch (const Failure& f) {
            EXPECT_EQ(f.failureCase, Failure::Case::wrongType);
        }
    }
    const Json object = JsonCoding::parse(R"({"url":"ftp://x/y"})");
    EXPECT_THROW(JsonCoding::required<FileUrl>(object, "url"), Failure);
}
