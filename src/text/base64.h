/*
 * Encodes bytes as base64 and decodes it strictly, with no allowance for white space or absent
 * padding. Both directions go through a 24-bit group that stands for three bytes or four
 * characters. The two decoders share one template and differ only in the container they fill; on
 * failure the partly filled container is dropped and the caller gets nullopt.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessellarium {

namespace base64_detail {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives 0 to 63, or -1 for other characters. "=" is among those, so padding in a digit's place
// fails as a bad digit.
constexpr int sextet(char character) {
    if (character >= 'A' && character <= 'Z')
        return character - 'A';
    if (character >= 'a' && character <= 'z')
        return character - 'a' + 26;
    if (character >= '0' && character <= '9')
        return character - '0' + 52;
    if (character == '+')
        return 62;
    if (character == '/')
        return 63;
    return -1;
}

// Standard alphabet, "=" padding to a multiple of four, and unused low bits zero: each byte string
// has exactly one accepted form, so a digest or a signature over the text cannot be sidestepped.
template <typename Output>
bool decode_into(std::string_view text, Output& out) {
    if (text.size() % 4 != 0)
        return false;
    std::size_t padding = 0;
    // The size is a multiple of four by now, so a text that is not empty has a character before
    // its last.
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t index = 0; index < text.size(); index += 4) {
        bool last = index + 4 == text.size();
        // Only the final group may be padded; earlier ones need four real digits.
        std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t offset = 0; offset < 4; ++offset) {
            // Padding adds six zero bits, so the group is always shifted to its full 24 bits.
            int value = 0;
            if (offset < digits) {
                value = sextet(text[index + offset]);
                if (value < 0)
                    return false;
            } else if (text[index + offset] != '=') {
                return false;
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        std::size_t count = digits - 1;
        // For "QQ==" count is 1 and the mask 0xFFFF; the group is 0x410000, whose low bits are
        // zero, so it yields 0x41. "QR==" gives 0x411000 and is refused.
        if (count < 3 && (group & ((1u << (8 * (3 - count))) - 1)) != 0)
            return false;
        for (std::size_t byte = 0; byte < count; ++byte)
            out.push_back(static_cast<typename Output::value_type>(group >> (16 - 8 * byte)));
    }
    return true;
}

}  // namespace base64_detail

inline std::string base64_encode(std::span<const std::uint8_t> bytes) {
    using base64_detail::alphabet;
    std::string out;
    // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        std::uint32_t group = bytes[index] << 16 | bytes[index + 1] << 8 | bytes[index + 2];
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += alphabet[group >> 6 & 63];
        out += alphabet[group & 63];
    }
    std::size_t rest = bytes.size() - index;
    if (rest > 0) {
        // The absent bytes count as zero. The single byte 0x41 gives 0x410000, whose top two
        // sextets are both 16, hence "QQ==".
        std::uint32_t group = bytes[index] << 16 | (rest == 2 ? bytes[index + 1] << 8 : 0);
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += rest == 2 ? alphabet[group >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

inline std::string base64_encode(std::string_view bytes) {
    return base64_encode(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

inline std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    if (!base64_detail::decode_into(text, out))
        return std::nullopt;
    return out;
}

inline std::optional<std::string> base64_decode_text(std::string_view text) {
    std::string out;
    if (!base64_detail::decode_into(text, out))
        return std::nullopt;
    return out;
}

}  // namespace tessellarium
