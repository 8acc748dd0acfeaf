#include "framework/body_buffers.h"

#include <mutex>
#include <vector>

namespace tessellarium {

namespace {

// Below this a fresh buffer is cheap; above the cap a spare would hold too much memory idle.
constexpr std::size_t smallest_kept = std::size_t{1} << 20;
constexpr std::size_t largest_kept = std::size_t{64} << 20;
constexpr std::size_t spares_kept = 2;

std::mutex spares_mutex;
std::vector<Bytes>& spares() {
    static std::vector<Bytes> instance;
    return instance;
}

}  // namespace

Bytes take_body_buffer(std::size_t size) {
    if (size >= smallest_kept) {
        std::lock_guard lock(spares_mutex);
        auto& kept = spares();
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->size() >= size) {
                Bytes buffer = std::move(*it);
                kept.erase(it);
                // Spares are stored at full capacity, so this only shortens: nothing is written.
                buffer.resize(size);
                return buffer;
            }
        }
    }
    return Bytes(size);
}

void give_back_body_buffer(Bytes&& buffer) {
    if (buffer.capacity() < smallest_kept || buffer.capacity() > largest_kept)
        return;
    Bytes kept_buffer = std::move(buffer);
    kept_buffer.resize(kept_buffer.capacity());
    std::lock_guard lock(spares_mutex);
    auto& kept = spares();
    if (kept.size() < spares_kept)
        kept.push_back(std::move(kept_buffer));
}

}  // namespace tessellarium
