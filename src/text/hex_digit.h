#pragma once

namespace tessellarium {

// The value of one hexadecimal digit of either case, or -1 for any other character. Callers that
// accept only one case check the character themselves.
constexpr int hex_digit_value(char character) {
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

static_assert(hex_digit_value('0') == 0 && hex_digit_value('f') == 15 &&
              hex_digit_value('F') == 15 && hex_digit_value('g') == -1);

}  // namespace tessellarium
