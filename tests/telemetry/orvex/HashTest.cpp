/*
 * Compares the project's hash functions and id generator with independent answers: the xxHash
 * library, known FNV-1a values and hand-worked id prefixes. Subject hashes and experiment buckets
 * are built on these functions, so a changed result would alter how subjects are identified or
 * assigned.
 */
#include "TestSupport.h"

#include "orvex/Hash.h"
#include "orvex/Ids.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace Orvex;

namespace {
std::vector<std::uint8_t> patternBytes(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(n);
    // The shift term stops the pattern from repeating after 256 bytes: at i = 256 the product is 0
    // modulo 256, but the shift adds 32. A stripe read from the wrong offset then gives a
    // different hash.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 37 + (i >> 3));
    return bytes;
}
}  // namespace

TEST(Hash, XxHash64MatchesTheReferenceOnEveryTailPath) {
    EXPECT_EQ(Hash::xxHash64(nullptr, 0), 0xEF46DB3751D8E999ULL);
    // Lengths around each branch: single-byte tail, 4-byte tail, 8-byte words, 32-byte stripes.
    for (std::size_t n : {1u, 3u, 4u, 7u, 8u, 12u, 15u, 31u, 32u, 33u, 40u, 63u, 64u, 100u, 1000u}) {
        // This seed varies the input bytes only; the hash seed is the 0 passed to XXH64. Length 63
        // runs through all the branches at once: one stripe of 32, three words, a 4-byte piece and
        // three single bytes.
        for (std::uint8_t seed : {std::uint8_t{0}, std::uint8_t{0x5A}, std::uint8_t{0xFF}}) {
            const auto bytes = patternBytes(n, seed);
            EXPECT_EQ(Hash::xxHash64(bytes.data(), bytes.size()), XXH64(bytes.data(), bytes.size(), 0))
                << "length " << n << " seed " << int(seed);
        }
    }
    EXPECT_EQ(Hash::xxHash64("abc"), XXH64("abc", 3, 0));
}

TEST(Hash, Fnv1a32PublishedValues) {
    struct Case { const char* text; std::uint32_t expected; };
    // Empty text returns the FNV offset basis unchanged. The bytes of é are above 0x7F and must be
    // mixed in as unsigned; sign extension would disturb the upper 24 bits.
    const Case cases[] = {
        {"", 2166136261u},
        {"a", 0xE40C292Cu},
        {"foobar", 0xBF9CF968u},
        {"caf\xC3\xA9", 0xA82B5049u},  // each byte of é contributes
    };
    for (const auto& c : cases) EXPECT_EQ(Hash::fnv1a32(c.text), c.expected) << c.text;
}

TEST(Hash, SubjectHashIsSixteenLowerHexDigitsOfSaltedXxHash) {
    bool sawLeadingZero = false;
    for (int i = 0; i < 400; ++i) {
        const std::string id = "user-" + std::to_string(i);
        const std::string hash = Hash::subjectHash("salt", id);
        ASSERT_EQ(hash.size(), 16u);
        for (char c : hash) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << hash;
        // The zero byte separates salt from id, so "ab" with "c" and "a" with "bc" hash
        // differently. It is added as a char, since an empty-looking "\0" literal would append
        // nothing.
        const std::string input = std::string("salt") + '\0' + id;
        char expected[17];
        std::snprintf(expected, sizeof expected, "%016llx",
                      static_cast<unsigned long long>(XXH64(input.data(), input.size(), 0)));
        ASSERT_EQ(hash, expected);
        sawLeadingZero = sawLeadingZero || hash[0] == '0';
    }
    // About one hash in 16 starts with 0, so 400 ids should give around 25. Without one, missing
    // padding would go unnoticed.
    EXPECT_TRUE(sawLeadingZero) << "no id exercised the zero padding";
    EXPECT_NE(Hash::subjectHash("salt", "u"), Hash::subjectHash("salt2", "u"));
}

TEST(Ids, UlidShapeTimeAndAlphabet) {
    SeededRandom random(42);
    const std::string zero = Ids::ulid(0, random);
    EXPECT_EQ(zero.size(), 26u);
    EXPECT_EQ(zero.substr(0, 10), "0000000000");

    // 1 ms → last time character "1"; 32 ms → "10".
    EXPECT_EQ(Ids::ulid(1, random).substr(0, 10), "0000000001");
    EXPECT_EQ(Ids::ulid(32, random).substr(0, 10), "0000000010");
    // A current time: the published 48-bit time field, most significant character first.
    EXPECT_EQ(Ids::ulid(1469918176385, random).substr(0, 10), "01ARYZ6S41");

    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        // The millisecond differs on each pass, so the time part alone keeps these ids apart. The
        // random part is tested by the pair that shares a millisecond.
        const std::string id = Ids::ulid(1700000000000 + i, random);
        ASSERT_EQ(id.size(), 26u);
        ASSERT_EQ(id.find_first_not_of(Ids::encoding), std::string::npos) << id;
        ASSERT_EQ(id.find_first_of("ILOU"), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 500u);
    // Same millisecond: same time part, different random part.
    const std::string a = Ids::ulid(5, random), b = Ids::ulid(5, random);
    EXPECT_EQ(a.substr(0, 10), b.substr(0, 10));
    EXPECT_NE(a.substr(10), b.substr(10));
}
