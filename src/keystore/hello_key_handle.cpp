/*
 * Converts biometric key handles between their stored text and their two fields, and refuses text
 * whose tag, name or challenge has the wrong form.
 */
#include "keystore/hello_key_handle.h"

namespace tessellarium::keystore {

std::optional<HelloKeyHandle> parse_hello_key_handle(std::string_view text) {
    if (text.size() <= hello_handle_tag.size() ||
        text.substr(0, hello_handle_tag.size()) != hello_handle_tag)
        return std::nullopt;
    std::string_view rest = text.substr(hello_handle_tag.size());
    std::size_t dot = rest.find('.');
    // A missing dot gives npos, which fails this check too. The 49 characters are the 17 of the
    // prefix and 32 digits.
    if (dot != hello_credential_name_size)
        return std::nullopt;
    std::string_view name = rest.substr(0, dot);
    if (!is_own_hello_credential(name))
        return std::nullopt;
    std::string_view name_digits = name.substr(hello_credential_prefix.size());
    if (!is_lower_hex(name_digits))
        return std::nullopt;
    auto challenge = hex_decode(rest.substr(dot + 1));
    if (!challenge || challenge->size() != hello_challenge_size)
        return std::nullopt;
    return HelloKeyHandle{std::string(name), std::move(*challenge)};
}

std::string format_hello_key_handle(const HelloKeyHandle& handle) {
    return std::string(hello_handle_tag) + handle.credential_name + "." +
           hex_lower(handle.challenge);
}

bool is_own_hello_credential(std::string_view name) {
    // substr shortens its count for a name shorter than the prefix, so such a name compares
    // unequal without an exception.
    return name.substr(0, hello_credential_prefix.size()) == hello_credential_prefix;
}

}  // namespace tessellarium::keystore
