#include "platform/BinaryPropertyList.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

using namespace BinaryPropertyList;

TEST(BinaryPropertyList, RoundTripOfEveryNodeType) {
    Data big(70000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31);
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
    EXPECT_THROW((void)encode(Value(std::string("a\0b", 3))), Failure);
    EXPECT_THROW((void)encode(Dictionary{{std::string("k\0", 2), true}}), Failure);
}
