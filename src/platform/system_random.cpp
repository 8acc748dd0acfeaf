/*
 * Asks getrandom for the remaining bytes until the span is full, since one call may return fewer
 * than asked.
 */
#include "platform/system_random.h"

#include <sys/random.h>

#include <cerrno>

namespace tessellarium::platform {

bool system_random_bytes(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            // A signal is no refusal, so the request is repeated.
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace tessellarium::platform
