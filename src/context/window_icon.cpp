/*
 * Uses libpng's simplified API to turn PNG bytes into RGBA pixels, and exposes the PNG bytes
 * linked into the executable between two symbols.
 */
#include "context/window_icon.h"

#include <png.h>

extern "C" {
extern const std::uint8_t tessellarium_window_icon_begin[];
extern const std::uint8_t tessellarium_window_icon_end[];
}

namespace tessellarium::context {

namespace {

// Window icons are small; a larger picture is a mistake in the build, not an icon.
constexpr std::uint32_t kLargestIconSide = 1024;

}  // namespace

std::optional<WindowIcon> decode_png_icon(std::span<const std::uint8_t> png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        png_image_free(&image);
        return std::nullopt;
    }
    // The size comes from the header, so this check runs before any pixel memory is reserved: 1024
    // by 1024 at 4 bytes caps the buffer at 4 MiB.
    if (image.width == 0 || image.height == 0 || image.width > kLargestIconSide ||
        image.height > kLargestIconSide) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    WindowIcon icon;
    icon.width = image.width;
    icon.height = image.height;
    // PNG_IMAGE_SIZE depends on image.format, so the format must be set first; a 16 by 16 icon
    // takes 1024 bytes.
    icon.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return icon;
}

std::span<const std::uint8_t> embedded_window_icon_png() {
    return {tessellarium_window_icon_begin, tessellarium_window_icon_end};
}

}  // namespace tessellarium::context
