/*
 * Checks that a tree of values comes back unchanged after `encode` and `decode`, and that misread
 * nodes, damaged bytes and unwritable trees end in a `Failure`. The first tests send trees through
 * both functions; the later ones give `decode` bytes that were cut, altered or put together by
 * hand, so that it is also judged without relying on `encode`. Where a certain failure case is
 * expected, a call that returns normally reaches `ADD_FAILURE`, and the catch block compares the
 * case.
 */
#include "platform/BinaryPropertyList.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

using namespace BinaryPropertyList;

TEST(BinaryPropertyList, RoundTripOfEveryNodeType) {
    // 70000 is more than 65535, so the length of this data does not fit in two bytes. The factor
    // 31 is odd, so each run of 256 bytes holds every byte value once.
    Data big(70000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31);
    // The integers include both sides of the one-byte limit (255 and 256) and both ends of the
    // 64-bit range. The last text has characters of two, three and four bytes in UTF-8; the
    // four-byte one needs a surrogate pair in UTF-16. Empty text, data, containers and an empty
    // key are values of their own and must not vanish.
    const Value tree = Dictionary{
        {"integers", Array{std::int64_t{0}, std::int64_t{-1}, std::int64_t{255}, std::int64_t{256}, std::int64_t{-300},
                           std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}},
        {"reals", Array{0.5, -2.0, 1e300, 0.1}},
        {"flags", Array{true, false}},
        {"texts", Array{"", "ascii", "R\xC3\xAAve \xE2\x99\xAF \xF0\x9F\x8E\xB5"}},
        {"data", Array{Data{}, Data{0, 255}, big}},
        {"nested", Dictionary{{"empty array", Array{}}, {"empty dictionary", Dictionary{}}}},
        {"", std::int64_t{7}},
    };
    const std::string bytes = encode(tree);
    EXPECT_EQ(bytes.substr(0, 8), "bplist00");
    EXPECT_EQ(decode(bytes), tree);
}

// Compares bit patterns, since `==` on doubles would call 0.0 and -0.0 equal and a NaN unequal to
// itself.
TEST(BinaryPropertyList, RealsKeepEveryBit) {
    const std::uint64_t patterns[] = {
        0x0000000000000000, 0x8000000000000000,  // zeros
        0x0000000000000001, 0x000FFFFFFFFFFFFF,  // subnormals
        0x7FEFFFFFFFFFFFFF, 0x3FB999999999999A,  // largest, 0.1
        0x7FF0000000000000, 0xFFF0000000000000,  // infinities
        0x7FF8000000000123, 0xFFF4000000000001,  // quiet and signalling NaNs with payloads
        0x3FF0000000000000, 0x3FD5555555555555,  // 1, 1/3
    };
    for (std::uint64_t pattern : patterns) {
        const Value back = decode(encode(Array{std::bit_cast<double>(pattern)}));
        const double d = back.array()[0].real();
        EXPECT_EQ(std::bit_cast<std::uint64_t>(d), pattern) << std::hex << pattern;
    }
}

TEST(BinaryPropertyList, Readers) {
    const Value tree = decode(encode(Dictionary{{"n", std::int64_t{3}}, {"x", 2.5}, {"s", "text"}}));
    EXPECT_EQ(tree.required("n").integer(), 3);
    EXPECT_EQ(tree.required("n").real(), 3.0);  // an integer reads as a number
    EXPECT_EQ(tree.required("x").real(), 2.5);
    EXPECT_EQ(tree.member("missing"), nullptr);

    struct Case {
        Failure::Case expected;
        void (*read)(const Value&);
    };
    // Reading as a number goes one way: `real()` accepts the integer "n", but `integer()` refuses
    // the real "x" instead of cutting 2.5 to 2. The lambdas capture nothing, so they convert to
    // the plain function pointer in `Case`.
    const Case cases[] = {
        {Failure::Case::missingKey, [](const Value& v) { (void)v.required("missing"); }},
        {Failure::Case::wrongType, [](const Value& v) { (void)v.required("x").integer(); }},
        {Failure::Case::wrongType, [](const Value& v) { (void)v.required("s").real(); }},
        {Failure::Case::wrongType, [](const Value& v) { (void)v.required("n").string(); }},
        {Failure::Case::wrongType, [](const Value& v) { (void)v.required("n").data(); }},
        {Failure::Case::wrongType, [](const Value& v) { (void)v.required("n").boolean(); }},
        {Failure::Case::wrongType, [](const Value& v) { (void)v.required("n").array(); }},
        {Failure::Case::wrongType, [](const Value& v) { (void)v.required("n").member("k"); }},
    };
    for (const Case& c : cases) {
        try {
            c.read(tree);
            ADD_FAILURE() << "read succeeded";
        } catch (const Failure& f) {
            EXPECT_EQ(f.failureCase, c.expected);
        }
    }
}

TEST(BinaryPropertyList, InvalidInputAndUnwritableTrees) {
    const std::string good = encode(Dictionary{{"a", Array{std::int64_t{1}, "two", 3.0}}});
    // In order: nothing at all, a header without a body, another version digit before an otherwise
    // good body, the XML form, and a good list without its last byte, which leaves the trailer
    // incomplete.
    const std::string bad[] = {
        "", "bplist00", "bplist01" + good.substr(8), "<?xml version=\"1.0\"?><plist><dict/></plist>", good.substr(0, good.size() - 1),
    };
    for (const std::string& bytes : bad) {
        try {
            (void)decode(bytes);
            ADD_FAILURE() << "decoded " << bytes.size() << " bytes";
        } catch (const Failure& f) {
            EXPECT_EQ(f.failureCase, Failure::Case::invalidData);
        }
    }
    // The explicit lengths keep the zero character in the strings; built from the bare literals,
    // they would end before it and be writable.
    EXPECT_THROW((void)encode(Value(std::string("a\0b", 3))), Failure);
    EXPECT_THROW((void)encode(Dictionary{{std::string("k\0", 2), true}}), Failure);
}

namespace {

// A binary property list whose top dictionary has one entry, `key` as key and `value` as value
// (each an object's marker and bytes).
std::string dictionaryOf(const std::string& key, const std::string& value = std::string("\x10\x06", 2)) {
    std::string bytes = "bplist00";
    // 0xD1 is the marker of a dictionary with one entry; the two bytes after it are the numbers of
    // the key object and the value object.
    bytes += std::string("\xD1\x01\x02", 3);  // object 0: {object 1: object 2}
    bytes += key;                              // object 1
    // Offsets are stored in one byte each, so key and value must stay short. The key always starts
    // at 8 + 3 = 11 (0x0B); with the two-byte key "\x51k" the value starts at 13.
    const auto valueOffset = static_cast<char>(bytes.size());
    bytes += value;  // object 2
    const auto table = static_cast<char>(bytes.size());
    bytes += std::string{'\x08', '\x0B', valueOffset};  // the objects' offsets
    // The trailer: one-byte offsets and references, three objects, the top one is 0.
    bytes += std::string(6, '\0') + "\x01\x01" + std::string(7, '\0') + "\x03" + std::string(8, '\0');
    // The last eight bytes are the big-endian position of the offset table: 15 for a two-byte key
    // and a two-byte value.
    bytes += std::string(7, '\0') + table;
    return bytes;
}

}  // namespace

// libplist reads text with a zero character into its tree but then stops the program when
// the text is asked for: such lists are refused like any other damage.
TEST(BinaryPropertyList, TextWithZeroCharactersAndOtherBrokenKeysAreRefused) {
    using namespace std::string_literals;
    // These three lists must decode: they show that the hand-made frame is sound, so the refusals
    // below come from the key or value put into it.
    EXPECT_EQ(decode(dictionaryOf("\x51k")), Value(Dictionary{{"k", std::int64_t{6}}}));
    // One UTF-16 unit, 0x006B: its high byte is zero, but the character is "k", so a search for
    // zero bytes alone would refuse good text.
    EXPECT_EQ(decode(dictionaryOf("\x61\0k"s)), Value(Dictionary{{"k", std::int64_t{6}}}));
    EXPECT_EQ(decode(dictionaryOf("\x51k", "\x52" "ab")), Value(Dictionary{{"k", "ab"}}));
    // The `s` suffix keeps the zero bytes inside the literals. A low half of 0xF in a text marker
    // means that the count follows as an integer: 0x10 0x11 is 17 in one byte, sixteen visible
    // characters and the zero; 0x13 announces eight bytes, here holding 2.
    const std::string refused[] = {
        dictionaryOf("\x53k\0x"s),                                  // ASCII key
        dictionaryOf("\x62\0k\0\0"s),                               // UTF-16 key
        dictionaryOf("\x5F\x10\x11" "0123456789abcdef\0"s),         // ASCII key with its count after it
        dictionaryOf("\x5F\x13\0\0\0\0\0\0\0\x02k\0"s),             // … in eight bytes
        dictionaryOf("\x51k", "\x52\0b"s),                           // ASCII value
        dictionaryOf("\x51k", "\x61\0\0"s),                          // UTF-16 value
        dictionaryOf("\x10\x05"s),                                   // an integer as key
        dictionaryOf("\xA0"),                                        // an array as key
    };
    for (const std::string& bytes : refused) {
        try {
            (void)decode(bytes);
            ADD_FAILURE() << "decoded " << testing::PrintToString(bytes);
        } catch (const Failure& f) {
            EXPECT_EQ(f.failureCase, Failure::Case::invalidData);
        }
    }
}
