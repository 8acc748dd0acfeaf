#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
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

// The text of a secret (its lowercase hexadecimal form), kept in a SecretBytes so it is wiped like
// one when dropped. It reads as text; a copy into a std::string is the caller's to wipe.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string_view text)
        : bytes_(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {}

    std::string_view view() const {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }
    operator std::string_view() const { return view(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }

    friend bool operator==(const SecretText& a, const SecretText& b) {
        return a.view() == b.view();
    }
    friend bool operator==(const SecretText& a, std::string_view b) { return a.view() == b; }

private:
    friend SecretText hex_secret(std::span<const std::uint8_t> bytes);
    SecretBytes bytes_;
};

// The lowercase hexadecimal form of secret bytes, written straight into wiped storage.
SecretText hex_secret(std::span<const std::uint8_t> bytes);

bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// `count` bytes from the system's cryptographic random source, or nothing when it fails.
std::optional<SecretBytes> random_bytes(std::size_t count);

}  // namespace tessellarium::keystore
