/*
 * Decides when a copied secret leaves the clipboard again. A copy takes a generation number,
 * places its text, records itself as the newest and, for a delay above 0, schedules timed_clear
 * for that generation. The mutex guards the bookkeeping and is released before clipboard calls.
 */
#include "pasteboard/secret_clipboard.h"

#include <algorithm>

namespace tessellarium::pasteboard {

std::optional<std::string> SecretCopies::copy_secret(const std::string& text,
                                                     std::uint64_t clear_after_seconds) {
    if (text.size() > most_secret_bytes) {
        return "secret too large for clipboard";
    }
    // A request for 86,400 seconds becomes 3,600.
    std::uint64_t delay = std::min(clear_after_seconds, longest_clear_delay_seconds);
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = ++next_generation_;
    }
    // The clipboard call happens outside the lock: it may have to wait for the main thread.
    auto placed = clipboard_.place_secret(text);
    // Returning before the state is touched keeps an earlier copy armed, so its timer still works.
    if (auto* error = std::get_if<std::string>(&placed)) {
        return *error;
    }
    {
        std::lock_guard lock(mutex_);
        // Copies can finish out of order; the clipboard belongs to the newest one.
        if (generation >= generation_) {
            // If copy 2 records itself before copy 1, then 1 >= 2 is false and copy 1 changes
            // nothing.
            generation_ = generation;
            armed_ = delay > 0;
            placement_ = std::get<std::uint64_t>(placed);
        }
    }
    if (delay > 0) {
        // The action captures this, so the object must outlive its scheduled timers.
        scheduler_(std::chrono::seconds(delay), [this, generation] { timed_clear(generation); });
    }
    return std::nullopt;
}

void SecretCopies::timed_clear(std::uint64_t generation) {
    std::uint64_t placement;
    {
        std::lock_guard lock(mutex_);
        if (generation_ != generation || !armed_) {
            return;
        }
        // Disarming under the lock lets either the timer or clear_now clear this copy, not both.
        armed_ = false;
        placement = placement_;
    }
    clipboard_.clear_if_unchanged(placement);
}

void SecretCopies::clear_now() {
    std::uint64_t placement;
    {
        std::lock_guard lock(mutex_);
        if (!armed_) {
            return;
        }
        armed_ = false;
        placement = placement_;
    }
    clipboard_.clear_if_unchanged(placement);
}

nlohmann::json pasteboard_pictures() {
    return nlohmann::json::array();
}

}  // namespace tessellarium::pasteboard
