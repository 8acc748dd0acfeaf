#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "keystore/hex.h"
#include "keystore/secret_bytes.h"

namespace tessellarium::keystore {

// A secret sealed under a profile's master key: a version byte, a 12-byte nonce, the AES-256-GCM
// ciphertext of the secret and its 16-byte tag, with the profile's label as associated data so
// that a blob of one profile never opens under another.
inline constexpr std::uint8_t master_key_seal_version = 1;
inline constexpr std::size_t master_key_size = 32;
inline constexpr std::size_t master_key_seal_nonce_size = 12;
inline constexpr std::size_t master_key_seal_tag_size = 16;

std::optional<Bytes> seal_with_master_key(std::span<const std::uint8_t> master_key,
                                          std::string_view label,
                                          std::span<const std::uint8_t> secret);

// Nothing when the blob is malformed, of another version, or does not authenticate.
std::optional<SecretBytes> open_with_master_key(std::span<const std::uint8_t> master_key,
                                                std::string_view label,
                                                std::span<const std::uint8_t> blob);

}  // namespace tessellarium::keystore
