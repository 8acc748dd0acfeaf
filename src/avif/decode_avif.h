// decode_avif: the web view decodes AVIF pictures itself on this platform, so the command keeps
// its contract for the shared front end and always answers with a refusal the front end takes as
// "decode it yourself".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tessellarium::avif {

constexpr std::size_t most_picture_bytes = 67'108'864;

// How the request carried its payload.
enum class RequestBodyKind { raw_bytes, json };

// The command's error text; there is no success on this platform.
std::string decode_avif(RequestBodyKind kind, std::span<const std::uint8_t> picture);

}  // namespace tessellarium::avif
