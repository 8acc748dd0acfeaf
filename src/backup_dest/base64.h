#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tessellarium::backup_dest {

// Standard base64 (plus and slash, "=" padding to a multiple of four); anything else is none.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace tessellarium::backup_dest
