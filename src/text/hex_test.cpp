/*
 * Pins the hexadecimal helpers with exact encoder output, a table of accepted and refused decoder
 * inputs, a round trip and the lower-case check.
 */
#include "text/hex.h"

#include <gtest/gtest.h>

namespace tessellarium {

using Bytes = std::vector<std::uint8_t>;
namespace {

TEST(Hex, LowerCaseTwoDigitsPerByteInOrder) {
    EXPECT_EQ(hex_lower(Bytes{0x00, 0x0f, 0xa0, 0xff, 0x5c}), "000fa0ff5c");
    EXPECT_EQ(hex_lower(Bytes{}), "");
}

TEST(Hex, DecodesEitherCaseAndRefusesMalformedText) {
    struct Case {
        std::string_view text;
        std::optional<Bytes> expected;
    };
    // Empty text must give an empty vector, not nullopt. "0g" and "g0" put the bad digit in each
    // half of a pair in turn.
    const Case cases[] = {
        {"", Bytes{}},         {"00ff", Bytes{0x00, 0xff}}, {"ABcd", Bytes{0xab, 0xcd}},
        {"abc", std::nullopt}, {"0g", std::nullopt},        {"g0", std::nullopt},
        {" 0", std::nullopt},  {"0x00", std::nullopt},      {"zz", std::nullopt},
    };
    for (const Case& test : cases)
        EXPECT_EQ(hex_decode(test.text), test.expected) << "text: '" << test.text << "'";
}

TEST(Hex, RoundTripsEveryByteValue) {
    Bytes all;
    // The counter is an int because a `std::uint8_t` would wrap from 255 to 0 and the loop would
    // not end.
    for (int value = 0; value < 256; ++value)
        all.push_back(static_cast<std::uint8_t>(value));
    EXPECT_EQ(hex_decode(hex_lower(all)), all);
}

TEST(Hex, LowerHexRefusesCapitals) {
    EXPECT_TRUE(is_lower_hex("09af"));
    EXPECT_FALSE(is_lower_hex("09AF"));
    EXPECT_FALSE(is_lower_hex("0x"));
}

}  // namespace
}  // namespace tessellarium
