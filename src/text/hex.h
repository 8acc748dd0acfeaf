/*
 * Turns bytes into lower-case hexadecimal text and back, and tests whether text holds lower-case
 * digits only. The decoder takes both cases through the shared `hex_digit_value`, so a caller that
 * needs one spelling per value has to ask `is_lower_hex` as well.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/hex_digit.h"

namespace tessellarium {

inline std::string hex_lower(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

// Digits of either case; nothing for an odd length or any other character.
inline std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t index = 0; index < text.size(); index += 2) {
        int high = hex_digit_value(text[index]);
        int low = hex_digit_value(text[index + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Both values are 0 to 15 here, so "a0" gives 10 << 4 | 0 = 160, within one byte.
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

// True for empty text, and blind to the length: "abc" passes here although `hex_decode` refuses
// it.
inline bool is_lower_hex(std::string_view text) {
    for (char character : text) {
        bool digit = character >= '0' && character <= '9';
        bool letter = character >= 'a' && character <= 'f';
        if (!digit && !letter)
            return false;
    }
    return true;
}

}  // namespace tessellarium
