/*
 * Decodes padded base64 in the standard alphabet, refusing the whole text on a wrong length, a
 * foreign character or a misplaced "=". sextet turns a character into 6 bits, and decode_base64
 * packs four of them into 24 bits and cuts those into bytes.
 */
#include "backup_dest/base64.h"

namespace tessellarium::backup_dest {

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    // At most two, so "====" still fails: its first "=" is looked up as a data character.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t index = 0; index < text.size(); index += 4) {
        bool last = index + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t offset = 0; offset < 4; ++offset) {
            char c = text[index + offset];
            int value = 0;
            if (last && offset >= 4 - padding) {
                if (c != '=')
                    return std::nullopt;
            } else {
                value = sextet(c);
                if (value < 0)
                    return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // For "TWE=" the group is 0x4D6100 and padding is 1, so two bytes come out, 0x4D and 0x61.
        std::size_t count = last ? 3 - padding : 3;
        for (std::size_t out = 0; out < count; ++out)
            bytes.push_back(static_cast<std::uint8_t>(group >> (16 - 8 * out)));
    }
    return bytes;
}

}  // namespace tessellarium::backup_dest
