/*
 * Draws the random key that IPC calls must present, writes it as printable Z85 text and compares
 * that text with what a call brings.
 */
#include "framework/invoke_key.h"

#include "platform/system_random.h"

namespace tessellarium {

namespace {
constexpr char z85_alphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::string z85_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t value = (std::uint32_t(bytes[i]) << 24) |
                              (std::uint32_t(bytes[i + 1]) << 16) |
                              (std::uint32_t(bytes[i + 2]) << 8) | std::uint32_t(bytes[i + 3]);
        char block[5];
        // Base-85 digits come out lowest first, so the block is filled from its end. Five digits
        // suffice because 85^5 exceeds 2^32.
        for (int j = 4; j >= 0; --j) {
            block[j] = z85_alphabet[value % 85];
            value /= 85;
        }
        out.append(block, 5);
    }
    return out;
}

std::optional<std::string> draw_invoke_key() {
    std::array<std::uint8_t, 16> bytes{};
    if (!platform::system_random_bytes(bytes))
        return std::nullopt;
    return z85_encode(bytes);
}

bool invoke_key_matches(std::string_view expected, std::string_view presented) {
    // An empty expected key matches nothing, not even an empty presented one.
    if (expected.empty() || expected.size() != presented.size())
        return false;
    // OR keeps a difference bit once it is set, so the loop needs no early exit.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(expected[i] ^ presented[i]);
    return difference == 0;
}

}  // namespace tessellarium
