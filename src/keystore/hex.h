#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessellarium::keystore {

using Bytes = std::vector<std::uint8_t>;

// Two lowercase hexadecimal digits per byte, in order.
std::string hex_lower(std::span<const std::uint8_t> bytes);

// Pairs of hexadecimal digits of either case, one byte each. An odd length or any other character
// gives nothing; the empty text gives no bytes (callers that need bytes treat that as a failure).
std::optional<Bytes> hex_decode(std::string_view text);

// True when every character is a lowercase hexadecimal digit.
bool is_lower_hex(std::string_view text);

}  // namespace tessellarium::keystore
