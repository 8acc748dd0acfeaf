#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessellarium::context {

struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

// Decodes a PNG into RGBA pixels; an unreadable, empty or oversized picture yields nothing.
std::optional<WindowIcon> decode_png_icon(std::span<const std::uint8_t> png);

// The window icon built into the executable, as PNG bytes.
std::span<const std::uint8_t> embedded_window_icon_png();

}  // namespace tessellarium::context
