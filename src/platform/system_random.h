#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tessellarium::platform {

// Fills `out` from the kernel's random generator. Returns false only when the kernel refuses,
// which callers treat as fatal: nothing here falls back to a weaker source.
bool system_random_bytes(std::span<std::uint8_t> out);

}  // namespace tessellarium::platform
