/*
 * Pins the text form of identifiers from three sides: random ones are generated, written and
 * parsed back, fixed ones are parsed from good and bad text, and JSON carries the same text.
 * Parsing takes either letter case while writing gives upper case, so a text in lower case does
 * not come back letter for letter. Bad text is nullopt from parse and a thrown Failure from JSON.
 */
#include "config/Uuid.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <unordered_set>

using JsonCoding::Failure;

TEST(Uuid, RandomIdentifiersAreVersionFourInUpperCase) {
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 64; ++i) {
        const Uuid id = Uuid::random();
        // The high four bits of byte 6 hold the version, and the top two bits of byte 8 hold the
        // variant, binary 10.
        EXPECT_EQ(id.bytes[6] >> 4, 4);
        EXPECT_EQ(id.bytes[8] >> 6, 2);
        const std::string text = id.text();
        ASSERT_EQ(text.size(), 36u);
        // Byte 6 starts at character 14: six bytes make 12 digits, and two hyphens stand before
        // it.
        EXPECT_EQ(text[14], '4');
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                EXPECT_EQ(text[k], '-');
            } else {
                EXPECT_TRUE(Text::hexDigitValue(text[k]) >= 0 && Text::uppercasedAscii(text[k]) == text[k]) << text;
            }
        }
        EXPECT_EQ(Uuid::parse(text), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(Uuid, ParsesEitherCaseAndNothingElse) {
    const auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(lower->bytes[0], 0xE6);
    EXPECT_EQ(lower->bytes[15], 0x5F);
    EXPECT_EQ(Uuid::parse("E621E1F8-c36c-495A-93fc-0C247A3E6E5F"), lower);
    EXPECT_EQ(Uuid::parse("00000000-0000-0000-0000-000000000000"), Uuid{});

    // Each entry breaks one rule, among them the hyphens left out or moved, a digit too few or too
    // many, braces around it, and a letter past F.
    const char* refused[] = {
        "",
        "E621E1F8C36C495A93FC0C247A3E6E5F",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
        "E621E1F8+C36C-495A-93FC-0C247A3E6E5F",
        "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",
        " 621E1F8-C36C-495A-93FC-0C247A3E6E5F",
    };
    for (const char* text : refused) EXPECT_FALSE(Uuid::parse(text)) << text;
}

TEST(Uuid, JsonIsTheText) {
    const Uuid id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(JsonCoding::write(Json(id)), R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")");
    EXPECT_EQ(Json("e621e1f8-c36c-495a-93fc-0c247a3e6e5f").get<Uuid>(), id);
    // A string that is no identifier fails with wrongType too, just as a number or an array does.
    for (const Json& wrong : {Json("not-an-id"), Json(12), Json::array()}) {
        try {
            (void)wrong.get<Uuid>();
            ADD_FAILURE() << wrong.dump();
        } catch (const Failure& f) {
            EXPECT_EQ(f.failureCase, Failure::Case::wrongType);
        }
    }
}
