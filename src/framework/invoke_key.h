#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessellarium {

// Z85 text of `bytes`; the length must be a multiple of 4 (16 bytes give 20 characters).
std::string z85_encode(std::span<const std::uint8_t> bytes);

// The per-start invoke key: 16 bytes from the system random generator as 20 Z85 characters.
// Returns none only when the system generator fails, which ends the start.
std::optional<std::string> draw_invoke_key();

// Compares a presented key with the expected one in time independent of where they differ.
bool invoke_key_matches(std::string_view expected, std::string_view presented);

}  // namespace tessellarium
