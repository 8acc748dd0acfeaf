/*
 * Fills, moves, compares and cleanses secret buffers, using OpenSSL for randomness, wiping and
 * comparison. Moves hand over the storage itself, so no stray copy is left to wipe.
 */
#include "keystore/secret_bytes.h"

#include <climits>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace tessellarium::keystore {

SecretBytes::~SecretBytes() {
    wipe();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
    other.bytes_.clear();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // The old contents must be cleansed before the assignment below releases their storage.
        wipe();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

void SecretBytes::wipe() {
    // A plain memset could be optimised away just before the memory is freed; OPENSSL_cleanse is
    // not.
    if (!bytes_.empty())
        OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.clear();
}

SecretText hex_secret(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    SecretText text;
    text.bytes_ = SecretBytes(bytes.size() * 2);
    // Two digits per byte, high half first: 0x3f becomes "3f".
    std::uint8_t* out = text.bytes_.data();
    for (std::uint8_t byte : bytes) {
        *out++ = static_cast<std::uint8_t>(digits[byte >> 4]);
        *out++ = static_cast<std::uint8_t>(digits[byte & 0x0f]);
    }
    return text;
}

bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // Only contents are compared in constant time; differing lengths return at once.
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<SecretBytes> random_bytes(std::size_t count) {
    // RAND_bytes takes an int, so a larger count is refused before the cast.
    if (count > INT_MAX)
        return std::nullopt;
    SecretBytes bytes(count);
    if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
        return std::nullopt;
    return bytes;
}

}  // namespace tessellarium::keystore
