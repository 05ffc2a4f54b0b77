/*
 * Pins down the JSON form of a set file by decoding literal texts and encoding built values. The
 * tests check which keys are written and in what order, what a reader tolerates, and which error a
 * bad file raises. Decoding settles the shape of the content first and the version afterwards, so
 * the two failure types tell a malformed file from one of another version. The helpers supply a
 * filled-in set and turn a failed decode into its error case.
 */
#include "set/SetFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Json keeps object keys in the order they were inserted, so for parsed text this is the order in
// which the encoder wrote them.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// A SetFile::Failure is not caught here and would end the test as an unexpected exception. If the
// text decodes, the failure is recorded and notFinite is returned merely to have a value; no
// caller expects that case.
JsonCoding::Failure::Case jsonFailureOf(const std::string& text) {
    try {
        SetFile::decode(text);
    } catch (const JsonCoding::Failure& failure) {
        return failure.failureCase;
    }
    ADD_FAILURE() << "decoded: " << text;
    return JsonCoding::Failure::Case::notFinite;
}

// The values are picked to show encoding rules: a lower-case identifier, spaces in paths and a
// tempo without a fraction. The version keeps its default.
SetFile fullSet() {
    SetEntry entry;
    entry.id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    entry.file = FileUrl::fromPath("/Music/My Sets/Deep Track.mp3");
    entry.cueInBar = 4;
    return SetFile{.bpm = 124.0,
                   .entries = {entry},
                   .folder = SetFolder{FileUrl::fromPath("/Music/My Sets", true), {FileUrl::fromPath("/Music/My Sets/x.mp3")}, true}};
}

}  // namespace

TEST(SetFile, MinimalFileDecodesAndWritesBackTwoKeys) {
    const SetFile file = SetFile::decode(R"({"version":1,"entries":[]})");
    EXPECT_EQ(file, SetFile{});
    EXPECT_EQ(file.version, 1);
    EXPECT_FALSE(file.bpm);
    EXPECT_FALSE(file.folder);
    // Absent optional values are left out of the file, not written as null.
    EXPECT_EQ(keysOf(JsonCoding::parse(file.encoded())), (std::vector<std::string>{"entries", "version"}));
}

TEST(SetFile, EncodingIsPrettySortedAndPlain) {
    const std::string text = fullSet().encoded();
    const Json json = JsonCoding::parse(text);
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"bpm", "entries", "folder", "version"}));
    EXPECT_EQ(keysOf(json["folder"]), (std::vector<std::string>{"excluded", "isOrdered", "url"}));
    // Other optional entry fields are unset here, so a key for one of them would make this
    // comparison fail.
    EXPECT_EQ(keysOf(json["entries"][0]), (std::vector<std::string>{"cueInBar", "file", "id"}));
    EXPECT_NE(text.find('\n'), std::string::npos);
    // Slashes plain, spaces percent-encoded, identifiers upper case, integral tempo without
    // a fraction.
    EXPECT_NE(text.find("\"file:///Music/My%20Sets/Deep%20Track.mp3\""), std::string::npos) << text;
    // Some JSON writers escape the slash as a backslash and slash, which is valid but would make
    // the URLs harder to read.
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    EXPECT_NE(text.find("\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\""), std::string::npos);
    // The comma belongs to the pattern because entries follows bpm in sorted order; together with
    // the next check it rules out 124.0.
    EXPECT_NE(text.find(": 124,"), std::string::npos) << text;
    EXPECT_EQ(text.find("124.0"), std::string::npos);
    EXPECT_EQ(SetFile::decode(text), fullSet());
}

TEST(SetFile, ReadingIgnoresOrderWhitespaceNullsAndUnknownKeys) {
    // A null counts as absent for an optional value, and the unknown key is skipped without an
    // error.
    const SetFile a = SetFile::decode(R"({"version":1,"bpm":null,"entries":[],"extra":{"x":1}})");
    const SetFile b = SetFile::decode("{\n\t\"entries\" : [ ],\n  \"version\":1, \"folder\": null}");
    EXPECT_EQ(a, SetFile{});
    EXPECT_EQ(b, SetFile{});
    // Unknown keys are not carried through, so decoding and saving a file drops them.
    EXPECT_EQ(a.encoded().find("extra"), std::string::npos);
    // A JSON integer is accepted where the field is a floating-point number.
    EXPECT_EQ(SetFile::decode(R"({"bpm":124,"version":1,"entries":[]})").bpm, 124.0);
}

TEST(SetFile, OtherVersionsAreRefusedOnlyOnceTheFileDecoded) {
    try {
        SetFile::decode(R"({"version":2,"entries":[]})");
        FAIL() << "version 2 accepted";
    } catch (const SetFile::Failure& failure) {
        // The failure carries the number it found, so a caller can report which version the file
        // has.
        EXPECT_EQ(failure.failureCase, SetFile::Failure::Case::unsupportedVersion);
        EXPECT_EQ(failure.version, 2);
    }
    // A file of another version whose content does not fit is a JSON error first.
    EXPECT_EQ(jsonFailureOf(R"({"version":2,"entries":{}})"), JsonCoding::Failure::Case::wrongType);
}

TEST(SetFile, MalformedFilesFailWithTheJsonError) {
    using Case = JsonCoding::Failure::Case;
    // Nothing is coerced: a version in quotes, a version of 1.5 and a 0 in place of false are all
    // wrong types. A folder needs both its exclusions and its order flag, its URL needs a scheme,
    // and an entry needs an identifier.
    const struct {
        std::string text;
        Case expected;
    } cases[] = {
        {R"({"entries":[]})", Case::missingKey},
        {R"({"version":1})", Case::missingKey},
        {"not json", Case::invalidJson},
        {"[1]", Case::wrongType},
        {R"({"version":"1","entries":[]})", Case::wrongType},
        {R"({"version":1.5,"entries":[]})", Case::wrongType},
        {R"({"version":1,"bpm":"fast","entries":[]})", Case::wrongType},
        {R"({"version":1,"entries":[],"folder":{"url":"file:///m/","excluded":[]}})", Case::missingKey},
        {R"({"version":1,"entries":[],"folder":{"url":"file:///m/","isOrdered":false}})", Case::missingKey},
        {R"({"version":1,"entries":[],"folder":{"url":"/m","excluded":[],"isOrdered":false}})", Case::wrongType},
        {R"({"version":1,"entries":[],"folder":{"url":"file:///m/","excluded":[],"isOrdered":0}})", Case::wrongType},
        {R"({"version":1,"entries":[{"file":"file:///a.mp3"}]})", Case::missingKey},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonFailureOf(c.text), c.expected) << c.text;
}

TEST(SetFile, EqualityIsFieldByFieldWithOrderedExclusions) {
    SetFile a = fullSet();
    SetFile b = fullSet();
    EXPECT_EQ(a, b);
    // The same two files in swapped order count as a difference, so the exclusions compare as a
    // list and not as a set.
    a.folder->excluded = {FileUrl::fromPath("/m/1.mp3"), FileUrl::fromPath("/m/2.mp3")};
    b.folder->excluded = {FileUrl::fromPath("/m/2.mp3"), FileUrl::fromPath("/m/1.mp3")};
    EXPECT_NE(a, b);
    // URLs compare by their text: another spelling of one path is a change worth saving.
    SetFile c = fullSet();
    c.entries[0].file = *FileUrl::parse("file:///Music/My%20Sets/./Deep%20Track.mp3");
    EXPECT_NE(c, fullSet());
}

TEST(SetFile, NonFiniteTempoCannotBeEncoded) {
    // JSON has no number for infinity or NaN, so encoding has to throw instead of producing text
    // that could not be read back as a tempo.
    for (double bpm : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        SetFile file;
        file.bpm = bpm;
        try {
            (void)file.encoded();
            FAIL() << "encoded " << bpm;
        } catch (const JsonCoding::Failure& failure) {
            EXPECT_EQ(failure.failureCase, JsonCoding::Failure::Case::notFinite);
        }
    }
}
