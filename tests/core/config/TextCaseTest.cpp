/*
 * Takes an enumeration through its text form: looked up by name, written to JSON and read back.
 * The strict read reports bad input by throwing a JsonCoding::Failure that says what was wrong.
 * The lookup by name and the lenient read of an object's member answer nullopt instead.
 */
#include "config/TextCase.h"
#include "feed/ShowPhase.h"

#include <gtest/gtest.h>

// The show's phases are one of the enumerations coded as their case name.
TEST(TextCase, NamesReadAndWriteTheirCase) {
    EXPECT_EQ(TextCase::named<ShowPhase>("drop"), ShowPhase(ShowPhase::drop));
    EXPECT_EQ(TextCase::named<ShowPhase>("Drop"), std::nullopt) << "names are case-sensitive";
    EXPECT_EQ(TextCase::named<ShowPhase>(""), std::nullopt);

    Json written;
    TextCase::write(written, ShowPhase(ShowPhase::groove));
    EXPECT_EQ(written, Json("groove"));
    ShowPhase read;
    TextCase::read(written, read);
    EXPECT_EQ(read, ShowPhase(ShowPhase::groove));

    struct Refused {
        Json json;
        JsonCoding::Failure::Case failure;
    };
    // Text that names no case is unknownCase; a value that is not text at all, null included, is
    // wrongType.
    const Refused refused[] = {{Json("Drop"), JsonCoding::Failure::Case::unknownCase},
                               {Json(2), JsonCoding::Failure::Case::wrongType},
                               {Json(nullptr), JsonCoding::Failure::Case::wrongType}};
    for (const Refused& r : refused) {
        try {
            TextCase::read(r.json, read);
            ADD_FAILURE() << r.json.dump() << " was read";
        } catch (const JsonCoding::Failure& failure) {
            EXPECT_EQ(failure.failureCase, r.failure) << r.json.dump();
        }
    }

    const Json object = JsonCoding::parse(R"({"a":"intro","b":"nope","c":3})");
    EXPECT_EQ(TextCase::readLeniently<ShowPhase>(object, "a"), ShowPhase(ShowPhase::intro));
    // An unknown name, a number and an absent key all give nullopt here, so a caller can't tell
    // them apart.
    for (const char* key : {"b", "c", "missing"}) EXPECT_EQ(TextCase::readLeniently<ShowPhase>(object, key), std::nullopt) << key;
}
