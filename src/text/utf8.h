#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tessellarium {

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0 where none does. Overlong
// forms, surrogates and values past U+10FFFF are refused: they name no character, and a path or
// name holding one would compare unlike its twin. Stores the code point when asked.
inline std::size_t utf8_sequence_length(std::string_view text, std::size_t at,
                                        char32_t* code_point = nullptr) {
    if (at >= text.size())
        return 0;
    auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length;
    char32_t value;
    if (byte < 0x80) {
        length = 1;
        value = byte;
    } else if ((byte & 0xE0) == 0xC0) {
        length = 2;
        value = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
        length = 3;
        value = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
        length = 4;
        value = byte & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (std::size_t next = 1; next < length; ++next) {
        auto continuation = static_cast<unsigned char>(text[at + next]);
        if ((continuation & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (continuation & 0x3F);
    }
    if ((length == 2 && value < 0x80) || (length == 3 && value < 0x800) ||
        (length == 4 && value < 0x10000) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    if (code_point)
        *code_point = value;
    return length;
}

inline bool is_valid_utf8(std::string_view text) {
    for (std::size_t index = 0; index < text.size();) {
        // Runs of ASCII are passed eight bytes at a time: a long note is mostly such runs.
        while (text.size() - index >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + index, 8);
            if ((word & 0x8080808080808080ULL) != 0)
                break;
            index += 8;
        }
        if (index >= text.size())
            break;
        std::size_t length = utf8_sequence_length(text, index);
        if (length == 0)
            return false;
        index += length;
    }
    return true;
}

// The text with each byte that starts no well-formed sequence replaced by U+FFFD.
inline std::string lossy_utf8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size();) {
        std::size_t length = utf8_sequence_length(text, index);
        if (length == 0) {
            result += "\xEF\xBF\xBD";
            ++index;
            continue;
        }
        result.append(text.substr(index, length));
        index += length;
    }
    return result;
}

}  // namespace tessellarium
