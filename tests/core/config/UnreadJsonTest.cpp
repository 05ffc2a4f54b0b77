// What a reader of a stored record could not read comes back with every write, in the stored
// form that settings files already hold: members under their keys, list elements behind the
// readable ones, a value that was no record as text ("unreadable" of an object, the last
// element of an array).
#include "config/UnreadJson.h"

#include <gtest/gtest.h>

#include <string>

TEST(UnreadJson, AStoredValueThatIsNoRecordIsKeptWholeInTheFormOfItsRecord) {
    struct Case {
        const char* name;
        std::string stored;
        Json::value_t shape;
        Json written;          // the record as its reader writes it
        std::string expected;  // what is stored then
    };
    const Case cases[] = {
        {"comma missing, object", R"({"a":1 "b":2})", Json::value_t::object, Json{{"a", 0}}, R"({"a":0,"unreadable":"{\"a\":1 \"b\":2}"})"},
        {"array for an object", "[1]", Json::value_t::object, Json::object(), R"({"unreadable":"[1]"})"},
        {"nested too deep, array", std::string(600, '[') + std::string(600, ']'), Json::value_t::array, Json::array({1}),
         "[1,\"" + std::string(600, '[') + std::string(600, ']') + "\"]"},
        {"object for an array", R"({"a":1})", Json::value_t::array, Json::array(), R"(["{\"a\":1}"])"},
        {"not UTF-8", "[\"\xFF\"", Json::value_t::array, Json::array(), "[\"[\\\"\xEF\xBF\xBD\\\"\"]"},
        {"a NUL and more after the record", std::string("{\"a\":1}\0{\"b\":2}", 15), Json::value_t::object, Json{{"a", 0}},
         R"({"a":0,"unreadable":"{\"a\":1}\u0000{\"b\":2}"})"},
        {"a second record after the first", "[1][2]", Json::value_t::array, Json::array(), R"(["[1][2]"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnreadJson::Read read = UnreadJson::read(c.stored, c.shape);
        EXPECT_TRUE(read.record.is_null());
        EXPECT_EQ(read.unread.count(), 1u);
        EXPECT_TRUE(read.unread.keepsWhole());
        Json written = c.written;
        read.unread.restore(written);
        EXPECT_EQ(JsonCoding::write(written), c.expected);
    }
    // Another type than the record's (not data) is kept the same way.
    UnreadJson::Read other = UnreadJson::whole("7");
    Json list = Json::array();
    other.unread.restore(list);
    EXPECT_EQ(JsonCoding::write(list), R"(["7"])");
}

TEST(UnreadJson, AnObjectKeepsItsUnreadableTextAndUnreadMembersUntilTheirFieldChanges) {
    UnreadJson::Read read = UnreadJson::read(R"({"hue":"red","glow":1e308,"routes":[1,{"ok":true}],"unreadable":"[x"})",
                                             Json::value_t::object);
    ASSERT_TRUE(read.record.is_object());
    // The reader keeps what it could not read, then notes what it writes in their place.
    read.unread.keep("hue", read.record["hue"]);
    read.unread.keep("glow", read.record["glow"]);
    read.unread.keepElement(1, "routes");
    const Json defaults = {{"hue", 0}, {"glow", 0.5}, {"routes", Json::array({Json{{"ok", true}}})}};
    read.unread.settle(defaults);
    EXPECT_EQ(read.unread.count(), 4u) << "hue, glow, a route and the unreadable text";

    Json written = defaults;
    read.unread.restore(written);
    EXPECT_EQ(JsonCoding::write(written),
              R"({"hue":"red","glow":1e+308,"routes":[{"ok":true},1],"unreadable":"[x"})");

    // The user sets the hue: its stored text goes, the rest stays.
    written = defaults;
    written["hue"] = 30;
    read.unread.restore(written);
    EXPECT_EQ(JsonCoding::write(written),
              R"({"hue":30,"glow":1e+308,"routes":[{"ok":true},1],"unreadable":"[x"})");
    EXPECT_EQ(read.unread.count(), 3u);
}

TEST(UnreadJson, AnArrayKeepsItsUnreadElementsBehindTheReadableOnes) {
    UnreadJson::Read read = UnreadJson::read(R"([1,"two",3])", Json::value_t::array);
    ASSERT_TRUE(read.record.is_array());
    read.unread.keepElement("two");
    Json written = Json::array({1, 3, 4});
    read.unread.restore(written);
    EXPECT_EQ(JsonCoding::write(written), R"([1,3,4,"two"])");
    EXPECT_EQ(read.unread.elementCount(), 1u);
    EXPECT_FALSE(read.unread.keepsWhole());
}
