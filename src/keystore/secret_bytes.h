#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessellarium::keystore {

// Bytes of a secret, overwritten with zeros when they are dropped, so key copies and device
// secrets do not linger in freed memory.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes_(size) {}
    explicit SecretBytes(std::span<const std::uint8_t> bytes)
        : bytes_(bytes.begin(), bytes.end()) {}
    ~SecretBytes();
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::span<const std::uint8_t> view() const { return bytes_; }
    std::span<std::uint8_t> view() { return bytes_; }

    void wipe();

private:
    std::vector<std::uint8_t> bytes_;
};

bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// `count` bytes from the system's cryptographic random source, or nothing when it fails.
std::optional<SecretBytes> random_bytes(std::size_t count);

}  // namespace tessellarium::keystore
