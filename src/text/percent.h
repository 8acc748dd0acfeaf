#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/hex_digit.h"

namespace tessellarium {

// The one percent-decoder of paths and command names that reach a check: "%" and two hexadecimal
// digits of either case become that byte, every other character stands for itself. None for a "%"
// without two digits after it, rather than a guess at what was meant, and none for an escape that
// decodes to a NUL byte, since the system would cut such a path short at it and act on another
// file than the one checked.
inline std::optional<std::string> percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            decoded.push_back(text[index]);
            continue;
        }
        if (index + 2 >= text.size())
            return std::nullopt;
        int high = hex_digit_value(text[index + 1]);
        int low = hex_digit_value(text[index + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return std::nullopt;
        decoded.push_back(static_cast<char>(high * 16 + low));
        index += 2;
    }
    return decoded;
}

}  // namespace tessellarium
