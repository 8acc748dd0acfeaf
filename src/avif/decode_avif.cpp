/*
 * Chooses the refusal text, looking at the body kind first and then at the size, where exactly
 * `most_picture_bytes` still passes.
 */
#include "avif/decode_avif.h"

namespace tessellarium::avif {

std::string decode_avif(RequestBodyKind kind, std::span<const std::uint8_t> picture) {
    if (kind != RequestBodyKind::raw_bytes) {
        return "expected the picture as raw bytes";
    }
    if (picture.size() > most_picture_bytes) {
        return "picture too large";
    }
    return "AVIF is decoded by the webview on this platform";
}

}  // namespace tessellarium::avif
