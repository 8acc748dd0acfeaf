// Copying secrets (passwords, keys, card numbers, codes) to the clipboard marked as sensitive,
// and emptying the clipboard again after a delay if nothing else was copied since.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

namespace tessellarium::pasteboard {

// The system clipboard as the secret copy needs it; the platform layer implements it.
class SecretClipboard {
public:
    virtual ~SecretClipboard() = default;
    // Puts the text on the clipboard with the marks that keep clipboard managers from recording
    // it. Answers a number that names this placement while it is still on the clipboard, or an
    // error text.
    virtual std::variant<std::uint64_t, std::string> place_secret(const std::string& text) = 0;
    // Empties the clipboard only while it still holds the placement named by `placement`.
    virtual void clear_if_unchanged(std::uint64_t placement) = 0;
};

// Runs `action` once after `delay`, on whatever thread the runtime chooses.
using ClearScheduler =
    std::function<void(std::chrono::seconds delay, std::function<void()> action)>;

constexpr std::size_t most_secret_bytes = 262'144;
constexpr std::uint64_t longest_clear_delay_seconds = 3'600;

class SecretCopies {
public:
    SecretCopies(SecretClipboard& clipboard, ClearScheduler scheduler)
        : clipboard_(clipboard), scheduler_(std::move(scheduler)) {}

    // The body of pasteboard_copy_secret: nothing on success, else the error text. A delay of 0
    // leaves the text on the clipboard.
    std::optional<std::string> copy_secret(const std::string& text,
                                           std::uint64_t clear_after_seconds);

    // Clears a copied secret that is still armed and still on the clipboard; for exit and the
    // update restart.
    void clear_now();

private:
    void timed_clear(std::uint64_t generation);

    SecretClipboard& clipboard_;
    ClearScheduler scheduler_;
    std::mutex mutex_;
    std::uint64_t next_generation_ = 0;
    std::uint64_t generation_ = 0;
    bool armed_ = false;
    std::uint64_t placement_ = 0;
};

// Lists the pictures on the clipboard; the web view reads pasted pictures itself on this
// platform, so the list is always empty.
nlohmann::json pasteboard_pictures();

}  // namespace tessellarium::pasteboard
