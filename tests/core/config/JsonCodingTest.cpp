/*
 * Checks the JSON layer that the coded types share: helpers that shape and take apart case
 * objects, access to optional and required members, the writer and the parser. The central promise
 * is the round trip: what the writer produces, the parser reads back as the same value, down to
 * the sign of a zero. Input that cannot be kept faithfully is refused with a Failure whose case
 * tells the caller why, except for ill-formed UTF-8, which the writer repairs.
 */
#include "config/JsonCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using JsonCoding::Failure;

TEST(JsonCoding, CaseObjects) {
    EXPECT_EQ(JsonCoding::write(JsonCoding::caseObject("hello")), R"({"hello":{}})");
    // Unlabeled values are keyed by position as _0, _1 and so on, and a value may itself be a case
    // object.
    Json player = JsonCoding::caseObject("player", JsonCoding::unlabeled({"ID", JsonCoding::caseObject("pause")}));
    EXPECT_EQ(JsonCoding::write(player), R"({"player":{"_0":"ID","_1":{"pause":{}}}})");
    auto [name, payload] = JsonCoding::singleCase(player);
    EXPECT_EQ(name, "player");
    EXPECT_EQ(payload.at("_0"), "ID");
    // A case object has exactly one member, since that member's key is the case name; two members
    // or an array leave no single name to return.
    EXPECT_THROW(JsonCoding::singleCase(JsonCoding::parse(R"({"a":1,"b":2})")), Failure);
    EXPECT_THROW(JsonCoding::singleCase(Json::array()), Failure);
}

TEST(JsonCoding, OptionalAndRequiredMembers) {
    const Json object = JsonCoding::parse(R"({"bpm":null,"count":3,"name":"x"})");
    EXPECT_EQ(JsonCoding::optional<double>(object, "bpm"), std::nullopt);
    EXPECT_EQ(JsonCoding::optional<double>(object, "absent"), std::nullopt);
    EXPECT_EQ(JsonCoding::required<int>(object, "count"), 3);
    try {
        // A null counts as absent, so this reports missingKey; wrongType is kept for a value that
        // is there but does not fit, as with "name" below.
        JsonCoding::required<int>(object, "bpm");
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f.failureCase, Failure::Case::missingKey);
    }
    try {
        JsonCoding::required<int>(object, "name");
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f.failureCase, Failure::Case::wrongType);
    }
    Json out = Json::object();
    // An empty optional leaves its key out altogether and does not write null.
    JsonCoding::putOptional(out, "a", std::optional<int>{});
    JsonCoding::putOptional(out, "b", std::optional<int>{2});
    EXPECT_EQ(JsonCoding::write(out), R"({"b":2})");
}

TEST(JsonCoding, WriterNumbersAndEscapes) {
    struct Case { Json value; const char* text; };
    const Case cases[] = {
        {124.0, "124"},
        {-3.0, "-3"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {1e300, "1e+300"},
        {Json(std::int64_t{-7}), "-7"},
        {"a/b", R"("a/b")"},
        {"q\"\\\n\x01", R"("q\"\\\n\u0001")"},
        {"R\xC3\xAAve", "\"R\xC3\xAAve\""},
        {Json::array(), "[]"},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonCoding::write(c.value), c.text);
    // Every double written reads back as the same double, its sign included: -0.0 keeps its
    // fraction, since "-0" reads as the integer 0.
    for (const double number : {-0.0, 0.0, 124.0, -3.0, 0.1, -1e-300, 1e39, -9007199254740992.0, 9007199254740993.0}) {
        // 2^53 + 1 has no double of its own, so the last literal already holds 9007199254740992
        // before it is written. The value 1e39 lies far outside the 64-bit integers, so it cannot
        // be read back through one.
        SCOPED_TRACE(number);
        const Json read = JsonCoding::parse(JsonCoding::write(number));
        ASSERT_TRUE(read.is_number());
        EXPECT_EQ(read.get<double>(), number);
        // -0.0 == 0.0 is true, so the comparison above would miss a lost sign.
        EXPECT_EQ(std::signbit(read.get<double>()), std::signbit(number));
        EXPECT_EQ(JsonCoding::write(read), JsonCoding::write(number)) << "written again, the same bytes";
    }
    EXPECT_EQ(JsonCoding::write(-0.0), "-0.0");
    EXPECT_THROW(JsonCoding::write(std::numeric_limits<double>::quiet_NaN()), Failure);
    // JSON has no form for infinity or NaN, and the writer must find them inside containers too.
    EXPECT_THROW(JsonCoding::write(Json::array({std::numeric_limits<double>::infinity()})), Failure);
}

TEST(JsonCoding, PrettySortedWriting) {
    Json value = Json::object();
    // The keys go in neither sorted nor reversed, so the two orders can be told apart: "version"
    // comes last when sorted and first otherwise.
    value["version"] = 1;
    value["entries"] = Json::array();
    value["bpm"] = 124.0;
    value["folder"] = {{"url", "file:///a/b/"}, {"excluded", Json::array({"file:///a/b/c.mp3"})}};
    // Sorting reaches nested objects as well: "url" was put in before "excluded" but is written
    // after it. An empty array stays on one line.
    EXPECT_EQ(JsonCoding::write(value, {.pretty = true, .sortedKeys = true}),
              "{\n"
              "  \"bpm\" : 124,\n"
              "  \"entries\" : [],\n"
              "  \"folder\" : {\n"
              "    \"excluded\" : [\n"
              "      \"file:///a/b/c.mp3\"\n"
              "    ],\n"
              "    \"url\" : \"file:///a/b/\"\n"
              "  },\n"
              "  \"version\" : 1\n"
              "}");
    // Without sorting the encoder's field order stands.
    EXPECT_EQ(JsonCoding::write(value).substr(0, 12), R"({"version":1)");
}

TEST(JsonCoding, ParseRoundTripAndErrors) {
    const std::string text = R"({"z":[1,2.5,"/"],"a":{"b":true}})";
    EXPECT_EQ(JsonCoding::write(JsonCoding::parse(text)), text);
    EXPECT_EQ(JsonCoding::parse(" {\"a\":1}\r\n\t "), JsonCoding::parse(R"({"a":1})")) << "white space around the value is no value";
    EXPECT_EQ(JsonCoding::parse(R"("a\u0000b")"), Json(std::string("a\0b", 3))) << "a NUL written as an escape is text";
    // The value must be all there is: a NUL byte (which the parser would take for the end of
    // its input) or anything else after it makes the text unreadable, never cut short.
    using namespace std::string_literals;
    // The s suffix keeps the bytes after a NUL. Built from a plain literal, the second input would
    // end at the NUL and become the valid text {"a":1}.
    for (const std::string& bad : {"{\"a\":"s, "{\"a\":1}\0{\"b\":2}"s, "{\"a\":1}\0"s, "\0{\"a\":1}"s, "[1,\0 2]"s,
                                   "\"a\0b\""s, "{\"a\":1}{\"b\":2}"s, "{\"a\":1} x"s, "1 2"s}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        try {
            JsonCoding::parse(bad);
            ADD_FAILURE() << "read";
        } catch (const Failure& f) {
            EXPECT_EQ(f.failureCase, Failure::Case::invalidJson);
        }
    }
}

// Text that is not UTF-8 (a JACK port or file name can be any bytes) is written as valid UTF-8,
// each ill-formed sequence as one U+FFFD, so what is written always reads back, and reads
// back as what `validUtf8` made of it.
TEST(JsonCoding, TextThatIsNotUtf8IsWrittenAsValidUtf8) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string text;
        std::string valid;
    };
    // Bytes that begin a possible sequence count together, so E2 82 gives one replacement. E0
    // allows only A0 to BF as its second byte, so in E0 80 AF no two bytes belong together and
    // each gives its own; with C0 and AF before them, that makes five.
    const Case cases[] = {
        {"valid text stays", "Ger\xC3\xA4t \xE2\x82\xAC \xF0\x9F\x8E\xB9", "Ger\xC3\xA4t \xE2\x82\xAC \xF0\x9F\x8E\xB9"},
        {"a Latin-1 byte", "Ger\xE4t", "Ger" + fffd + "t"},
        {"a lone continuation byte", "a\x80z", "a" + fffd + "z"},
        {"a sequence cut short counts once", "a\xE2\x82z", "a" + fffd + "z"},
        {"cut short at the end", "a\xF0\x9F\x8E", "a" + fffd},
        {"overlong forms", "\xC0\xAF\xE0\x80\xAF", fffd + fffd + fffd + fffd + fffd},
        {"a surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"bytes never in UTF-8", "\xFE\xFF", fffd + fffd},
        {"NUL is text", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JsonCoding::validUtf8(c.text), c.valid);
        Json object = Json::object();
        object[c.text] = c.text;  // a key too
        const std::string written = JsonCoding::write(object);
        const Json read = JsonCoding::parse(written);
        // Must hold before begin() is dereferenced below.
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read.begin().key(), c.valid);
        EXPECT_EQ(read.begin().value(), c.valid);
    }
}

// Nesting is read up to `maxDepth` levels and refused beyond, however deep (a record nested
// 100,000 levels would overflow the stack of whoever copies it).
TEST(JsonCoding, NestingBeyondTheDepthLimitIsRefused) {
    // Builds depth opening characters followed by as many closing ones, so a depth of 2 gives
    // "[[]]".
    const auto nested = [](int depth, char open, char close) {
        return std::string(std::size_t(depth), open) + std::string(std::size_t(depth), close);
    };
    const Json deepest = JsonCoding::parse(nested(JsonCoding::maxDepth, '[', ']'));
    EXPECT_EQ(JsonCoding::parse(JsonCoding::write(deepest)), deepest) << "the deepest readable value copies and writes";
    std::string objects;
    // One level too many, with objects this time: arrays and objects count towards the same limit.
    // The innermost value is the number 1, which adds no level.
    for (int i = 0; i < JsonCoding::maxDepth + 1; ++i) objects += R"({"a":)";
    objects += "1" + std::string(std::size_t(JsonCoding::maxDepth + 1), '}');
    for (const std::string& text : {nested(JsonCoding::maxDepth + 1, '[', ']'), objects, "[1," + nested(100000, '[', ']') + "]"}) {
        try {
            JsonCoding::parse(text);
            ADD_FAILURE() << "read " << text.size() << " bytes nested too deep";
        } catch (const Failure& f) {
            EXPECT_EQ(f.failureCase, Failure::Case::invalidJson);
        }
    }
}
