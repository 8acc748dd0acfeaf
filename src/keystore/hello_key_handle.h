#pragma once

// The handle of a biometric key: "wh1.", the credential name, ".", and the hexadecimal of the
// 32-byte challenge the credential signs. Stored handles keep this form on every platform.

#include <optional>
#include <string>
#include <string_view>

#include "keystore/hex.h"

namespace tessellarium::keystore {

inline constexpr std::string_view hello_handle_tag = "wh1.";
inline constexpr std::string_view hello_credential_prefix = "Tessellarium-bio-";
inline constexpr std::size_t hello_credential_name_size = 49;
inline constexpr std::size_t hello_challenge_size = 32;

struct HelloKeyHandle {
    std::string credential_name;
    Bytes challenge;
};

// Nothing unless the text is a valid handle: the tag, a 49-character credential name of the
// prefix and 32 lowercase hexadecimal digits, a ".", and a challenge of exactly 32 bytes.
std::optional<HelloKeyHandle> parse_hello_key_handle(std::string_view text);

std::string format_hello_key_handle(const HelloKeyHandle& handle);

// Only credentials whose name carries the product's prefix are ever deleted.
bool is_own_hello_credential(std::string_view name);

}  // namespace tessellarium::keystore
